// Murkwell's block path: the steps of `tick`, frame by frame in the same
// order and with the same roundings, but with everything that depends only
// on the parameters worked out once per chunk and the state held in locals.
//
// Exact shortcuts it takes (every other step is tick's arithmetic):
// - A single operation on two floats evaluated in double and rounded equals
//   the float operation (the LFO steps, k x envelope, cutoff - o, the echo
//   sums).
// - Attack and release both 0 give coefficients 0, so the envelope is the
//   rectified input held at 1.
// - E Amount 0 with a still LFO (or LFO Depth 0) fixes the cutoff, and with
//   it f, 1 - f, the feedback and the input gain, for the whole chunk.
// - LP Res 0 makes the feedback +0: for a nonzero input the driven input is
//   the input itself whatever the last stage holds (it is always finite), so
//   the filter's stages no longer wait for each other's previous sample.
//   An input of zero still goes through tick's expression, for the sign of
//   the zero.
// - Delay Time 0 reads no tap, so the positions are not needed.
#include <cmath>

#include "murkwell.h"

// Everything a chunk needs that depends only on the parameters.
struct Murkwell::BlockSetup {
    float a, r;      // envelope coefficients
    float step;      // LFO step
    float lpFreq;
    double amount, depth;
    Float32 resonance;
    double leftLag, rightLag;  // the taps' distances behind the write position
    double feedBack;
    // f, 1 - f, the feedback and the input gain of a cutoff.
    struct Terms {
        float cutoff;
        double oneMinusF, fb, gain;
    } fixed{};  // of the fixed cutoff, when there is one

    Terms terms(float cutoff) const {
        const double f = cutoff * 1.16;
        return {cutoff, 1 - f, resonance * (1 - 0.15 * f * f), 0.35013 * f * f * f * f};
    }

    // The cutoff from the LFO's phase and the envelope, held in [0.1, 1].
    float cutoff(float lfoPhase, float envelope) const {
        const float o = static_cast<float>((lfoPhase - 0.5) * depth);
        float c = lpFreq - o;
        c = static_cast<float>(envelope * amount + c);
        if (c > 1.0f) c = 1.0f;
        else if (c < 0.1) c = 0.1f;
        return c;
    }
};

void Murkwell::renderBlock(const float* right, int32_t frames) {
    if (frames <= 0) return;
    BlockSetup s;
    s.a = envelopeCoefficient(blockParams[kEnvAttack]).value;
    s.r = envelopeCoefficient(blockParams[kEnvRelease]).value;
    s.step = static_cast<float>(blockParams[kLfoSpeed] / 441.0);
    s.lpFreq = blockParams[kLpFreq];
    s.amount = blockParams[kEnvAmount];
    s.depth = blockParams[kLfoDepth];
    s.resonance = blockParams[kLpRes] * 4.0;
    if (s.resonance > 4) s.resonance = 4;
    const double delayTime = blockParams[kDelayTime];
    s.leftLag = delayTime * 22050;
    s.rightLag = delayTime * 0.5 * 22050.0;
    s.feedBack = blockParams[kFeedBack];

    const bool instantEnvelope = s.a == 0.0f && s.r == 0.0f;
    // E Amount 0 adds +0 (the envelope is never negative); a still LFO keeps
    // o, LFO Depth 0 makes it a zero, which leaves the cutoff as it is.
    const bool fixedCutoff = s.amount == 0.0 && (s.depth == 0.0 || s.step == 0.0f);
    if (fixedCutoff) s.fixed = s.terms(s.cutoff(lfoPhase.value, envelope.value));
    const bool noResonance = s.resonance == 0.0;
    const bool taps = delayTime > 0;

    using Render = void (Murkwell::*)(const BlockSetup&, int32_t);
    static constexpr Render kRenderers[16] = {
        &Murkwell::renderFrames<false, false, false, false>, &Murkwell::renderFrames<true, false, false, false>,
        &Murkwell::renderFrames<false, true, false, false>,  &Murkwell::renderFrames<true, true, false, false>,
        &Murkwell::renderFrames<false, false, true, false>,  &Murkwell::renderFrames<true, false, true, false>,
        &Murkwell::renderFrames<false, true, true, false>,   &Murkwell::renderFrames<true, true, true, false>,
        &Murkwell::renderFrames<false, false, false, true>,  &Murkwell::renderFrames<true, false, false, true>,
        &Murkwell::renderFrames<false, true, false, true>,   &Murkwell::renderFrames<true, true, false, true>,
        &Murkwell::renderFrames<false, false, true, true>,   &Murkwell::renderFrames<true, false, true, true>,
        &Murkwell::renderFrames<false, true, true, true>,    &Murkwell::renderFrames<true, true, true, true>,
    };
    const int mode = (instantEnvelope ? 1 : 0) | (fixedCutoff ? 2 : 0) | (noResonance ? 4 : 0) | (taps ? 8 : 0);
    (this->*kRenderers[mode])(s, frames);

    // What tick leaves in the exchange fields after the chunk's last frame.
    inputLeft = blockDry[frames - 1];
    inputRight = finiteOrZero(right[frames - 1]);
    outputLeft = blockLeft[frames - 1];
    outputRight = blockRight[frames - 1];
}

namespace {
// A value rounded to float, kept as a double: the filter's state lives in
// doubles that always hold floats, so each is widened once, not at every use.
inline double roundToFloat(double v) { return static_cast<float>(v); }
}  // namespace

template <bool kInstantEnvelope, bool kFixedCutoff, bool kNoResonance, bool kTaps>
void Murkwell::renderFrames(const BlockSetup& s, int32_t frames) {
    float phase = lfoPhase.value;
    bool rising = lfoRising;
    float env = envelope.value;
    double so1 = stageOut1, so2 = stageOut2, so3 = stageOut3, so4 = stageOut4;
    double in1 = stageIn1, in2 = stageIn2, in3 = stageIn3, in4 = stageIn4;
    int32_t w = static_cast<int32_t>(writePos.value);
    BlockSetup::Terms t = s.fixed;

    for (int32_t i = 0; i < frames; ++i) {
        const float in = blockDry[i];

        if (rising) {
            phase = phase + s.step;
            if (phase > 1.0f) {
                rising = false;
                phase = phase - 1.0f;
                phase = 1.0f - phase;
            }
        } else {
            phase = phase - s.step;
            if (phase < 0.0f) {
                rising = true;
                phase = phase * -1.0f;
            }
        }

        const float v = static_cast<float>(std::fabs(static_cast<double>(in)));
        if constexpr (kInstantEnvelope) {
            env = v > 1.0f ? 1.0f : v;
        } else {
            const float k = env < v ? s.a : s.r;
            env = k * env;
            env = static_cast<float>((1.0 - k) * v + env);
            if (env > 1.0f) env = 1.0f;
            else if (env < -1.0f) env = -1.0f;
        }

        if constexpr (!kFixedCutoff) t = s.terms(s.cutoff(phase, env));

        double x;
        if constexpr (kNoResonance) x = in != 0.0f ? in : roundToFloat(in - so4 * t.fb);
        else x = roundToFloat(in - so4 * t.fb);
        x = roundToFloat(x * t.gain);
        so1 = roundToFloat(x + 0.3 * in1 + t.oneMinusF * so1);
        in1 = x;
        so2 = roundToFloat(so1 + 0.3 * in2 + t.oneMinusF * so2);
        in2 = so1;
        so3 = roundToFloat(so2 + 0.3 * in3 + t.oneMinusF * so3);
        in3 = so2;
        so4 = roundToFloat(so3 + 0.3 * in4 + t.oneMinusF * so4);
        in4 = so3;
        if (!(std::fabs(so4) <= kRunawayLimit)) {
            so1 = so2 = so3 = so4 = 0.0;
            in1 = in2 = in3 = in4 = 0.0;
        }

        float outL = static_cast<float>(so4), outR = outL;
        if constexpr (kTaps) {
            float p1 = static_cast<float>(w - s.leftLag);
            if (p1 < 0.0f) p1 = p1 + 44100.0f;
            outL = outL + delayLine[delayIndex(p1)];
            float p2 = static_cast<float>(w - s.rightLag);
            if (p2 < 0.0f) p2 = p2 + 44100.0f;
            outR = outR + delayLine[delayIndex(p2)];
            if (!std::isfinite(outL)) outL = 0.0f;
            if (!std::isfinite(outR)) outR = 0.0f;
        }

        storeFinite(delayLine[w], outL * s.feedBack + x);
        if (++w > 44100) w = 0;
        blockLeft[i] = outL;
        blockRight[i] = outR;
    }

    lfoPhase = phase;
    lfoRising = rising;
    envelope = env;
    cutoff = t.cutoff;
    resonance = s.resonance;
    stageOut1 = so1, stageOut2 = so2, stageOut3 = so3, stageOut4 = so4;
    stageIn1 = in1, stageIn2 = in2, stageIn3 = in3, stageIn4 = in4;
    writePos = w;
}
