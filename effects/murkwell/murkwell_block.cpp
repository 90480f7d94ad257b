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
#include <algorithm>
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

// Frames the envelope and cutoff run ahead of the filter, so the filter never
// waits for the coefficients of its frame.
constexpr int32_t kLookahead = 4;
}  // namespace

template <bool kInstantEnvelope, bool kFixedCutoff, bool kNoResonance, bool kTaps>
void Murkwell::renderFrames(const BlockSetup& s, int32_t frames) {
    // The control pass: LFO, envelope and cutoff, with the filter terms of
    // each frame when the cutoff moves.
    alignas(16) double oneMinusF[kChunk], feedback[kChunk], gain[kChunk];
    float phase = lfoPhase.value;
    bool rising = lfoRising;
    float env = envelope.value;
    float lastCutoff = s.fixed.cutoff;
    const bool lfoMoves = s.step != 0.0f;
    auto control = [&](int32_t i) {
        if (lfoMoves) {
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
        }
        if constexpr (!(kInstantEnvelope && kFixedCutoff)) {
            const float v = static_cast<float>(std::fabs(static_cast<double>(blockDry[i])));
            if constexpr (kInstantEnvelope) {
                env = v > 1.0f ? 1.0f : v;
            } else {
                const float k = env < v ? s.a : s.r;
                env = k * env;
                env = static_cast<float>((1.0 - k) * v + env);
                if (env > 1.0f) env = 1.0f;
                else if (env < -1.0f) env = -1.0f;
            }
        }
        if constexpr (!kFixedCutoff) {
            const BlockSetup::Terms t = s.terms(s.cutoff(phase, env));
            oneMinusF[i] = t.oneMinusF;
            feedback[i] = t.fb;
            gain[i] = t.gain;
            lastCutoff = t.cutoff;
        }
    };

    // The filter pass: the driven input of each frame (kept for the delay
    // line) and the filter's output in blockLeft.
    alignas(16) double driven[kChunk];
    // Each stage's input is the stage before's output (after the frame), so
    // only the first stage's input is kept apart.
    double so1 = stageOut1, so2 = stageOut2, so3 = stageOut3, so4 = stageOut4, in1 = stageIn1;
    auto filter = [&](int32_t i) {
        double omf = s.fixed.oneMinusF, fb = s.fixed.fb, g = s.fixed.gain;
        if constexpr (!kFixedCutoff) omf = oneMinusF[i], fb = feedback[i], g = gain[i];
        const float in = blockDry[i];
        double x;
        if constexpr (kNoResonance) x = in != 0.0f ? in : roundToFloat(in - so4 * fb);
        else x = roundToFloat(in - so4 * fb);
        x = roundToFloat(x * g);
        const double n1 = roundToFloat(x + 0.3 * in1 + omf * so1);
        const double n2 = roundToFloat(n1 + 0.3 * so1 + omf * so2);
        const double n3 = roundToFloat(n2 + 0.3 * so2 + omf * so3);
        const double n4 = roundToFloat(n3 + 0.3 * so3 + omf * so4);
        in1 = x, so1 = n1, so2 = n2, so3 = n3, so4 = n4;
        if (!(std::fabs(so4) <= kRunawayLimit)) so1 = so2 = so3 = so4 = in1 = 0.0;
        driven[i] = x;
        blockLeft[i] = static_cast<float>(so4);
    };

    const int32_t lead = std::min(kLookahead, frames);
    for (int32_t i = 0; i < lead; ++i) control(i);
    for (int32_t i = 0; i < frames; ++i) {
        if (i + kLookahead < frames) control(i + kLookahead);
        filter(i);
    }
    if constexpr (kInstantEnvelope && kFixedCutoff) {
        const float v = static_cast<float>(std::fabs(static_cast<double>(blockDry[frames - 1])));
        env = v > 1.0f ? 1.0f : v;
    }

    // Echo taps and the delay line writes.
    int32_t w = static_cast<int32_t>(writePos.value);
    auto echo = [&](int32_t i) {
        float outL = blockLeft[i], outR = outL;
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
        storeFinite(delayLine[w], outL * s.feedBack + driven[i]);
        if (++w > 44100) w = 0;
        blockLeft[i] = outL;
        blockRight[i] = outR;
    };
    for (int32_t i = 0; i < frames; ++i) echo(i);

    lfoPhase = phase;
    lfoRising = rising;
    envelope = env;
    cutoff = lastCutoff;
    resonance = s.resonance;
    stageOut1 = so1, stageOut2 = so2, stageOut3 = so3, stageOut4 = so4;
    stageIn1 = in1, stageIn2 = stageOut1, stageIn3 = stageOut2, stageIn4 = stageOut3;
    writePos = w;
}
