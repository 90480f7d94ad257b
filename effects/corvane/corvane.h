// Corvane: a waveshaping distortion, a short feedback delay of at most 40 ms
// and two resonant band-pass filters whose centres the LFO sweeps in
// opposite directions.
#pragma once

#include "shell/block_processing.h"
#include "shell/delay_line.h"

class Corvane final : public BlockProcessing<Corvane> {
public:
    enum Parameter : int32_t {
        kMix,
        kDistortion,
        kDelayTime,
        kFeedback,
        kBandFreq,
        kBandRes,
        kLfoSpeed,
        kLfoDepth,
        kNumParams
    };
    static constexpr int32_t kOwnUniqueId = fourCharCode('C', 'r', 'v', 'n');

    explicit Corvane(HostCallback host, int32_t uniqueId = kSharedUniqueId);

    // Leaves the delayed (shaped) sample in inputLeft: the dry term of the blend.
    void tick();

    // The chunk's frames as `tick` would render them, in passes over the
    // chunk (corvane_block_render.cpp): same samples, same state afterwards.
    void renderBlock(const float* right, int32_t frames);

private:
    Float32 lfoPhase;
    bool lfoRising;
    float delayLine[kDelayLineSize];
    Float32 writePos;
    Float32 leftPrev1, leftPrev2;
    Float32 rightPrev1, rightPrev2;

    // Scratch of the block path: each frame's left and right centre, then
    // their cosines, side by side.
    alignas(16) double frameCentre[2 * kChunk];
    alignas(16) double frameCosine[2 * kChunk];
};

extern template class BlockProcessing<Corvane>;
