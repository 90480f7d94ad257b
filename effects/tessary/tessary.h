// Tessary: a looping delay whose read head runs at its own speed (faster,
// frozen or backwards) through a loop of adjustable length.
#pragma once

#include "shell/block_processing.h"
#include "shell/delay_line.h"

class Tessary final : public BlockProcessing<Tessary> {
public:
    enum Parameter : int32_t {
        kMix,
        kDelayTime,
        kFeedback,
        kStepSize,
        kLfoSpeed,
        kLfoDepth,
        kNumParams
    };
    static constexpr int32_t kOwnUniqueId = fourCharCode('T', 's', 's', 'y');

    explicit Tessary(HostCallback host, int32_t uniqueId = kSharedUniqueId);

    void tick();

private:
    Float32 lfoPhase;
    bool lfoRising;
    float delayLine[kDelayLineSize];
    Float32 readPos;
    Float32 writePos;
};

extern template class BlockProcessing<Tessary>;
