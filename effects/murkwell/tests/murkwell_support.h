// Shared by the Murkwell tests: access to the instance's state, a plain
// step-by-step model of one Murkwell sample and small helpers around the
// block-processing entries.
#pragma once

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "effects/murkwell/murkwell.h"
#include "effects/test_support/effect_test_support.h"

// Reads and sets the private state of an instance.
struct MurkwellProbe {
    explicit MurkwellProbe(Murkwell& effect) : m(effect) {}

    float lfoPhase() const { return m.lfoPhase.value; }
    bool lfoRising() const { return m.lfoRising; }
    float writePos() const { return m.writePos.value; }
    float cutoff() const { return m.cutoff.value; }
    float resonance() const { return m.resonance.value; }
    float envelope() const { return m.envelope.value; }
    float stageOut4() const { return m.stageOut4.value; }
    float stageIn1() const { return m.stageIn1.value; }
    float delaySlot(int index) const { return m.delayLine[index]; }

    void setDelaySlot(int index, float value) { m.delayLine[index] = value; }

    void setLfo(float phase, bool rising) {
        m.lfoPhase = phase;
        m.lfoRising = rising;
    }

    // Every state field finite, delay line included.
    bool stateFinite() const {
        const Float32* fields[] = {&m.lfoPhase,  &m.writePos,  &m.resonance, &m.cutoff,
                                   &m.stageOut1, &m.stageOut2, &m.stageOut3, &m.stageOut4,
                                   &m.stageIn1,  &m.stageIn2,  &m.stageIn3,  &m.stageIn4,
                                   &m.envelope};
        for (const Float32* f : fields)
            if (!std::isfinite(f->value)) return false;
        for (float s : m.delayLine)
            if (!std::isfinite(s)) return false;
        return true;
    }

    // Largest magnitude in the delay line.
    float delayPeak() const {
        float peak = 0.0f;
        for (float s : m.delayLine) peak = std::fmax(peak, std::fabs(s));
        return peak;
    }

    Murkwell& m;
};

namespace murkwell_test {

using effect_test::bitsOf;
using effect_test::noise;
using effect_test::Stereo;

enum : int {
    kMix,
    kLpFreq,
    kLpRes,
    kAttack,
    kRelease,
    kAmount,
    kLfoSpeed,
    kLfoDepth,
    kDelayTime,
    kFeedBack,
    kParams
};

constexpr int kLineSize = 44105;
constexpr int kCycle = 44101;  // write positions 0 to 44,100

struct Params {
    float v[kParams];
};

// One Murkwell sample written out step by step in plain floats: every named
// quantity rounded to float when assigned, right-hand sides in double, f and
// fb double. It also keeps the instance's guards: a filter whose last stage
// went beyond +-10,000 or non-finite starts again from zero, an echo sum or a delay write that
// is not finite becomes 0.
struct ReferenceMurkwell {
    float P[kParams] = {};
    float lfoPhase = 0.0f;
    bool lfoRising = true;
    std::vector<float> delayLine = std::vector<float>(kLineSize, 0.0f);
    float writePos = 0.0f;
    float resonance = 0.0f;
    float cutoff = 0.0f;
    float stageOut1 = 0.0f, stageOut2 = 0.0f, stageOut3 = 0.0f, stageOut4 = 0.0f;
    float stageIn1 = 0.0f, stageIn2 = 0.0f, stageIn3 = 0.0f, stageIn4 = 0.0f;
    float envelope = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;

    void set(const Params& params) {
        for (int i = 0; i < kParams; ++i) P[i] = params.v[i];
    }

    void tick(float inputLeft) {
        const double P1 = P[1], P2 = P[2], P3 = P[3], P4 = P[4], P5 = P[5], P6 = P[6],
                     P7 = P[7], P8 = P[8], P9 = P[9];
        // 1. Envelope coefficients.
        const float a = static_cast<float>(std::exp(-1.0 / (44100.0 * P3)));
        const float r = static_cast<float>(std::exp(-1.0 / (44100.0 * P4)));
        // 2. LFO.
        const float step = static_cast<float>(P6 / 441.0);
        effect_test::advanceTriangleLfo(lfoPhase, lfoRising, step);
        // 3. LFO offset.
        const float o = static_cast<float>((static_cast<double>(lfoPhase) - 0.5) * P7);
        // 4. Rectified input.
        const float v = static_cast<float>(std::fabs(static_cast<double>(inputLeft)));
        // 5. Envelope follower.
        const double k = envelope < v ? a : r;
        envelope = static_cast<float>(k * envelope);
        envelope = static_cast<float>((1.0 - k) * v + envelope);
        if (envelope > 1.0f) envelope = 1.0f;
        else if (envelope < -1.0f) envelope = -1.0f;
        // 6. Cutoff.
        cutoff = static_cast<float>(P1);
        cutoff = static_cast<float>(static_cast<double>(cutoff) - o);
        cutoff = static_cast<float>(static_cast<double>(envelope) * P5 + cutoff);
        if (cutoff > 1.0f) cutoff = 1.0f;
        else if (static_cast<double>(cutoff) < 0.1) cutoff = 0.1f;
        // 7. Resonance.
        resonance = static_cast<float>(P2 * 4.0);
        if (resonance > 4.0f) resonance = 4.0f;
        // 8. Four-stage filter.
        const double f = static_cast<double>(cutoff) * 1.16;
        const double fb = static_cast<double>(resonance) * (1.0 - 0.15 * f * f);
        float x = static_cast<float>(static_cast<double>(inputLeft) - stageOut4 * fb);
        x = static_cast<float>(static_cast<double>(x) * (0.35013 * f * f * f * f));
        stageOut1 = static_cast<float>(x + 0.3 * stageIn1 + (1.0 - f) * stageOut1);
        stageIn1 = x;
        stageOut2 = static_cast<float>(stageOut1 + 0.3 * stageIn2 + (1.0 - f) * stageOut2);
        stageIn2 = stageOut1;
        stageOut3 = static_cast<float>(stageOut2 + 0.3 * stageIn3 + (1.0 - f) * stageOut3);
        stageIn3 = stageOut2;
        stageOut4 = static_cast<float>(stageOut3 + 0.3 * stageIn4 + (1.0 - f) * stageOut4);
        stageIn4 = stageOut3;
        if (!(std::fabs(stageOut4) <= 10000.0f)) {
            stageOut1 = stageOut2 = stageOut3 = stageOut4 = 0.0f;
            stageIn1 = stageIn2 = stageIn3 = stageIn4 = 0.0f;
        }
        outputLeft = stageOut4;
        outputRight = outputLeft;
        // 9. Echo taps.
        float p1 = static_cast<float>(static_cast<double>(writePos) - P8 * 22050.0);
        if (p1 < 0.0f) p1 = static_cast<float>(static_cast<double>(p1) + 44100.0);
        if (P8 > 0.0)
            outputLeft = static_cast<float>(static_cast<double>(outputLeft) +
                                            delayLine[static_cast<int>(p1)]);
        float p2 = static_cast<float>(static_cast<double>(writePos) - P8 * 0.5 * 22050.0);
        if (p2 < 0.0f) p2 = static_cast<float>(static_cast<double>(p2) + 44100.0);
        if (P8 > 0.0)
            outputRight = static_cast<float>(static_cast<double>(outputRight) +
                                             delayLine[static_cast<int>(p2)]);
        if (!std::isfinite(outputLeft)) outputLeft = 0.0f;
        if (!std::isfinite(outputRight)) outputRight = 0.0f;
        // 10. Write.
        const int w = static_cast<int>(writePos);
        delayLine[w] = x;
        const float sum = static_cast<float>(static_cast<double>(outputLeft) * P9 + delayLine[w]);
        delayLine[w] = std::isfinite(sum) ? sum : 0.0f;
        // 11. Advance.
        writePos = static_cast<float>(static_cast<double>(writePos) + 1.0);
        if (writePos > 44100.0f) writePos = 0.0f;
    }

    // The replacing blend of one frame.
    std::pair<float, float> replacing(float inputLeft) {
        tick(inputLeft);
        const double mix = P[0];
        const double dry = (1.0 - mix) * inputLeft;
        return {static_cast<float>(dry + mix * outputLeft),
                static_cast<float>(dry + mix * outputRight)};
    }
};

inline std::unique_ptr<Murkwell> makeMurkwell(const Params& params) {
    auto effect = std::make_unique<Murkwell>(nullptr);
    for (int i = 0; i < kParams; ++i) effect->setParameter(i, params.v[i]);
    return effect;
}

// Runs processReplacing over `left` (right input zero) and returns both outputs.
inline Stereo runReplacing(Murkwell& effect, const std::vector<float>& left, int blockSize = 512) {
    return effect_test::runReplacing(effect, left, blockSize, 0.0f);
}

}  // namespace murkwell_test
