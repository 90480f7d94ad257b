// Pamblet's chunk rendering: the steps of `tick` for a whole chunk, reordered
// into passes so that only the delay line's reads and writes stay serial.
//   1. the LFO lag of every frame (the LFO phase is a recurrence);
//   2. the two taps' slots, four frames at a time in SSE2;
//   3. reads and writes of the delay line in frame order.
// Every value is the one `tick` computes: the same double operations on the
// same operands, or a float operation where `tick` evaluates a single
// operation on two floats in double and rounds (double rounding cannot
// change a sum, difference or product of two floats then).
#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "pamblet.h"

void Pamblet::renderBlock(const float* right, int32_t frames) {
    if (frames <= 0) return;
    const double delayTime = blockParams[kDelayTime];
    const double feedback = blockParams[kFeedback];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];

    const Float32 step = lfoSpeed / 4410;
    const double depth = lfoDepth * 44.1;
    Float32 d = delayTime;
    if (d == 0) d = 0.001f;
    // Both products are exact doubles, as in `tick`; they stay unrounded.
    const double leftLag = d * 1764;
    const double rightLag = d * 0.5 * 1764.0;

    // Pass 1. The phase stays in [0, 1] and is never -0, so a step of 0
    // leaves it and the direction as they are: the lag is constant.
    float phase = lfoPhase.value;
    bool rising = lfoRising;
    const float s = step.value;
    if (s == 0.0f) {
        const float m = static_cast<float>(phase * depth);
        for (int32_t i = 0; i < frames; ++i) chunkLag[i] = m;
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            if (rising) {
                phase = phase + s;
                if (phase > 1.0f) {
                    rising = false;
                    phase = phase - 1.0f;
                    phase = 1.0f - phase;
                }
            } else {
                phase = phase - s;
                if (phase < 0.0f) {
                    rising = true;
                    phase = -phase;
                }
            }
            chunkLag[i] = static_cast<float>(phase * depth);
        }
        lfoPhase = phase;
        lfoRising = rising;
    }
    // The write position is a whole number from 0 to 44,100.
    const int32_t firstWrite = static_cast<int32_t>(writePos.value);

    // Pass 2. p = writePos - lag - m in double, rounded to float; below 0 it
    // gets 44100 added (a float sum). For parameters in [0, 1] p lies in
    // [-1808.1, 44100] before and in [0, 44100] after, so truncation is the
    // slot with no clamp. Frames past the chunk's end (up to the next
    // multiple of four) compute slots nobody reads.
    const __m128d leftLagV = _mm_set1_pd(leftLag);
    const __m128d rightLagV = _mm_set1_pd(rightLag);
    const __m128 zero = _mm_setzero_ps();
    const __m128 span = _mm_set1_ps(44100.0f);
    auto slots = [&](__m128d lag, __m128d wLo, __m128d wHi, __m128d mLo, __m128d mHi) {
        const __m128d pLo = _mm_sub_pd(_mm_sub_pd(wLo, lag), mLo);
        const __m128d pHi = _mm_sub_pd(_mm_sub_pd(wHi, lag), mHi);
        __m128 p = _mm_movelh_ps(_mm_cvtpd_ps(pLo), _mm_cvtpd_ps(pHi));
        p = _mm_add_ps(p, _mm_and_ps(_mm_cmplt_ps(p, zero), span));
        return _mm_cvttps_epi32(p);
    };
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    const __m128i lastWrite = _mm_set1_epi32(44100);
    const __m128i writeCycle = _mm_set1_epi32(44101);
    for (int32_t i = 0, w = firstWrite; i < frames; i += 4) {
        __m128i wv = _mm_add_epi32(_mm_set1_epi32(w), lanes);
        wv = _mm_sub_epi32(wv, _mm_and_si128(_mm_cmpgt_epi32(wv, lastWrite), writeCycle));
        w = w + 4 > 44100 ? w + 4 - 44101 : w + 4;
        const __m128d wLo = _mm_cvtepi32_pd(wv);
        const __m128d wHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(wv, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128 mv = _mm_loadu_ps(chunkLag + i);
        const __m128d mLo = _mm_cvtps_pd(mv);
        const __m128d mHi = _mm_cvtps_pd(_mm_movehl_ps(mv, mv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunkLeftSlot + i),
                         slots(leftLagV, wLo, wHi, mLo, mHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunkRightSlot + i),
                         slots(rightLagV, wLo, wHi, mLo, mHi));
    }

    // Pass 3. Both taps are read before the frame's sample is written. The
    // written value is outputLeft x Feedback + input, put to 0 if it is not
    // finite. With Feedback 0 and an input of at least the smallest normal
    // float that is the input itself (the line holds only finite values), so
    // the value does not wait for the read; zeros and subnormals take the
    // full sum, whose sign depends on the read value.
    float* const line = delayLine;
    float outL = 0.0f, outR = 0.0f;
    auto feedbackSum = [feedback](float read, float input) {
        const float sum = static_cast<float>(read * feedback + input);
        return std::isfinite(sum) ? sum : 0.0f;
    };
    // Runs of frames that write consecutive slots, up to slot 44,100.
    int32_t w = firstWrite;
    for (int32_t i = 0; i < frames;) {
        const int32_t end = std::min(frames, i + 44101 - w);
        float* const write = line + w;
        if (feedback == 0) {
            for (int32_t k = 0; i + k < end; ++k) {
                outL = line[chunkLeftSlot[i + k]];
                outR = line[chunkRightSlot[i + k]];
                const float input = blockDry[i + k];
                write[k] = std::fabs(input) >= FLT_MIN ? input : feedbackSum(outL, input);
                blockLeft[i + k] = outL;
                blockRight[i + k] = outR;
            }
        } else {
            for (int32_t k = 0; i + k < end; ++k) {
                outL = line[chunkLeftSlot[i + k]];
                outR = line[chunkRightSlot[i + k]];
                write[k] = feedbackSum(outL, blockDry[i + k]);
                blockLeft[i + k] = outL;
                blockRight[i + k] = outR;
            }
        }
        w += end - i;
        if (w > 44100) w = 0;
        i = end;
    }
    writePos = w;

    inputLeft = blockDry[frames - 1];
    inputRight = finiteOrZero(right[frames - 1]);
    outputLeft = outL;
    outputRight = outR;
}
