// Tessary's chunk rendering: the steps of `tick` for a whole chunk, reordered
// into passes. The read head does not depend on the signal, so only the delay
// line's reads and writes stay in frame order:
//   1. the LFO offset of every frame (the LFO phase is a recurrence);
//   2. the read head (a recurrence too);
//   3. the right read point and both slots, four frames at a time in SSE2;
//   4. reads and writes of the delay line in frame order.
// Every value is the one `tick` computes: the same double operations on the
// same operands, or a float operation where `tick` evaluates a single
// operation on two floats in double and rounds (double rounding cannot
// change a sum or difference of two floats then).
#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tessary.h"

namespace {
// How the read head moves before the LFO offset: not at all (Delay Time
// 0.5), by a step that is a float, or by one that is not.
enum HeadStepKind { kStill, kFloatStep, kDoubleStep };
}  // namespace

// readPos - headStep, then - m, then one wrap by the loop length; the head
// before the offset goes to chunkHead, after the wrap to chunkRead. A head
// step of 0 leaves the position as it is (also -0), and so does an offset of
// +0 (LFO depth 0).
template <int headStepKind, bool lfoOffset>
void Tessary::moveReadHead(int32_t frames, float loop, float floatStep, double headStep) {
    float r = readPos.value;
    for (int32_t i = 0; i < frames; ++i) {
        float h = r;
        if constexpr (headStepKind == kFloatStep) h = r - floatStep;
        if constexpr (headStepKind == kDoubleStep) h = static_cast<float>(r - headStep);
        chunkHead[i] = h;
        r = lfoOffset ? h - chunkLag[i] : h;
        if (r < 0.0f) r = loop + r;
        else if (r > loop) r = r - loop;
        chunkRead[i] = r;
    }
    readPos = r;
}

void Tessary::renderBlock(const float* right, int32_t frames) {
    if (frames <= 0) return;
    const double delayTime = blockParams[kDelayTime];
    const double feedback = blockParams[kFeedback];
    const double stepSize = blockParams[kStepSize];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];

    const Float32 L = stepSize > 0.01 ? Float32(stepSize * 22050) : Float32(220.5);
    const Float32 step = lfoSpeed / 4410;
    const double depth = lfoDepth * 44.1;
    const double headStep = delayTime * 10 - 5;  // unrounded, as in `tick`
    const float loop = L.value;

    // Pass 1. The phase stays in [0, 1] and is never -0, so a step of 0
    // leaves it and the direction as they are: the offset is constant.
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

    // Pass 2. readPos - headStep is a float difference when the step is a
    // float; otherwise it is taken in double and rounded, as `tick` does.
    // With LFO depth 0 every offset is +0.
    const float floatStep = static_cast<float>(headStep);
    const bool offset = depth != 0;
    if (headStep == 0) {
        if (offset) moveReadHead<kStill, true>(frames, loop, floatStep, headStep);
        else moveReadHead<kStill, false>(frames, loop, floatStep, headStep);
    } else if (floatStep == headStep) {
        if (offset) moveReadHead<kFloatStep, true>(frames, loop, floatStep, headStep);
        else moveReadHead<kFloatStep, false>(frames, loop, floatStep, headStep);
    } else {
        if (offset) moveReadHead<kDoubleStep, true>(frames, loop, floatStep, headStep);
        else moveReadHead<kDoubleStep, false>(frames, loop, floatStep, headStep);
    }

    // Pass 3. Right read point t = head + m, wrapped once like the head.
    // Positions are never negative after the wrap and stay below 22,150
    // for parameters in [0, 1], so truncation is the slot with no clamp.
    // Frames past the chunk's end (up to the next multiple of four) compute
    // slots nobody reads.
    const __m128 zero = _mm_setzero_ps();
    const __m128 loopV = _mm_set1_ps(loop);
    for (int32_t i = 0; i < frames; i += 4) {
        const __m128 t = _mm_add_ps(_mm_loadu_ps(chunkHead + i), _mm_loadu_ps(chunkLag + i));
        const __m128 below = _mm_and_ps(_mm_cmplt_ps(t, zero), loopV);
        const __m128 above = _mm_and_ps(_mm_cmpgt_ps(t, loopV), loopV);
        const __m128 wrapped = _mm_sub_ps(_mm_add_ps(t, below), above);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunkRightSlot + i), _mm_cvttps_epi32(wrapped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunkLeftSlot + i),
                         _mm_cvttps_epi32(_mm_loadu_ps(chunkRead + i)));
    }

    // Pass 4. The left head is read before the frame's sample is written,
    // the right point after. The written value is outputLeft x Feedback +
    // input, put to 0 if it is not finite. With Feedback 0 and an input of
    // at least the smallest normal float that is the input itself (the line
    // holds only finite values), so the value does not wait for the read;
    // zeros and subnormals take the full sum, whose sign depends on the read
    // value.
    float* const line = delayLine;
    float outL = 0.0f, outR = 0.0f;
    auto feedbackSum = [feedback](float read, float input) {
        const float sum = static_cast<float>(read * feedback + input);
        return std::isfinite(sum) ? sum : 0.0f;
    };
    // The write position is a whole number; it goes back to 0 once it
    // passes L, that is after slot lastWrite = floor(L) (at once if a
    // shorter loop left it beyond). Runs of frames write consecutive slots.
    const int32_t lastWrite = static_cast<int32_t>(loop);
    int32_t w = static_cast<int32_t>(writePos.value);
    for (int32_t i = 0; i < frames;) {
        const int32_t end = std::min(frames, i + std::max(lastWrite - w, 0) + 1);
        float* const write = line + w;
        if (feedback == 0) {
            for (int32_t k = 0; i + k < end; ++k) {
                outL = line[chunkLeftSlot[i + k]];
                const float input = blockDry[i + k];
                write[k] = std::fabs(input) >= FLT_MIN ? input : feedbackSum(outL, input);
                outR = line[chunkRightSlot[i + k]];
                blockLeft[i + k] = outL;
                blockRight[i + k] = outR;
            }
        } else {
            for (int32_t k = 0; i + k < end; ++k) {
                outL = line[chunkLeftSlot[i + k]];
                write[k] = feedbackSum(outL, blockDry[i + k]);
                outR = line[chunkRightSlot[i + k]];
                blockLeft[i + k] = outL;
                blockRight[i + k] = outR;
            }
        }
        w += end - i - 1;
        w = w >= lastWrite ? 0 : w + 1;
        i = end;
    }
    writePos = w;

    inputLeft = blockDry[frames - 1];
    inputRight = finiteOrZero(right[frames - 1]);
    outputLeft = outL;
    outputRight = outR;
}
