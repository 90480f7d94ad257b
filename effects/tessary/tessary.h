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

    // `tick` over a chunk of frames in passes, with the same samples and the
    // same state left behind (tessary_block_render.cpp).
    void renderBlock(const float* right, int32_t frames);

private:
    template <int headStepKind, bool lfoOffset>
    void moveReadHead(int32_t frames, float loop, float floatStep, double headStep);
    template <bool lfoOffset>
    void moveReadHeadBy(int32_t frames, float loop, double headStep);
    int32_t readAndWrite(double feedback, const int32_t* rightSlots, int32_t firstWrite,
                         int32_t lastWrite, int32_t frames);

    Float32 lfoPhase;
    bool lfoRising;
    float delayLine[kDelayLineSize];
    Float32 readPos;
    Float32 writePos;

    // Per-frame values of the chunk being rendered: the LFO offset (with room
    // for writes four at a time past the end), the read head before the
    // offset, and the slots read.
    alignas(16) float chunkLag[kChunk + 4];
    alignas(16) float chunkHead[kChunk];
    alignas(16) int32_t chunkLeftSlot[kChunk];
    alignas(16) int32_t chunkRightSlot[kChunk];
};

extern template class BlockProcessing<Tessary>;
