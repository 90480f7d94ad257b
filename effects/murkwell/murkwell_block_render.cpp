// Murkwell's block path: the steps of `tick` in the same order and with the
// same roundings, arranged so that the filter's chain of dependent
// operations is what a chunk waits for, and everything else runs beside it
// or four frames at a time.
//
// Per chunk:
// 1. The filter. Its values are rounded to float with integer operations on
//    the double's bits, about half the latency of the two conversion
//    instructions and the same result wherever the rounded value is zero or
//    a normal float. Every rounded value is kept; if one lies outside that
//    range (where the conversions flush to zero or overflow), or the
//    rounding mode is not to nearest, the chunk is filtered again with the
//    conversions.
//    - In general one loop runs the LFO, the envelope and the cutoff beside
//      the filter, which only waits for itself.
//    - With a fixed cutoff and no resonance the four stages are a cascade
//      without feedback: stage k of frame t - k + 1 (k = 1 to 4) are worked
//      out together, two per register, one step per frame.
// 2. The output, the echo taps and the delay line writes, four frames at a
//    time when no tap can read a slot written in the same chunk, else frame
//    by frame.
//
// Exact shortcuts (every other step is tick's arithmetic):
// - A single operation on two floats evaluated in double and rounded equals
//   the float operation (the LFO steps, k x envelope, cutoff - o, the echo
//   sums).
// - Attack and release both 0 give coefficients 0, so the envelope is the
//   rectified input held at 1.
// - E Amount 0 with a still LFO (or LFO Depth 0) fixes the cutoff, and with
//   it f, 1 - f, the feedback and the input gain, for the whole chunk.
// - LP Res 0 makes the feedback +0: for a nonzero input the driven input is
//   the input itself whatever the last stage holds (it is always finite).
//   An input of zero still goes through tick's expression, for the sign of
//   the zero.
// - Each stage's input after a frame is the output of the stage before, so
//   only the first stage's input is kept apart.
// - Delay Time 0 reads no tap, so the positions are not needed.
#include "shell/sse2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "murkwell.h"
#include "shell/triangle_lfo.h"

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

namespace {

constexpr int32_t kChunkSize = 256;  // the shell's chunk

// Rounding a double to float, the result kept as a double (in the low lane).
struct ConversionRounding {
    static __m128d round(__m128d v) { return _mm_cvtss_sd(v, _mm_cvtsd_ss(_mm_setzero_ps(), v)); }
};
// The same rounding done on the bits. A float keeps 23 of a double's 52
// fraction bits; adding 2^28 - 1 plus the lowest kept bit carries into the
// kept bits exactly when the 29 dropped ones are above half, or half with the
// kept part odd (ties to even), and a carry out of the fraction raises the
// exponent as rounding up to a power of two should. Equal to the conversions
// wherever the result is zero or a normal float; below 2^-126 they flush to
// zero and above the largest float they overflow, so results are checked.
struct BitRounding {
    static __m128d round(__m128d v) {
        const __m128i bits = _mm_castpd_si128(v);
        const __m128i lowestKept = _mm_and_si128(_mm_srli_epi64(bits, 29), _mm_set1_epi64x(1));
        __m128i biased = _mm_add_epi64(bits, _mm_set1_epi64x(0x0FFFFFFF));
        // (An empty barrier: GCC would otherwise add the constant to the
        // lowest kept bit first, one more step after the shift. WebAssembly
        // has no register constraints to pin it with.)
#ifndef __EMSCRIPTEN__
        __asm__("" : "+x"(biased));
#endif
        const __m128i sum = _mm_add_epi64(biased, lowestKept);
        return _mm_castsi128_pd(_mm_and_si128(sum, _mm_set1_epi64x(~int64_t{0x1FFFFFFF})));
    }
};

// The filter's state: stage outputs and the first stage's input, each a
// float held in the low lane of a double register.
struct FilterState {
    __m128d so1, so2, so3, so4, in1;
};

// One stage: (input + 0.3 x previous input) + (1 - f) x previous output.
template <class Rounding>
inline __m128d stage(__m128d input, __m128d previousInput, __m128d previousOutput, __m128d oneMinusF) {
    const __m128d sum = _mm_add_sd(input, _mm_mul_sd(_mm_set_sd(0.3), previousInput));
    return Rounding::round(_mm_add_sd(sum, _mm_mul_sd(oneMinusF, previousOutput)));
}

// Every value the filter rounded in a chunk, by kind and frame.
enum Kept { kDrivenRaw, kDriven, kStage1, kStage2, kStage3, kStage4, kKinds };

// One frame of the filter; keeps every rounded value it made in column `i`
// of `kept`.
template <class Rounding, bool kNoResonance>
inline void filterFrame(FilterState& st, float in, double oneMinusF, double fb, double gain,
                        double (*kept)[kChunkSize], int32_t i) {
    __m128d x;
    if constexpr (kNoResonance) {
        x = in != 0.0f ? _mm_set_sd(in)
                       : Rounding::round(_mm_sub_sd(_mm_set_sd(in), _mm_mul_sd(st.so4, _mm_set_sd(fb))));
    } else {
        x = Rounding::round(_mm_sub_sd(_mm_set_sd(in), _mm_mul_sd(st.so4, _mm_set_sd(fb))));
    }
    const __m128d x1 = x;
    x = Rounding::round(_mm_mul_sd(x, _mm_set_sd(gain)));
    const __m128d omf = _mm_set_sd(oneMinusF);
    const __m128d n1 = stage<Rounding>(x, st.in1, st.so1, omf);
    const __m128d n2 = stage<Rounding>(n1, st.so1, st.so2, omf);
    const __m128d n3 = stage<Rounding>(n2, st.so2, st.so3, omf);
    const __m128d n4 = stage<Rounding>(n3, st.so3, st.so4, omf);
    _mm_storel_pd(&kept[kDrivenRaw][i], x1);
    _mm_storel_pd(&kept[kDriven][i], x);
    _mm_storel_pd(&kept[kStage1][i], n1);
    _mm_storel_pd(&kept[kStage2][i], n2);
    _mm_storel_pd(&kept[kStage3][i], n3);
    _mm_storel_pd(&kept[kStage4][i], n4);
    st.in1 = x, st.so1 = n1, st.so2 = n2, st.so3 = n3, st.so4 = n4;
}

// A filter whose last stage went beyond the limit (or is not finite) starts
// again from silence.
inline void restartIfRunaway(FilterState& st, double limit) {
    if (!(std::fabs(_mm_cvtsd_f64(st.so4)) <= limit)) {
        st.so1 = st.so2 = st.so3 = st.so4 = st.in1 = _mm_setzero_pd();
    }
}

// The driven input of every frame with no resonance (feedback +0): the
// input itself times the gain, rounded to float. False (nothing to rely on)
// if an input is a negative zero (or a negative subnormal, read as one):
// there the sign of the result depends on the last stage.
bool drivenWithoutResonance(const float* in, int32_t frames, double gain, double* driven) {
    const __m128d g = _mm_set1_pd(gain);
    int32_t negativeZeros = 0;
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 v = _mm_load_ps(in + i);
        negativeZeros |= _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(v, _mm_setzero_ps()), v));
        const __m128d low = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), g)));
        const __m128d high = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), g)));
        _mm_store_pd(driven + i, low);
        _mm_store_pd(driven + i + 2, high);
    }
    for (; i < frames; ++i) {
        if (in[i] == 0.0f && std::signbit(in[i])) negativeZeros = 1;
        const __m128d product = _mm_mul_sd(_mm_cvtss_sd(g, _mm_load_ss(in + i)), g);
        _mm_store_sd(driven + i, ConversionRounding::round(product));
    }
    return negativeZeros == 0;
}

// The four stages over a chunk when the cutoff is fixed and there is no
// resonance: a cascade without feedback, so stage k of frame t - k + 1
// (k = 1 to 4) are worked out together, in two registers, one step per
// frame. Keeps every rounded stage value in `kept`. False if the last stage
// leaves the runaway limit anywhere (the chunk then goes frame by frame,
// where the filter restarts); `st` is then not to be used.
bool filterCascade(FilterState& st, const double* x, int32_t frames, double oneMinusF, double runawayLimit,
                   double (*kept)[kChunkSize]) {
    using R = BitRounding;
    const __m128d omf1 = _mm_set_sd(oneMinusF), omf = _mm_set1_pd(oneMinusF), k03 = _mm_set1_pd(0.3);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d limit = _mm_set1_pd(runawayLimit);
    // Frames 0 to 2 as far as the wavefront needs them.
    const __m128d x0 = _mm_set_sd(x[0]), x1 = _mm_set_sd(x[1]), x2 = _mm_set_sd(x[2]);
    const __m128d a1 = stage<R>(x0, st.in1, st.so1, omf1);
    const __m128d a2 = stage<R>(a1, st.so1, st.so2, omf1);
    const __m128d a3 = stage<R>(a2, st.so2, st.so3, omf1);
    const __m128d b1 = stage<R>(x1, x0, a1, omf1);
    const __m128d b2 = stage<R>(b1, a1, a2, omf1);
    const __m128d c1 = stage<R>(x2, x1, b1, omf1);
    _mm_storel_pd(&kept[kStage1][0], a1);
    _mm_storel_pd(&kept[kStage2][0], a2);
    _mm_storel_pd(&kept[kStage3][0], a3);
    _mm_storel_pd(&kept[kStage1][1], b1);
    _mm_storel_pd(&kept[kStage2][1], b2);
    _mm_storel_pd(&kept[kStage1][2], c1);
    // Outputs after step t: [stage 1 of t, stage 2 of t - 1], [stage 3 of
    // t - 2, stage 4 of t - 3]; inputs of step t: the same shifted by one
    // stage, the driven input of t entering.
    __m128d low = _mm_unpacklo_pd(c1, b2), high = _mm_unpacklo_pd(a3, st.so4);
    __m128d inLow = _mm_unpacklo_pd(x2, b1), inHigh = _mm_unpacklo_pd(a2, st.so3);
    for (int32_t t = 3; t < frames; ++t) {
        const __m128d nextInLow = _mm_unpacklo_pd(_mm_load_sd(x + t), low);
        const __m128d nextInHigh = _mm_shuffle_pd(low, high, 1);
        low = R::round(_mm_add_pd(_mm_add_pd(nextInLow, _mm_mul_pd(k03, inLow)), _mm_mul_pd(omf, low)));
        high = R::round(_mm_add_pd(_mm_add_pd(nextInHigh, _mm_mul_pd(k03, inHigh)), _mm_mul_pd(omf, high)));
        inLow = nextInLow;
        inHigh = nextInHigh;
        _mm_storel_pd(&kept[kStage1][t], low);
        _mm_storeh_pd(&kept[kStage2][t - 1], low);
        _mm_storel_pd(&kept[kStage3][t - 2], high);
        _mm_storeh_pd(&kept[kStage4][t - 3], high);
    }
    // The last three frames' remaining stages.
    const int32_t n = frames;
    const __m128d s1n1 = low, s2n2 = _mm_unpackhi_pd(low, low), s3n3 = high, s4n4 = _mm_unpackhi_pd(high, high);
    const __m128d s1n2 = _mm_unpackhi_pd(inLow, inLow), s2n3 = inHigh, s3n4 = _mm_unpackhi_pd(inHigh, inHigh);
    const __m128d s4n3 = stage<R>(s3n3, s3n4, s4n4, omf1);
    const __m128d s3n2 = stage<R>(s2n2, s2n3, s3n3, omf1);
    const __m128d s4n2 = stage<R>(s3n2, s3n3, s4n3, omf1);
    const __m128d s2n1 = stage<R>(s1n1, s1n2, s2n2, omf1);
    const __m128d s3n1 = stage<R>(s2n1, s2n2, s3n2, omf1);
    const __m128d s4n1 = stage<R>(s3n1, s3n2, s4n2, omf1);
    _mm_storel_pd(&kept[kStage4][n - 3], s4n3);
    _mm_storel_pd(&kept[kStage3][n - 2], s3n2);
    _mm_storel_pd(&kept[kStage4][n - 2], s4n2);
    _mm_storel_pd(&kept[kStage2][n - 1], s2n1);
    _mm_storel_pd(&kept[kStage3][n - 1], s3n1);
    _mm_storel_pd(&kept[kStage4][n - 1], s4n1);
    // The restart test, for all frames at once.
    __m128d beyond = _mm_setzero_pd();
    int32_t t = 0;
    for (; t + 2 <= n; t += 2) {
        const __m128d out = _mm_and_pd(_mm_loadu_pd(&kept[kStage4][t]), magnitude);
        beyond = _mm_or_pd(beyond, _mm_cmpnle_pd(out, limit));
    }
    if (t < n) {
        const __m128d out = _mm_and_pd(_mm_load_sd(&kept[kStage4][t]), magnitude);
        beyond = _mm_or_pd(beyond, _mm_cmpnle_sd(out, limit));
    }
    if (_mm_movemask_pd(beyond) != 0) return false;
    st = FilterState{s1n1, s2n1, s3n1, s4n1, _mm_set_sd(x[n - 1])};
    return true;
}

// True if any of the doubles (each a float rounded by BitRounding) lies
// outside the normal float range and is not zero: below 2^-126 (high word
// 1 to 0x380FFFFF) or above the largest float (high word from 0x47F00000).
bool anyOutsideFloatRange(const double* values, int32_t count) {
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i tinyBound = _mm_set1_epi32(static_cast<int32_t>(0x380FFFFFu ^ 0x80000000u));
    const __m128i hugeBound = _mm_set1_epi32(0x47EFFFFF);
    __m128i bad = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 first = _mm_castpd_ps(_mm_loadu_pd(values + i));
        const __m128 second = _mm_castpd_ps(_mm_loadu_pd(values + i + 2));
        const __m128 high = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128i h = _mm_and_si128(_mm_castps_si128(high), magnitude);
        // h - 1 below 0x380FFFFF, unsigned: compared signed with the top bit flipped.
        const __m128i shifted = _mm_add_epi32(h, _mm_set1_epi32(0x7FFFFFFF));
        bad = _mm_or_si128(bad, _mm_cmplt_epi32(shifted, tinyBound));
        bad = _mm_or_si128(bad, _mm_cmpgt_epi32(h, hugeBound));
    }
    bool any = _mm_movemask_epi8(bad) != 0;
    for (; i < count; ++i) {
        const double m = std::fabs(values[i]);
        any = any || !(m == 0.0 || (m >= 0x1p-126 && m <= 3.4028234663852886e38));
    }
    return any;
}
// The write positions of four frames from `first` on, wrapping after 44,100.
inline __m128i positions(int32_t first) {
    const __m128i w = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_sub_epi32(w, _mm_and_si128(_mm_cmpgt_epi32(w, _mm_set1_epi32(44100)), _mm_set1_epi32(44101)));
}

// The delay slots a tap reads at four write positions: position - lag as a
// float, plus 44,100 if negative, truncated.
inline __m128i tapSlots(__m128i w, __m128d lag) {
    const __m128 low = _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtepi32_pd(w), lag));
    const __m128i upper = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 high = _mm_cvtpd_ps(_mm_sub_pd(_mm_cvtepi32_pd(upper), lag));
    __m128 p = _mm_movelh_ps(low, high);
    const __m128 wrapped = _mm_cmplt_ps(p, _mm_setzero_ps());
    p = _mm_or_ps(_mm_and_ps(wrapped, _mm_add_ps(p, _mm_set1_ps(44100.0f))), _mm_andnot_ps(wrapped, p));
    return _mm_cvttps_epi32(p);
}

// The four slots' values: one load where the slots follow each other (all
// but a few frames of a cycle), else one by one.
inline __m128 readSlots(const float* line, __m128i slots) {
    const int32_t first = _mm_cvtsi128_si32(slots);
    const __m128i following = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(slots, following)) == 0xFFFF) return _mm_loadu_ps(line + first);
    alignas(16) int32_t s[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), slots);
    return _mm_setr_ps(line[s[0]], line[s[1]], line[s[2]], line[s[3]]);
}

// Zero where a float is infinite or NaN.
inline __m128 finiteOrZero4(__m128 v) {
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128i special = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent);
    return _mm_andnot_ps(_mm_castsi128_ps(special), v);
}

// Delay line writes of `count` consecutive slots from `slot`: out x feedback
// + driven input, rounded to float, zero if not finite.
void writeSlots(float* slot, const float* out, const double* driven, double feedBack, int32_t count) {
    const __m128d fb = _mm_set1_pd(feedBack);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 o = _mm_loadu_ps(out + i);
        const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(o), fb), _mm_loadu_pd(driven + i));
        const __m128d high =
            _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), fb), _mm_loadu_pd(driven + i + 2));
        _mm_storeu_ps(slot + i, finiteOrZero4(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))));
    }
    for (; i < count; ++i) storeFinite(slot[i], out[i] * feedBack + driven[i]);
}

}  // namespace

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

template <bool kInstantEnvelope, bool kFixedCutoff, bool kNoResonance, bool kTaps>
void Murkwell::renderFrames(const BlockSetup& s, int32_t frames) {
    // The filter terms of every frame (when the cutoff moves), every value the
    // filter rounded, the driven input (for the delay line) and the output.
    static_assert(kChunk == kChunkSize, "arrays sized for the shell's chunk");
    alignas(16) double oneMinusF[kChunk], feedback[kChunk], gain[kChunk];
    alignas(16) double kept[kKinds][kChunkSize];

    float phase = lfoPhase.value;
    bool rising = lfoRising;
    float env = envelope.value;
    float lastCutoff = s.fixed.cutoff;
    const bool lfoMoves = s.step != 0.0f;
    const FilterState start{_mm_set_sd(stageOut1), _mm_set_sd(stageOut2), _mm_set_sd(stageOut3),
                            _mm_set_sd(stageOut4), _mm_set_sd(stageIn1)};
    FilterState st = start;

    // The LFO and the envelope one frame on.
    auto advance = [&](float in) {
        if (lfoMoves) advanceTriangle(phase, rising, s.step);
        if constexpr (!(kInstantEnvelope && kFixedCutoff)) {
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
        }
    };
    // The filter frame by frame.
    auto filterFrames = [&](auto rounding) {
        using Rounding = decltype(rounding);
        for (int32_t i = 0; i < frames; ++i) {
            double omf = s.fixed.oneMinusF, fb = s.fixed.fb, g = s.fixed.gain;
            if constexpr (!kFixedCutoff) omf = oneMinusF[i], fb = feedback[i], g = gain[i];
            filterFrame<Rounding, kNoResonance>(st, blockDry[i], omf, fb, g, kept, i);
            restartIfRunaway(st, kRunawayLimit);
        }
    };

    bool framewise = true;  // every kind of value kept, not only the stages
    if constexpr (kFixedCutoff && kNoResonance) {
        framewise = false;
        // The filter does not depend on the envelope: the LFO and envelope
        // first, then the four stages as a wavefront where the inputs allow.
        for (int32_t i = 0; i < frames; ++i) advance(blockDry[i]);
        if (!(frames >= 3 && drivenWithoutResonance(blockDry, frames, s.fixed.gain, kept[kDriven]) &&
              filterCascade(st, kept[kDriven], frames, s.fixed.oneMinusF, kRunawayLimit, kept))) {
            st = start;
            filterFrames(BitRounding{});
            framewise = true;
        }
    } else {
        // The filter waits for nothing but itself: the envelope and cutoff of
        // a later frame are worked out while it runs.
        auto control = [&](int32_t i) {
            advance(blockDry[i]);
            if constexpr (!kFixedCutoff) {
                const BlockSetup::Terms t = s.terms(s.cutoff(phase, env));
                oneMinusF[i] = t.oneMinusF;
                feedback[i] = t.fb;
                gain[i] = t.gain;
                lastCutoff = t.cutoff;
            }
        };
        constexpr int32_t kAhead = 4;  // frames the envelope and cutoff run ahead
        const int32_t lead = std::min(kAhead, frames);
        for (int32_t i = 0; i < lead; ++i) control(i);
        for (int32_t i = 0; i < frames; ++i) {
            if (i + kAhead < frames) control(i + kAhead);
            double omf = s.fixed.oneMinusF, fb = s.fixed.fb, g = s.fixed.gain;
            if constexpr (!kFixedCutoff) omf = oneMinusF[i], fb = feedback[i], g = gain[i];
            filterFrame<BitRounding, kNoResonance>(st, blockDry[i], omf, fb, g, kept, i);
            restartIfRunaway(st, kRunawayLimit);
        }
    }
    if constexpr (kInstantEnvelope && kFixedCutoff) {
        const float v = static_cast<float>(std::fabs(static_cast<double>(blockDry[frames - 1])));
        env = v > 1.0f ? 1.0f : v;
    }

    // A value out of the normal float range: the conversions' flush to zero
    // (or overflow) matters, so filter the chunk again with them. (The
    // cascade's driven inputs come from the conversions already.) So does a
    // rounding mode other than to nearest, which the bit rounding ignores.
#ifdef __EMSCRIPTEN__
    bool outside = false;  // WebAssembly always rounds to nearest
#else
    bool outside = (_mm_getcsr() & 0x6000) != 0;
#endif
    for (int kind = framewise ? 0 : kStage1; kind < kKinds; ++kind) {
        outside = outside || anyOutsideFloatRange(kept[kind], frames);
    }
    if (outside) {
        st = start;
        filterFrames(ConversionRounding{});
    }

    // The filter's output: stage 4, or zero where the filter ran away (its
    // restart came after the frame's values were kept).
    for (int32_t i = 0; i < frames; ++i) {
        const double out = kept[kStage4][i];
        blockLeft[i] = std::fabs(out) <= kRunawayLimit ? static_cast<float>(out) : 0.0f;
    }

    // Echo taps and the delay line writes. Taps at least a chunk behind read
    // no slot the chunk writes: all reads, then all writes.
    const double* driven = kept[kDriven];
    int32_t w = static_cast<int32_t>(writePos.value);
    if (!kTaps || s.rightLag >= frames) {
        if constexpr (kTaps) {
            const __m128d leftLag = _mm_set1_pd(s.leftLag), rightLag = _mm_set1_pd(s.rightLag);
            int32_t i = 0;
            for (; i + 4 <= frames; i += 4) {
                const __m128i at = positions(w + i);
                const __m128 out = _mm_load_ps(blockLeft + i);
                const __m128 rightTap = readSlots(delayLine, tapSlots(at, rightLag));
                const __m128 leftTap = readSlots(delayLine, tapSlots(at, leftLag));
                _mm_store_ps(blockRight + i, finiteOrZero4(_mm_add_ps(out, rightTap)));
                _mm_store_ps(blockLeft + i, finiteOrZero4(_mm_add_ps(out, leftTap)));
            }
            for (; i < frames; ++i) {
                const int32_t at = w + i > 44100 ? w + i - 44101 : w + i;
                float p1 = static_cast<float>(at - s.leftLag);
                if (p1 < 0.0f) p1 = p1 + 44100.0f;
                float p2 = static_cast<float>(at - s.rightLag);
                if (p2 < 0.0f) p2 = p2 + 44100.0f;
                const float outL = blockLeft[i] + delayLine[delayIndex(p1)];
                const float outR = blockLeft[i] + delayLine[delayIndex(p2)];
                blockLeft[i] = std::isfinite(outL) ? outL : 0.0f;
                blockRight[i] = std::isfinite(outR) ? outR : 0.0f;
            }
        } else {
            std::memcpy(blockRight, blockLeft, sizeof(float) * frames);
        }
        for (int32_t done = 0; done < frames;) {
            const int32_t run = std::min(frames - done, 44101 - w);
            writeSlots(delayLine + w, blockLeft + done, driven + done, s.feedBack, run);
            done += run;
            w += run;
            if (w > 44100) w = 0;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            float outL = blockLeft[i], outR = outL;
            float p1 = static_cast<float>(w - s.leftLag);
            if (p1 < 0.0f) p1 = p1 + 44100.0f;
            outL = outL + delayLine[delayIndex(p1)];
            float p2 = static_cast<float>(w - s.rightLag);
            if (p2 < 0.0f) p2 = p2 + 44100.0f;
            outR = outR + delayLine[delayIndex(p2)];
            if (!std::isfinite(outL)) outL = 0.0f;
            if (!std::isfinite(outR)) outR = 0.0f;
            storeFinite(delayLine[w], outL * s.feedBack + driven[i]);
            if (++w > 44100) w = 0;
            blockLeft[i] = outL;
            blockRight[i] = outR;
        }
    }

    lfoPhase = phase;
    lfoRising = rising;
    envelope = env;
    cutoff = lastCutoff;
    resonance = s.resonance;
    stageOut1 = _mm_cvtsd_f64(st.so1), stageOut2 = _mm_cvtsd_f64(st.so2), stageOut3 = _mm_cvtsd_f64(st.so3);
    stageOut4 = _mm_cvtsd_f64(st.so4);
    stageIn1 = _mm_cvtsd_f64(st.in1), stageIn2 = stageOut1, stageIn3 = stageOut2, stageIn4 = stageOut3;
    writePos = w;
}
