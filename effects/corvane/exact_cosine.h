// The resonators' cosine, float(std::cos(fc * 6.28318530718)) for a float
// centre fc in [0, 0.5], two centres at a time, without calling the library
// except in the rare case where a polynomial cannot decide the float.
//
// With x = fc * 6.28318530718 (the same double product the per-sample steps
// take) and r = pi/2 - x, cos(x) = sin(r), and r lies in [-1.5708, 1.5708].
// r is taken as (P1 - x) + P2 with P1 + P2 = pi/2 to about 2^-107: P1 - x is
// exact for x >= P1 / 2 (Sterbenz) and the sum rounds once, so r carries a
// relative error of at most 2u (u = 2^-53) and r keeps its full relative
// precision next to x = pi/2, where the cosine is small.
//
// sin(r) is the Taylor polynomial up to r^17, r + r s P(s) with s = r^2,
// P evaluated by Estrin's scheme (pairs of terms, then pairs of pairs: a
// shorter chain of dependent operations than Horner's rule).
// - Truncation: the series alternates with falling terms, so the error is
//   below |r|^19 / 19!; against |sin r| >= (2 / pi) |r| that is at most
//   (pi / 2)^19 / 19! < 4.4e-14 relative.
// - Rounding: P(s) lies in [-1/6, -0.147]. Its term c_j s^j picks up at
//   most (2j + 4)u from the rounded coefficient, s, s^2, s^4 and Estrin's
//   products and sums; weighted by the terms' sizes at s <= 2.47 that is
//   below 5.5u of |P|. r s P, within (1 - 2 / pi) |r| of 0, gains 3u more,
//   so it errs by less than 8.5u x 0.37 |r| < 3.2u |r|; the error of r adds
//   2u |r| and the final sum u |v|. Against |sin r| >= (2 / pi) |r|: below
//   10u < 1.2e-15 relative.
// So the polynomial v satisfies |v - cos x| <= 4.6e-14 |cos x| < 2^-44 |cos x|.
//
// The library's cosine may err too. We allow it 2^-44 |cos x| + 2^-60: far
// more than glibc's or the Windows runtimes' error of about one double ulp
// (2^-52 relative), and the absolute term covers an x87 fcos, whose reduction
// by a 66-bit pi errs by about 2^-65 next to pi/2. Then the true cosine and
// the library's result both lie within E = 2^-42 |v| + 2^-60 of v (which
// also covers the rounding of v - E and v + E). If v - E and v + E round to
// the same float, every value between them does, the library's result
// included: that float is the answer. Otherwise (a few times in a million)
// the lane is recomputed with std::cos. The one float centre whose cosine is
// tiny enough for the absolute term to matter, fc = 0.25 (cos = -1.03e-13),
// always goes to std::cos.
//
// An exhaustive test compares the result with float(std::cos(...)) for
// every float in [0, 0.5] and checks the polynomial's error bound as well.
#pragma once

#include "shell/sse2.h"

#include <cmath>

namespace corvane {

constexpr double kTurn = 6.28318530718;  // the constant of the per-sample steps

// The polynomial on two lanes: cos(x) for x in [0, 3.1415926536], within
// 2^-44 relative (see above).
inline __m128d cosineApprox(__m128d x) {
    const __m128d halfPiHigh = _mm_set1_pd(1.5707963267948966);      // 0x1.921fb54442d18p0
    const __m128d halfPiLow = _mm_set1_pd(6.123233995736766e-17);    // pi/2 - halfPiHigh
    const __m128d r = _mm_add_pd(_mm_sub_pd(halfPiHigh, x), halfPiLow);
    const __m128d s = _mm_mul_pd(r, r);
    const __m128d s2 = _mm_mul_pd(s, s);
    const __m128d s4 = _mm_mul_pd(s2, s2);
    // P(s) = c0 + c1 s + ... + c7 s^7, c_j = (-1)^(j+1) / (2j + 3)!, by Estrin's scheme.
    const __m128d e0 = _mm_add_pd(_mm_set1_pd(-1.0 / 6.0), _mm_mul_pd(_mm_set1_pd(1.0 / 120.0), s));
    const __m128d e1 = _mm_add_pd(_mm_set1_pd(-1.0 / 5040.0), _mm_mul_pd(_mm_set1_pd(1.0 / 362880.0), s));
    const __m128d e2 = _mm_add_pd(_mm_set1_pd(-1.0 / 39916800.0), _mm_mul_pd(_mm_set1_pd(1.0 / 6227020800.0), s));
    const __m128d e3 = _mm_add_pd(_mm_set1_pd(-1.0 / 1307674368000.0),
                                  _mm_mul_pd(_mm_set1_pd(1.0 / 355687428096000.0), s));
    const __m128d f0 = _mm_add_pd(e0, _mm_mul_pd(e1, s2));
    const __m128d f1 = _mm_add_pd(e2, _mm_mul_pd(e3, s2));
    const __m128d p = _mm_add_pd(f0, _mm_mul_pd(f1, s4));
    return _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, s), p));
}

// The float that every value within the error bound of `v` rounds to, in
// lanes 0 and 1 (lanes 2 and 3 are 0); `undecided` gets a bit for each of
// lanes 0 and 1 whose interval holds a rounding boundary.
inline __m128 roundedIfDecided(__m128d v, int& undecided) {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    const __m128d e = _mm_add_pd(_mm_mul_pd(magnitude, _mm_set1_pd(0x1p-42)), _mm_set1_pd(0x1p-60));
    const __m128 low = _mm_cvtpd_ps(_mm_sub_pd(v, e));
    const __m128 high = _mm_cvtpd_ps(_mm_add_pd(v, e));
    undecided = _mm_movemask_ps(_mm_cmpneq_ps(low, high)) & 3;
    return low;
}

// Lanes 0 and 1: float(std::cos(fc * 6.28318530718)) for the two centres
// in `fc` (doubles holding floats in [0, 0.5]); lanes 2 and 3 are 0.
inline __m128 exactCosine(__m128d fc) {
    const __m128d x = _mm_mul_pd(fc, _mm_set1_pd(kTurn));
    int undecided;
    const __m128 c = roundedIfDecided(cosineApprox(x), undecided);
    if (__builtin_expect(undecided == 0, 1)) return c;
    alignas(16) double xs[2];
    alignas(16) float cs[4];
    _mm_store_pd(xs, x);
    _mm_store_ps(cs, c);
    for (int lane = 0; lane < 2; ++lane) {
        if (undecided & (1 << lane)) cs[lane] = static_cast<float>(std::cos(xs[lane]));
    }
    return _mm_load_ps(cs);
}

inline float exactCosine(float fc) {
    return _mm_cvtss_f32(exactCosine(_mm_set1_pd(fc)));
}

}  // namespace corvane
