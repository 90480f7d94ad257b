// Pamblet's chunk rendering: the steps of `tick` for a whole chunk, reordered
// into passes so that only the delay line's reads and writes stay serial.
//   1. the LFO lag of every frame (runs of even LFO steps in closed form);
//   2. the two taps' slots, four frames at a time in SSE2, or, with a
//      constant lag, the first slots of runs that move one slot per frame;
//   3. reads and writes of the delay line: in frame order, or, when no tap
//      can read a slot written in the same chunk, all reads, then all writes
//      four at a time; with Feedback 0, constant lags and no zero or
//      subnormal input, plain copies.
// Every value is the one `tick` computes: the same double operations on the
// same operands, or a float operation where `tick` evaluates a single
// operation on two floats in double and rounds (double rounding cannot
// change a sum, difference or product of two floats then).
#include "shell/sse2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "pamblet.h"
#include "shell/delay_chunk_steps.h"

using namespace delay_chunk;

namespace {

constexpr int32_t kLastWrite = 44100;  // the write position runs from 0 to 44,100
constexpr int32_t kWriteCycle = kLastWrite + 1;

// A tap's position before and after the wrap, as `tick` computes it.
struct TapPosition {
    double behindWrite;  // writePos - lag
    double withLfo;      // minus m
    float position;      // rounded
    float wrapped;       // plus 44100 if below 0
};

TapPosition tapPosition(int32_t writePos, double lag, float m) {
    TapPosition t;
    t.behindWrite = writePos - lag;
    t.withLfo = t.behindWrite - m;
    t.position = static_cast<float>(t.withLfo);
    t.wrapped = t.position < 0.0f ? t.position + 44100.0f : t.position;
    return t;
}

// With a constant m, whether a tap's slot moves on by exactly one slot per
// frame from write position `first` to `last` (no write wrap between): true
// when every step of its position stays strictly inside one binade at both
// ends, and so in between. Gives the first slot.
bool tapMovesSlotBySlot(int32_t first, int32_t last, double lag, float m, int32_t& firstSlot) {
    const TapPosition a = tapPosition(first, lag, m), b = tapPosition(last, lag, m);
    const bool wrapsA = a.position < 0.0f, wrapsB = b.position < 0.0f;
    if (!sameOpenBinade(a.behindWrite, b.behindWrite) || !sameOpenBinade(a.withLfo, b.withLfo) ||
        !sameOpenBinade(a.position, b.position) || wrapsA != wrapsB ||
        (wrapsA && !sameOpenBinade(a.wrapped, b.wrapped)))
        return false;
    firstSlot = static_cast<int32_t>(a.wrapped);
    return true;
}

// Both taps' slots for `frames` frames from write position `firstWrite`:
// p = writePos - lag - m in double, rounded to float; below 0 it gets 44100
// added (a float sum). For parameters in [0, 1] p lies in [-1808.1, 44100]
// before and in [0, 44100] after, so truncation is the slot with no clamp.
// `lags` holds m per frame, or is null for a constant m. Frames past the
// end (up to the next multiple of four) get slots nobody reads.
void tapSlots(int32_t firstWrite, double leftLag, double rightLag, const float* lags, float m,
              int32_t frames, int32_t* leftSlots, int32_t* rightSlots) {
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
    const __m128i lastWriteV = _mm_set1_epi32(kLastWrite);
    const __m128i writeCycleV = _mm_set1_epi32(kWriteCycle);
    const __m128 constantLag = _mm_set1_ps(m);
    for (int32_t i = 0, w = firstWrite; i < frames; i += 4) {
        __m128i wv = _mm_add_epi32(_mm_set1_epi32(w), lanes);
        wv = _mm_sub_epi32(wv, _mm_and_si128(_mm_cmpgt_epi32(wv, lastWriteV), writeCycleV));
        w = w + 4 > kLastWrite ? w + 4 - kWriteCycle : w + 4;
        const __m128d wLo = _mm_cvtepi32_pd(wv);
        const __m128d wHi = _mm_cvtepi32_pd(_mm_shuffle_epi32(wv, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128 mv = lags ? _mm_loadu_ps(lags + i) : constantLag;
        const __m128d mLo = _mm_cvtps_pd(mv);
        const __m128d mHi = _mm_cvtps_pd(_mm_movehl_ps(mv, mv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(leftSlots + i),
                         slots(leftLagV, wLo, wHi, mLo, mHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rightSlots + i),
                         slots(rightLagV, wLo, wHi, mLo, mHi));
    }
}

// Feedback 0 and only normal inputs: every frame writes its input. A tap
// that reads, `age` frames after it was written, a slot written in this
// chunk reads that input; the others read the line as it was before the
// chunk (age 0 is the slot about to be written: its old value).
void readTapByCopying(const float* line, int32_t firstSlot, int32_t firstWrite,
                      const float* inputs, float* out, int32_t frames) {
    int32_t age = firstWrite - firstSlot;
    if (age < 0) age += kWriteCycle;
    if (age == 0) age = kWriteCycle;
    const int32_t old = std::min(age, frames);
    std::memcpy(out, line + firstSlot, sizeof(float) * old);
    if (old < frames) std::memcpy(out + old, inputs, sizeof(float) * (frames - old));
}

}  // namespace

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

    // Pass 1. A step of 0 leaves the phase and the direction as they are (a
    // rising phase is never -0, and x - 0 is x): the lag is constant. With
    // depth 0 every lag is a zero, and a zero of either sign gives the same
    // tap positions (writePos - lag is never -0).
    float phase = lfoPhase.value;
    bool rising = lfoRising;
    const float s = step.value;
    const bool lagMoves = s != 0.0f && depth != 0;
    if (s != 0.0f) {
        triangleOffsets(phase, rising, s, depth, lagMoves ? chunkLag : nullptr, frames);
        lfoPhase = phase;
        lfoRising = rising;
    }
    const float m = lagMoves ? 0.0f : static_cast<float>(phase * depth);

    // Pass 2.
    const int32_t firstWrite = static_cast<int32_t>(writePos.value);
    const int32_t lastWrite = firstWrite + frames - 1;  // past 44,100 if the chunk wraps
    int32_t firstLeft = 0, firstRight = 0;
    const bool slotBySlot = !lagMoves && lastWrite <= kLastWrite &&
                            tapMovesSlotBySlot(firstWrite, lastWrite, leftLag, m, firstLeft) &&
                            tapMovesSlotBySlot(firstWrite, lastWrite, rightLag, m, firstRight);
    float* const line = delayLine;
    if (slotBySlot && feedback == 0 && allNormal(blockDry, frames)) {
        readTapByCopying(line, firstLeft, firstWrite, blockDry, blockLeft, frames);
        readTapByCopying(line, firstRight, firstWrite, blockDry, blockRight, frames);
        std::memcpy(line + firstWrite, blockDry, sizeof(float) * frames);
    } else {
        if (slotBySlot) {
            for (int32_t i = 0; i < frames; ++i) {
                chunkLeftSlot[i] = firstLeft + i;
                chunkRightSlot[i] = firstRight + i;
            }
        } else {
            tapSlots(firstWrite, leftLag, rightLag, lagMoves ? chunkLag : nullptr, m, frames,
                     chunkLeftSlot, chunkRightSlot);
        }
        readAndWrite(feedback, rightLag > kChunk + 1, firstWrite, frames);
    }
    writePos = lastWrite % kWriteCycle == kLastWrite ? 0 : lastWrite % kWriteCycle + 1;

    inputLeft = blockDry[frames - 1];
    inputRight = finiteOrZero(right[frames - 1]);
    outputLeft = blockLeft[frames - 1];
    outputRight = blockRight[frames - 1];
}

// Pass 3. Both taps are read before the frame's sample is written.
void Pamblet::readAndWrite(double feedback, bool longLags, int32_t firstWrite, int32_t frames) {
    float* const line = delayLine;
    int32_t w = firstWrite;
    if (longLags) {
        // A tap's slot was written at least lag - 1 frames earlier (its
        // position is writePos - lag - m, m >= 0, rounded by less than a
        // slot, and truncated; a wrapped one lies 44,101 frames back less
        // 44,100). With both lags beyond a chunk no tap reads a slot
        // written in the chunk: all reads can come first.
#pragma GCC unroll 4
        for (int32_t i = 0; i < frames; ++i) {
            blockLeft[i] = line[chunkLeftSlot[i]];
            blockRight[i] = line[chunkRightSlot[i]];
        }
        for (int32_t i = 0; i < frames;) {
            const int32_t run = std::min(frames - i, kWriteCycle - w);
            writeFeedbackSums(line + w, blockLeft + i, blockDry + i, run, feedback);
            w = w + run > kLastWrite ? 0 : w + run;
            i += run;
        }
        return;
    }
    // Runs of frames that write consecutive slots, up to slot 44,100. With
    // Feedback 0 and an input of at least the smallest normal float the
    // written value is the input itself (the line holds only finite values),
    // so it does not wait for the read; zeros and subnormals take the full
    // sum, whose sign depends on the read value.
    for (int32_t i = 0; i < frames;) {
        const int32_t start = i, end = std::min(frames, i + kWriteCycle - w);
        float* const write = line + w;
        if (feedback == 0) {
            for (; i < end; ++i) {
                const float outL = line[chunkLeftSlot[i]];
                blockRight[i] = line[chunkRightSlot[i]];
                const float input = blockDry[i];
                write[i - start] =
                    std::fabs(input) >= FLT_MIN ? input : feedbackSum(outL, input, feedback);
                blockLeft[i] = outL;
            }
        } else {
            for (; i < end; ++i) {
                const float outL = line[chunkLeftSlot[i]];
                blockRight[i] = line[chunkRightSlot[i]];
                write[i - start] = feedbackSum(outL, blockDry[i], feedback);
                blockLeft[i] = outL;
            }
        }
        w = w + (end - start) > kLastWrite ? 0 : w + (end - start);
    }
}
