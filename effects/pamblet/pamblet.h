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

    // `tick` over a chunk of frames in passes, with the same samples and the
    // same state left behind (pamblet_block_render.cpp).
    void renderBlock(const float* right, int32_t frames);

private:
    void readAndWrite(double feedback, bool longLags, int32_t firstWrite, int32_t frames);

    Float32 lfoPhase;
    bool lfoRising;
    float delayLine[kDelayLineSize];
    Float32 writePos;

    // Per-frame values of the chunk being rendered: the LFO lag (with room
    // for writes four at a time past the end) and the slots the two taps read.
    alignas(16) float chunkLag[kChunk + 4];
    alignas(16) int32_t chunkLeftSlot[kChunk];
    alignas(16) int32_t chunkRightSlot[kChunk];
};

extern template class BlockProcessing<Pamblet>;
