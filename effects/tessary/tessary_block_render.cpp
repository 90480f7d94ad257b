// Tessary's chunk rendering: the steps of `tick` for a whole chunk, reordered
// into passes. The read head does not depend on the signal, so only the delay
// line's reads and writes stay in frame order:
//   1. the LFO offset of every frame (runs of even LFO steps in closed form);
//   2. the read head (a recurrence) and its slot;
//   3. the right read point's slot, four frames at a time in SSE2 (with LFO
//      depth 0 it is the left one);
//   4. reads and writes of the delay line: in frame order, or, when no read
//      meets a slot written in the same chunk, all reads, then all writes
//      four at a time.
// Every value is the one `tick` computes: the same double operations on the
// same operands, or a float operation where `tick` evaluates a single
// operation on two floats in double and rounds (double rounding cannot
// change a sum or difference of two floats then).
#include "shell/sse2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "shell/delay_chunk_steps.h"
#include "tessary.h"

using namespace delay_chunk;

namespace {

// How the read head moves before the LFO offset: not at all (Delay Time
// 0.5), by a step that is a float, or by one that is not.
enum HeadStepKind { kStill, kFloatStep, kDoubleStep };

// Whether any of `frames` slots lies in [first, first + count).
bool anySlotIn(const int32_t* slots, int32_t frames, int32_t first, int32_t count) {
    // Unsigned slot - first < count, with signed compares on biased values.
    const __m128i bias = _mm_set1_epi32(INT32_MIN);
    const __m128i firstV = _mm_set1_epi32(first);
    const __m128i limit = _mm_set1_epi32(count + INT32_MIN);
    __m128i hits = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i slot = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + i));
        const __m128i offset = _mm_add_epi32(_mm_sub_epi32(slot, firstV), bias);
        hits = _mm_or_si128(hits, _mm_cmplt_epi32(offset, limit));
    }
    bool hit = _mm_movemask_epi8(hits) != 0;
    for (; i < frames; ++i)
        hit |= static_cast<uint32_t>(slots[i] - first) < static_cast<uint32_t>(count);
    return hit;
}

}  // namespace

// readPos - headStep, then - m, then one wrap by the loop length; the head
// before the offset goes to chunkHead, the slot after the wrap to
// chunkLeftSlot (positions are never negative after the wrap and stay below
// 22,150 for parameters in [0, 1], so truncation is the slot with no clamp).
// A head step of 0 leaves the position as it is (also -0). With LFO depth 0
// the offset is a zero and is not subtracted: that changes no slot, at most
// the sign of a zero position (only if the phase itself has become -0, which
// takes a step near the smallest normal float).
template <int headStepKind, bool lfoOffset>
void Tessary::moveReadHead(int32_t frames, float loop, float floatStep, double headStep) {
    float r = readPos.value;
#pragma GCC unroll 2
    for (int32_t i = 0; i < frames; ++i) {
        float h = r;
        if constexpr (headStepKind == kFloatStep) h = r - floatStep;
        if constexpr (headStepKind == kDoubleStep) h = static_cast<float>(r - headStep);
        if constexpr (lfoOffset) {
            chunkHead[i] = h;
            r = h - chunkLag[i];
        } else {
            r = h;
        }
        if (r < 0.0f) r = loop + r;
        else if (r > loop) r = r - loop;
        chunkLeftSlot[i] = static_cast<int32_t>(r);
    }
    readPos = r;
}

template <bool lfoOffset>
void Tessary::moveReadHeadBy(int32_t frames, float loop, double headStep) {
    // readPos - headStep is a float difference when the step is a float;
    // otherwise it is taken in double and rounded, as `tick` does.
    const float floatStep = static_cast<float>(headStep);
    if (headStep == 0)
        moveReadHead<kStill, lfoOffset>(frames, loop, floatStep, headStep);
    else if (floatStep == headStep)
        moveReadHead<kFloatStep, lfoOffset>(frames, loop, floatStep, headStep);
    else
        moveReadHead<kDoubleStep, lfoOffset>(frames, loop, floatStep, headStep);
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

    // Pass 1. A step of 0 leaves the phase and the direction as they are (a
    // rising phase is never -0, and x - 0 is x): the offset is constant.
    float phase = lfoPhase.value;
    bool rising = lfoRising;
    const float s = step.value;
    const bool offset = depth != 0;
    if (s != 0.0f) {
        triangleOffsets(phase, rising, s, depth, offset ? chunkLag : nullptr, frames);
        lfoPhase = phase;
        lfoRising = rising;
    } else if (offset) {
        const float m = static_cast<float>(phase * depth);
        for (int32_t i = 0; i < frames; ++i) chunkLag[i] = m;
    }

    // Passes 2 and 3. The right read point t = head + m, wrapped once like
    // the head; without an offset it is the left head itself.
    const int32_t* rightSlots = chunkLeftSlot;
    if (offset) {
        moveReadHeadBy<true>(frames, loop, headStep);
        const __m128 zero = _mm_setzero_ps();
        const __m128 loopV = _mm_set1_ps(loop);
        for (int32_t i = 0; i < frames; i += 4) {
            const __m128 t = _mm_add_ps(_mm_loadu_ps(chunkHead + i), _mm_loadu_ps(chunkLag + i));
            const __m128 below = _mm_and_ps(_mm_cmplt_ps(t, zero), loopV);
            const __m128 above = _mm_and_ps(_mm_cmpgt_ps(t, loopV), loopV);
            const __m128 wrapped = _mm_sub_ps(_mm_add_ps(t, below), above);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chunkRightSlot + i),
                             _mm_cvttps_epi32(wrapped));
        }
        rightSlots = chunkRightSlot;
    } else {
        moveReadHeadBy<false>(frames, loop, headStep);
    }

    // Pass 4. The write position is a whole number; it goes back to 0 once
    // it passes L, that is after slot lastWrite = floor(L) (at once if a
    // shorter loop left it beyond).
    const int32_t lastWrite = static_cast<int32_t>(loop);
    const int32_t firstWrite = static_cast<int32_t>(writePos.value);
    float* const line = delayLine;
    if (firstWrite + frames - 1 <= lastWrite &&
        !anySlotIn(chunkLeftSlot, frames, firstWrite, frames) &&
        (!offset || !anySlotIn(rightSlots, frames, firstWrite, frames))) {
        // No read meets a slot written in this chunk: reads first.
#pragma GCC unroll 4
        for (int32_t i = 0; i < frames; ++i) {
            blockLeft[i] = line[chunkLeftSlot[i]];
            blockRight[i] = line[rightSlots[i]];
        }
        writeFeedbackSums(line + firstWrite, blockLeft, blockDry, frames, feedback);
        const int32_t last = firstWrite + frames - 1;
        writePos = last >= lastWrite ? 0 : last + 1;
    } else {
        writePos = readAndWrite(feedback, rightSlots, firstWrite, lastWrite, frames);
    }

    inputLeft = blockDry[frames - 1];
    inputRight = finiteOrZero(right[frames - 1]);
    outputLeft = blockLeft[frames - 1];
    outputRight = blockRight[frames - 1];
}

// The left head is read before the frame's sample is written, the right
// point after. The written value is outputLeft x Feedback + input, put to 0
// if it is not finite. With Feedback 0 and an input of at least the smallest
// normal float that is the input itself (the line holds only finite values),
// so the value does not wait for the read; zeros and subnormals take the
// full sum, whose sign depends on the read value. Runs of frames write
// consecutive slots. Returns the write position after the chunk.
int32_t Tessary::readAndWrite(double feedback, const int32_t* rightSlots, int32_t firstWrite,
                              int32_t lastWrite, int32_t frames) {
    float* const line = delayLine;
    const bool inputsNormal = feedback == 0 && allNormal(blockDry, frames);
    int32_t w = firstWrite;
    for (int32_t i = 0; i < frames;) {
        const int32_t start = i, end = std::min(frames, i + std::max(lastWrite - w, 0) + 1);
        float* const write = line + w;
        if (inputsNormal) {
#pragma GCC unroll 2
            for (; i < end; ++i) {
                blockLeft[i] = line[chunkLeftSlot[i]];
                write[i - start] = blockDry[i];
                blockRight[i] = line[rightSlots[i]];
            }
        } else if (feedback == 0) {
            for (; i < end; ++i) {
                const float outL = line[chunkLeftSlot[i]];
                const float input = blockDry[i];
                write[i - start] =
                    std::fabs(input) >= FLT_MIN ? input : feedbackSum(outL, input, feedback);
                blockLeft[i] = outL;
                blockRight[i] = line[rightSlots[i]];
            }
        } else {
            for (; i < end; ++i) {
                const float outL = line[chunkLeftSlot[i]];
                write[i - start] = feedbackSum(outL, blockDry[i], feedback);
                blockLeft[i] = outL;
                blockRight[i] = line[rightSlots[i]];
            }
        }
        const int32_t last = w + (end - start) - 1;
        w = last >= lastWrite ? 0 : last + 1;
    }
    return w;
}
