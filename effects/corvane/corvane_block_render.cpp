// Corvane's block path: `tick`'s steps regrouped into passes over a chunk,
// each giving exactly the floats that `tick` gives.
//
// 1. Waveshaper: it depends on the sample alone, so two samples at a time.
// 2. LFO and centres: the phase of every frame (in float arithmetic: each
//    step is one operation on two floats, which done in double and rounded
//    gives the same float), and from it the left and right centre side by
//    side in one SSE2 register.
// 3. Cosines of the centres, from the exact polynomial.
// 4. One serial pass: delay (write, read the tap, feed back; the write
//    position an integer, the tap's float position computed as `tick` does),
//    the resonator coefficients from the cosines, and the two resonators
//    side by side. The coefficients and the delay do not wait for the
//    resonators, so they fill the time the resonators' chain of dependent
//    operations takes.
// Steps 2 and 3 are skipped when the LFO is still or its depth is 0: then
// the coefficients are the same for the whole chunk and come from
// `Resonator` itself. With q = 0 the resonators pass their input through.
//
// Parameters outside [0, 1], or an LFO phase outside [0, 1] left by such
// parameters, send the chunk to `tick`.
#include "shell/sse2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvane.h"
#include "exact_cosine.h"
#include "resonator.h"
#include "shell/triangle_lfo.h"

namespace {

using corvane::Resonator;

bool inUnitRange(float value) { return value >= 0.0f && value <= 1.0f; }

// Two floats move as one 64-bit lane; memcpy because `from` and `to` need
// only a float's alignment (the compiler makes it a single load or store).
inline __m128d loadTwoFloatsAsDoubles(const float* from) {
    double pair;
    std::memcpy(&pair, from, sizeof pair);
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(&pair)));
}

inline void storeTwoFloats(float* to, __m128 values) {
    double pair;
    _mm_store_sd(&pair, _mm_castps_pd(values));
    std::memcpy(to, &pair, sizeof pair);
}

// A pair of doubles rounded to floats and back.
inline __m128d roundedToFloats(__m128d values) { return _mm_cvtps_pd(_mm_cvtpd_ps(values)); }

// Two samples through the waveshaper, (n + k) x / (x x + (k - 1) n + 1)
// clamped to [-1, 1] with NaN going to -1, in double as `tick` evaluates
// it; the shaped floats come back in lanes 0 and 1.
inline __m128 shapePair(__m128d x, __m128d k) {
    // n: the integer part of x with its sign (a zero's sign does not matter:
    // n + k with k > 0, and x x + (k - 1) n is never -0). A float of
    // magnitude 2^31 or more is a whole number already.
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    const __m128d small = _mm_cmplt_pd(magnitude, _mm_set1_pd(2147483648.0));
    const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    const __m128d n = _mm_or_pd(_mm_and_pd(small, truncated), _mm_andnot_pd(small, x));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d numerator = _mm_mul_pd(_mm_add_pd(n, k), x);
    const __m128d denominator = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(_mm_sub_pd(k, one), n)), one);
    const __m128 y = _mm_cvtpd_ps(_mm_div_pd(numerator, denominator));
    const __m128 above = _mm_cmpgt_ps(y, _mm_set1_ps(1.0f));
    const __m128 atLeastMinusOne = _mm_cmpge_ps(y, _mm_set1_ps(-1.0f));  // false for NaN
    const __m128 low = _mm_or_ps(_mm_and_ps(atLeastMinusOne, y),
                                 _mm_andnot_ps(atLeastMinusOne, _mm_set1_ps(-1.0f)));
    return _mm_or_ps(_mm_and_ps(above, _mm_set1_ps(1.0f)), _mm_andnot_ps(above, low));
}

// The delay line as `tick` runs it, with an integer write position.
struct FeedbackDelay {
    float* line;
    int32_t writeSlot;
    double tapOffset;  // delayTime x 1764, not rounded: `tick` subtracts it in double
    double feedback;

    // Writes the shaped sample, returns the tap, feeds it back.
    float step(float shaped) {
        Float32 p = writeSlot - tapOffset;
        if (p < 0) p = p + 44100;
        const int32_t tap = static_cast<int32_t>(p.value);  // p lies in [0, 44100]
        line[writeSlot] = shaped;
        const float delayed = line[tap];
        const float sum = static_cast<float>(delayed * feedback + shaped);
        line[writeSlot] = std::isfinite(sum) ? sum : 0.0f;
        if (++writeSlot > 44100) writeSlot = 0;
        return delayed;
    }

    // `step` over a run of samples, each replaced by its tap.
    void run(float* samples, int32_t frames) {
        if (tapOffset != 0) {
            for (int32_t i = 0; i < frames; ++i) samples[i] = step(samples[i]);
            return;
        }
        // A tap of 0 reads the sample just written: the samples stay as they
        // are, and each slot takes x feedback + x, in stretches up to the wrap.
        const __m128d gain = _mm_set1_pd(feedback);
        const __m128 largest = _mm_set1_ps(3.4028234663852886e38f);
        const __m128 signBit = _mm_set1_ps(-0.0f);
        for (int32_t done = 0; done < frames;) {
            const int32_t n = std::min(frames - done, 44101 - writeSlot);
            const float* x = samples + done;
            float* slots = line + writeSlot;
            int32_t i = 0;
            for (; i + 2 <= n; i += 2) {
                const __m128d xs = loadTwoFloatsAsDoubles(x + i);
                const __m128 sums = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(xs, gain), xs));
                const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(signBit, sums), largest);  // false for NaN
                storeTwoFloats(slots + i, _mm_and_ps(sums, finite));
            }
            for (; i < n; ++i) {
                const float sum = static_cast<float>(x[i] * feedback + x[i]);
                slots[i] = std::isfinite(sum) ? sum : 0.0f;
            }
            done += n;
            writeSlot += n;
            if (writeSlot > 44100) writeSlot = 0;
        }
    }
};

// a1 and a0 of both resonators from their cosines, as `Resonator` computes them.
struct CoefficientsFromCosine {
    __m128d q, twoQ, oneMinusQ;

    explicit CoefficientsFromCosine(double qValue)
        : q(_mm_set1_pd(qValue)), twoQ(_mm_set1_pd(2 * qValue)), oneMinusQ(_mm_set1_pd(1 - qValue)) {}

    void operator()(__m128d c, __m128d& a0, __m128d& a1) const {
        a1 = roundedToFloats(_mm_mul_pd(twoQ, c));
        const __m128d c2 = roundedToFloats(_mm_mul_pd(c, c));
        const __m128d radicand = _mm_add_pd(
            _mm_mul_pd(_mm_add_pd(_mm_sub_pd(q, _mm_mul_pd(_mm_set1_pd(4.0), c2)), _mm_set1_pd(2.0)), q),
            _mm_set1_pd(1.0));
        a0 = roundedToFloats(_mm_mul_pd(oneMinusQ, _mm_sqrt_pd(radicand)));
    }
};

// The serial pass over the chunk: the delay (if `withDelay`, else `dry`
// holds the delayed samples already), then both resonators, left in lane 0
// and right in lane 1: output = a0 input + a1 prev1 + b2 prev2 in double,
// rounded once, as `Resonator::run` computes it. With `perFrame` the
// coefficients come from each frame's cosines, else `fixedA0`, `fixedA1`.
template <bool perFrame, bool withDelay>
void runSerial(FeedbackDelay& delay, float* dry, float* left, float* right, int32_t frames,
               const double* cosines, const CoefficientsFromCosine& fromCosine, __m128d fixedA0,
               __m128d fixedA1, __m128d b2, __m128d& prev1, __m128d& prev2) {
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d largest = _mm_set1_pd(3.4028234663852886e38);  // FLT_MAX
    __m128d p1 = prev1, p2 = prev2;
    for (int32_t i = 0; i < frames; ++i) {
        float input = dry[i];
        if constexpr (withDelay) {
            input = delay.step(input);
            dry[i] = input;
        }
        __m128d a0 = fixedA0, a1 = fixedA1;
        if constexpr (perFrame) fromCosine(_mm_load_pd(cosines + 2 * i), a0, a1);
        const __m128d x = _mm_set1_pd(input);
        const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, x), _mm_mul_pd(a1, p1)), _mm_mul_pd(b2, p2));
        __m128 out = _mm_cvtpd_ps(sum);
        __m128d outD = _mm_cvtps_pd(out);
        const __m128d finite = _mm_cmple_pd(_mm_andnot_pd(signBit, outD), largest);  // false for NaN
        if (__builtin_expect(_mm_movemask_pd(finite) != 3, 0)) {
            // An overflowed side outputs 0 and starts again from silence.
            p2 = _mm_and_pd(p1, finite);
            outD = _mm_and_pd(outD, finite);
            out = _mm_cvtpd_ps(outD);
        } else {
            p2 = p1;
        }
        p1 = outD;
        _mm_store_ss(left + i, out);
        _mm_store_ss(right + i, _mm_shuffle_ps(out, out, 1));
    }
    prev1 = p1;
    prev2 = p2;
}

}  // namespace

void Corvane::renderBlock(const float* right, int32_t frames) {
    if (frames <= 0) return;
    bool inRange = inUnitRange(lfoPhase.value);
    for (int32_t p = kDistortion; p < kNumParams; ++p) inRange = inRange && inUnitRange(blockParams[p]);
    if (!inRange) {
        BlockProcessing::renderBlock(right, frames);
        return;
    }

    // What `tick` derives from the parameters alone, derived the same way.
    const double distortion = blockParams[kDistortion];
    const double delayTime = blockParams[kDelayTime];
    const double feedback = blockParams[kFeedback];
    const double bandFreq = blockParams[kBandFreq];
    const double bandRes = blockParams[kBandRes];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];
    const Float32 step = lfoSpeed / 2205;
    const Float32 d = lfoDepth;
    Float32 q = bandRes;
    if (q > 0.9) q = 0.9f;
    const Float32 centre = bandFreq / 2;
    const Float32 b2 = -q * q;

    // 1. Waveshaper, in place in blockDry.
    if (distortion > 0) {
        const Float32 k = distortion * 20;
        const __m128d kk = _mm_set1_pd(k);
        int32_t i = 0;
        for (; i + 2 <= frames; i += 2) storeTwoFloats(blockDry + i, shapePair(loadTwoFloatsAsDoubles(blockDry + i), kk));
        if (i < frames) blockDry[i] = _mm_cvtss_f32(shapePair(_mm_set1_pd(blockDry[i]), kk));
    }

    // 2. LFO, and the centres when they move with it.
    const bool lfoMoves = step.value != 0.0f;
    const bool coefficientsMove = lfoMoves && d.value != 0.0f;
    const double fixedPhase = lfoPhase;  // the phase of every frame when the LFO is still
    if (lfoMoves) {
        float phase = lfoPhase.value;
        bool rising = lfoRising;
        const float stepF = step.value;
        const __m128d depth = _mm_set1_pd(d);
        const __m128d centres = _mm_set1_pd(centre);
        for (int32_t i = 0; i < frames; ++i) {
            advanceTriangle(phase, rising, stepF);
            if (coefficientsMove) {
                // Left centre lowered by d x phase, right by (1 - phase) x d;
                // one below 0 becomes 0 (the sweep cannot lift one above 0.5).
                const double ph = phase;
                const __m128d sweep = _mm_mul_pd(_mm_set_pd(1 - ph, ph), depth);
                __m128 fc = _mm_cvtpd_ps(_mm_sub_pd(centres, sweep));
                fc = _mm_and_ps(fc, _mm_cmpge_ps(fc, _mm_setzero_ps()));
                _mm_store_pd(frameCentre + 2 * i, _mm_cvtps_pd(fc));
            }
        }
        lfoPhase = phase;
        lfoRising = rising;
    }

    // 3. Cosines of the moving centres (with q = 0 only if needed after all).
    const auto computeCosines = [&] {
        for (int32_t i = 0; i < frames; ++i)
            _mm_store_pd(frameCosine + 2 * i, _mm_cvtps_pd(corvane::exactCosine(_mm_load_pd(frameCentre + 2 * i))));
    };
    if (coefficientsMove && q.value != 0.0f) computeCosines();

    // 4. Delay and resonators.
    FeedbackDelay delay{delayLine, static_cast<int32_t>(writePos.value), delayTime * 1764, feedback};
    __m128d prev1 = _mm_set_pd(rightPrev1, leftPrev1);
    __m128d prev2 = _mm_set_pd(rightPrev2, leftPrev2);
    const __m128d b2s = _mm_set1_pd(b2);
    const CoefficientsFromCosine fromCosine(q);
    const int32_t last = frames - 1;
    bool resonatorsDone = false;
    __m128d fixedA0 = _mm_setzero_pd(), fixedA1 = _mm_setzero_pd();

    if (q.value == 0.0f) {
        // q = 0 makes a0 = 1 and a1 and b2 zeros, whatever the centres: each
        // output is its input, unless that is 0, where the signs of the
        // zeros decide; then the resonators run as usual. (Under
        // denormals-are-zero a subnormal input counts as 0 both in a0 x input
        // and in the comparison here.)
        delay.run(blockDry, frames);
        __m128 zeros = _mm_setzero_ps();
        int32_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            const __m128 out = _mm_load_ps(blockDry + i);
            zeros = _mm_or_ps(zeros, _mm_cmpeq_ps(out, _mm_setzero_ps()));
            _mm_store_ps(blockLeft + i, out);
            _mm_store_ps(blockRight + i, out);
        }
        for (; i < frames; ++i) {
            const __m128 out = _mm_load_ss(blockDry + i);
            zeros = _mm_or_ps(zeros, _mm_cmpeq_ss(out, _mm_setzero_ps()));
            _mm_store_ss(blockLeft + i, out);
            _mm_store_ss(blockRight + i, out);
        }
        if (_mm_movemask_ps(zeros) == 0) {
            prev2 = frames > 1 ? _mm_set_pd(blockRight[last - 1], blockLeft[last - 1]) : prev1;
            prev1 = _mm_set_pd(blockRight[last], blockLeft[last]);
            resonatorsDone = true;
        } else if (coefficientsMove) {
            computeCosines();
            runSerial<true, false>(delay, blockDry, blockLeft, blockRight, frames, frameCosine, fromCosine,
                                   fixedA0, fixedA1, b2s, prev1, prev2);
            resonatorsDone = true;
        }
    } else if (coefficientsMove) {
        runSerial<true, true>(delay, blockDry, blockLeft, blockRight, frames, frameCosine, fromCosine,
                              fixedA0, fixedA1, b2s, prev1, prev2);
        resonatorsDone = true;
    }
    if (!resonatorsDone) {
        const Resonator leftSide(centre - d * fixedPhase, q), rightSide(centre - (1 - fixedPhase) * d, q);
        fixedA0 = _mm_set_pd(rightSide.a0, leftSide.a0);
        fixedA1 = _mm_set_pd(rightSide.a1, leftSide.a1);
        if (q.value == 0.0f) {
            runSerial<false, false>(delay, blockDry, blockLeft, blockRight, frames, frameCosine, fromCosine,
                                    fixedA0, fixedA1, b2s, prev1, prev2);
        } else {
            runSerial<false, true>(delay, blockDry, blockLeft, blockRight, frames, frameCosine, fromCosine,
                                   fixedA0, fixedA1, b2s, prev1, prev2);
        }
    }

    writePos = delay.writeSlot;
    alignas(16) double state[2];
    _mm_store_pd(state, prev1);
    leftPrev1 = state[0];
    rightPrev1 = state[1];
    _mm_store_pd(state, prev2);
    leftPrev2 = state[0];
    rightPrev2 = state[1];
    inputLeft = blockDry[last];
    outputLeft = blockLeft[last];
    outputRight = blockRight[last];
    inputRight = finiteOrZero(right[last]);
}
