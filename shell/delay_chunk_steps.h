// Steps the delay effects' chunk rendering (Tessary, Pamblet) shares: the
// triangle LFO over a chunk with its offsets, feedback sums
// written four at a time, and the binade test that lets a run of positions
// move in whole slots. Each gives exactly what the per-sample steps give.
#pragma once

#include "shell/sse2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "triangle_lfo.h"

namespace delay_chunk {

// How many of the next steps (at most `limit`) move the phase by the same
// amount `moved` without reflecting. Inside one binade [2^e, 2^(e+1)) floats
// lie u = 2^(e-23) apart, so while p + step (or p - step) stays inside the
// binade of p it rounds to p + r (p - r), r being step rounded to a multiple
// of u, the same at every step unless step lies halfway between two
// multiples (then the rounding follows the parity of p). The phases of such
// a run are p + k r (p - k r), exact in double.
inline int32_t evenStepRun(float phase, bool rising, float step, int32_t limit, float& moved) {
    if (!(phase > 0.0f)) return 0;
    int exponent;
    std::frexp(phase, &exponent);
    const double low = std::ldexp(1.0, exponent - 1);       // phase in [low, 2 low)
    const double high = std::min(2.0 * low, 1.0);           // rising runs end here (or reflect)
    const double spacing = std::ldexp(1.0, exponent - 24);  // u
    const float next = rising ? phase + step : phase - step;
    moved = rising ? next - phase : phase - next;  // exact: both lie on the u grid
    if (std::fabs(static_cast<double>(step) - moved) == spacing / 2) return 0;
    // Whether step k + 1 (from phase +- k moved) still ends inside the binade;
    // every term is exact in double.
    const double p = phase, r = moved, s = step;
    auto inside = [&](int32_t k) { return rising ? p + k * r + s < high : p - k * r - s >= low; };
    if (!inside(0)) return 0;
    if (r == 0 || inside(limit - 1)) return limit;
    // inside(k) holds up to some k below limit - 1; start from the estimate.
    int32_t k = static_cast<int32_t>(rising ? (high - p - s) / r : (p - s - low) / r);
    k = std::max(0, std::min(k, limit - 1));
    while (k > 0 && !inside(k)) --k;
    while (inside(k + 1)) ++k;
    return k + 1;
}

// The triangle LFO over `frames` frames: offsets[i] = phase x depth in
// double rounded to float after the step of frame i (offsets may be null:
// only the phase moves). Runs of even steps are filled four frames at a
// time; the array needs room for three frames past the end.
inline void triangleOffsets(float& phase, bool& rising, float step, double depth, float* offsets,
                            int32_t frames) {
    int32_t i = 0;
    while (i < frames) {
        float moved;
        const int32_t run = evenStepRun(phase, rising, step, frames - i, moved);
        if (run < 4) {
            advanceTriangle(phase, rising, step);
            if (offsets) offsets[i] = static_cast<float>(phase * depth);
            ++i;
            continue;
        }
        const double signedMove = rising ? moved : -static_cast<double>(moved);
        if (offsets) {
            const __m128d depthV = _mm_set1_pd(depth);
            const __m128d move4 = _mm_set1_pd(4 * signedMove);
            // Phases after steps 1, 2 and 3, 4 of the run.
            __m128d lo = _mm_add_pd(_mm_set1_pd(phase),
                                    _mm_mul_pd(_mm_set_pd(2, 1), _mm_set1_pd(signedMove)));
            __m128d hi = _mm_add_pd(_mm_set1_pd(phase),
                                    _mm_mul_pd(_mm_set_pd(4, 3), _mm_set1_pd(signedMove)));
            for (int32_t k = 0; k < run; k += 4) {
                const __m128 a = _mm_cvtpd_ps(_mm_mul_pd(lo, depthV));
                const __m128 b = _mm_cvtpd_ps(_mm_mul_pd(hi, depthV));
                _mm_storeu_ps(offsets + i + k, _mm_movelh_ps(a, b));
                lo = _mm_add_pd(lo, move4);
                hi = _mm_add_pd(hi, move4);
            }
        }
        phase = static_cast<float>(phase + run * signedMove);
        i += run;
    }
}

// The value a delay slot gets: read x feedback + input in double, rounded,
// and 0 if that is not finite.
inline float feedbackSum(float read, float input, double feedback) {
    const float sum = static_cast<float>(read * feedback + input);
    return std::isfinite(sum) ? sum : 0.0f;
}

// feedbackSum for `frames` frames into consecutive slots.
inline void writeFeedbackSums(float* slots, const float* reads, const float* inputs, int32_t frames,
                              double feedback) {
    const __m128d feedbackV = _mm_set1_pd(feedback);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 read = _mm_loadu_ps(reads + i);
        const __m128 input = _mm_loadu_ps(inputs + i);
        const __m128d lo =
            _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(read), feedbackV), _mm_cvtps_pd(input));
        const __m128d hi =
            _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(read, read)), feedbackV),
                       _mm_cvtps_pd(_mm_movehl_ps(input, input)));
        const __m128 sum = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
        // Finite: magnitude at most FLT_MAX (false for NaN).
        const __m128 finite = _mm_cmple_ps(_mm_and_ps(sum, magnitude), largest);
        _mm_storeu_ps(slots + i, _mm_and_ps(sum, finite));
    }
    for (; i < frames; ++i) slots[i] = feedbackSum(reads[i], inputs[i], feedback);
}

// Whether every sample is at least the smallest normal float in magnitude
// (no zero, no subnormal).
inline bool allNormal(const float* samples, int32_t frames) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 smallest = _mm_set1_ps(FLT_MIN);
    int bad = 0;
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
        bad |= _mm_movemask_ps(
            _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(samples + i), magnitude), smallest));
    for (; i < frames; ++i) bad |= !(std::fabs(samples[i]) >= FLT_MIN);
    return bad == 0;
}

// Whether x and y lie strictly inside one binade: same sign and exponent,
// normal, neither a power of two. Then the exact values they were rounded
// from lie strictly inside it too, and adding a whole number that keeps an
// exact value inside the binade adds the same to its rounding (the spacing
// there is at most 1/2, so whole numbers are even multiples of it).
inline bool sameOpenBinade(double x, double y) {
    uint64_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    const uint64_t exponent = 0x7ff0000000000000u, mantissa = 0x000fffffffffffffu;
    return (a >> 52) == (b >> 52) && (a & exponent) != 0 && (a & exponent) != exponent &&
           (a & mantissa) != 0 && (b & mantissa) != 0 && std::fabs(x) < 0x1p52;
}
inline bool sameOpenBinade(float x, float y) {
    uint32_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    const uint32_t exponent = 0x7f800000u, mantissa = 0x007fffffu;
    return (a >> 23) == (b >> 23) && (a & exponent) != 0 && (a & exponent) != exponent &&
           (a & mantissa) != 0 && (b & mantissa) != 0 && std::fabs(x) < 0x1p23f;
}

}  // namespace delay_chunk
