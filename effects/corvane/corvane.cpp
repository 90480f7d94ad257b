#include "corvane.h"

#include <cmath>

#include "resonator.h"
#include "shell/triangle_lfo.h"

namespace {
using corvane::Resonator;

const char* const kNames[Corvane::kNumParams] = {
    "  Mix  ",      "  Distortion  ", "  Delay Time  ", "  Feedback  ",
    "  Band Freq  ", "  Band Res  ",  "  LFO Speed  ",  "  LFO Depth  ",
};
}  // namespace

Corvane::Corvane(HostCallback host, int32_t uniqueId)
    : BlockProcessing(host, kNumParams, kNames, uniqueId),
      lfoPhase(0),
      lfoRising(true),
      delayLine{},
      writePos(0),
      leftPrev1(0), leftPrev2(0),
      rightPrev1(0), rightPrev2(0) {}

void Corvane::tick() {
    const double distortion = blockParams[kDistortion];
    const double delayTime = blockParams[kDelayTime];
    const double feedback = blockParams[kFeedback];
    const double bandFreq = blockParams[kBandFreq];
    const double bandRes = blockParams[kBandRes];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];

    // LFO: triangle, 4410 / speed samples per period.
    const Float32 step = lfoSpeed / 2205;
    advanceTriangle(lfoPhase, lfoRising, step);

    const Float32 d = lfoDepth;
    Float32 q = bandRes;
    if (q > 0.9) q = 0.9f;

    // Waveshaper. n is the integer part of the sample, sign kept, taken as a
    // floating value so that any sample size is safe.
    if (distortion > 0) {
        const Float32 k = distortion * 20;
        const Float32 x = inputLeft;
        const Float32 n = std::trunc(double(x));
        inputLeft = (n + k) * x / (x * x + (k - 1) * n + 1);
        if (inputLeft > 1) inputLeft = 1;
        else if (!(inputLeft >= -1)) inputLeft = -1;  // NaN included
    }

    // Delay: write first, then read the tap into inputLeft, then feed back.
    Float32 p = writePos - delayTime * 1764;
    if (p < 0) p = p + 44100;
    float& slot = delayLine[delayIndex(writePos)];
    slot = inputLeft.value;
    inputLeft = delayLine[delayIndex(p)];
    storeFinite(slot, inputLeft * feedback + slot);
    advanceWritePos(writePos, 44100);

    // Band-passes on the delayed sample, centres swept in opposite directions.
    Float32 fcLeft = bandFreq / 2;
    fcLeft = fcLeft - d * lfoPhase;
    outputLeft = Resonator(fcLeft, q).run(inputLeft, leftPrev1, leftPrev2);

    Float32 fcRight = bandFreq / 2;
    fcRight = fcRight - (1 - lfoPhase) * d;
    outputRight = Resonator(fcRight, q).run(inputLeft, rightPrev1, rightPrev2);
}

template class BlockProcessing<Corvane>;
