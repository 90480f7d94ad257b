// Murkwell: an envelope- and LFO-swept resonant four-stage low-pass on the
// left input, followed by a feedback delay with two echo taps.
#pragma once

#include <cmath>

#include "shell/block_processing.h"
#include "shell/delay_line.h"

class Murkwell final : public BlockProcessing<Murkwell> {
public:
    enum Parameter : int32_t {
        kMix,
        kLpFreq,
        kLpRes,
        kEnvAttack,
        kEnvRelease,
        kEnvAmount,
        kLfoSpeed,
        kLfoDepth,
        kDelayTime,
        kFeedBack,
        kNumParams
    };
    static constexpr int32_t kOwnUniqueId = fourCharCode('M', 'r', 'k', 'w');

    explicit Murkwell(HostCallback host, int32_t uniqueId = kSharedUniqueId);

    void tick();

    // The same samples and state as `tick` frame by frame over one chunk of
    // the shell's block (blockDry in, blockLeft and blockRight out), faster:
    // murkwell_block_render.cpp.
    void renderBlock(const float* right, int32_t frames);

private:
    friend struct MurkwellProbe;

    // What a chunk needs of the parameters, and the chunk's work for one
    // combination of the special cases the block path takes.
    struct BlockSetup;
    template <bool kInstantEnvelope, bool kFixedCutoff, bool kNoResonance, bool kTaps>
    void renderFrames(const BlockSetup& setup, int32_t frames);

    // An envelope coefficient from its time in seconds: exp(-1 / (44100 x
    // time)), 0 for a time of 0.
    static Float32 envelopeCoefficient(double seconds) { return std::exp(-1.0 / (44100.0 * seconds)); }

    // Largest filter output a stable setting comes near (80 dB above full
    // scale); beyond it, or at infinity or NaN, the filter has run away.
    static constexpr double kRunawayLimit = 10000.0;

    // Clears the filter after it ran away.
    void resetFilter();

    Float32 lfoPhase;
    bool lfoRising;
    float delayLine[kDelayLineSize];
    Float32 writePos;
    Float32 resonance;
    Float32 cutoff;
    Float32 stageOut1, stageOut2, stageOut3, stageOut4;
    Float32 stageIn1, stageIn2, stageIn3, stageIn4;
    Float32 envelope;
};

extern template class BlockProcessing<Murkwell>;
