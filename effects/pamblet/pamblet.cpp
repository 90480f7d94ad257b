#include "pamblet.h"

#include "shell/triangle_lfo.h"

namespace {
const char* const kNames[Pamblet::kNumParams] = {
    "  Mix  ", "  Delay Time  ", "  Feedback  ", "  LFO speed  ", "  LFO depth  ",
};
}  // namespace

Pamblet::Pamblet(HostCallback host, int32_t uniqueId)
    : BlockProcessing(host, kNumParams, kNames, uniqueId),
      lfoPhase(0),
      lfoRising(true),
      delayLine{},
      writePos(0),
      chunkLag{},
      chunkLeftSlot{},
      chunkRightSlot{} {}

void Pamblet::tick() {
    const double delayTime = blockParams[kDelayTime];
    const double feedback = blockParams[kFeedback];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];

    // LFO: triangle, 8820 / speed samples per period; it lengthens both lags.
    const Float32 step = lfoSpeed / 4410;
    advanceTriangle(lfoPhase, lfoRising, step);
    const Float32 m = lfoPhase * (lfoDepth * 44.1);

    // Delay time 0 means the shortest lag, not none.
    Float32 d = delayTime;
    if (d == 0) d = 0.001f;

    // Both taps are read before the current sample is written.
    Float32 p1 = writePos - d * 1764 - m;
    if (p1 < 0) p1 = p1 + 44100;
    outputLeft = delayLine[delayIndex(p1)];
    Float32 p2 = writePos - d * 0.5 * 1764.0 - m;
    if (p2 < 0) p2 = p2 + 44100;
    outputRight = delayLine[delayIndex(p2)];

    float& slot = delayLine[delayIndex(writePos)];
    slot = inputLeft.value;
    storeFinite(slot, outputLeft * feedback + slot);
    advanceWritePos(writePos, 44100);
}

template class BlockProcessing<Pamblet>;
