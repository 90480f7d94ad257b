// Pamblet: a short feedback delay with two taps whose lags the LFO
// lengthens together; the right tap lags half as much as the left.
#pragma once

#include "shell/block_processing.h"
#include "shell/delay_line.h"

class Pamblet final : public BlockProcessing<Pamblet> {
public:
    enum Parameter : int32_t {
        kMix,
        kDelayTime,
        kFeedback,
        kLfoSpeed,
        kLfoDepth,
        kNumParams
    };
    static constexpr int32_t kOwnUniqueId = fourCharCode('P', 'm', 'b', 'l');

    explicit Pamblet(HostCallback host, int32_t uniqueId = kSharedUniqueId);

    void tick();

private:
    Float32 lfoPhase;
    bool lfoRising;
    float delayLine[kDelayLineSize];
    Float32 writePos;
};

extern template class BlockProcessing<Pamblet>;
