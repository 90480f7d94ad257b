#include "tessary.h"

#include "shell/triangle_lfo.h"

namespace {
const char* const kNames[Tessary::kNumParams] = {
    "  Mix  ",       "  Delay Time  ", "  Feedback  ",
    "  Step Size  ", "  LFO speed  ",  "  LFO depth  ",
};
}  // namespace

Tessary::Tessary(HostCallback host, int32_t uniqueId)
    : BlockProcessing(host, kNumParams, kNames, uniqueId),
      lfoPhase(0),
      lfoRising(true),
      delayLine{},
      readPos(0),
      writePos(0),
      chunkLag{},
      chunkHead{},
      chunkLeftSlot{},
      chunkRightSlot{} {}

void Tessary::tick() {
    const double delayTime = blockParams[kDelayTime];
    const double feedback = blockParams[kFeedback];
    const double stepSize = blockParams[kStepSize];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];

    // Loop length: 5 ms to 0.5 s.
    const Float32 L = stepSize > 0.01 ? Float32(stepSize * 22050) : Float32(220.5);

    // LFO: triangle, 8820 / speed samples per period.
    const Float32 step = lfoSpeed / 4410;
    advanceTriangle(lfoPhase, lfoRising, step);
    const Float32 m = lfoPhase * (lfoDepth * 44.1);

    // Left read head: moves 5 - 10 x Delay Time per sample; the LFO offset
    // accumulates into it. One wrap at most per sample.
    readPos = readPos - (delayTime * 10 - 5);
    const Float32 s = readPos;
    readPos = readPos - m;
    if (readPos < 0) readPos = L + readPos;
    else if (readPos > L) readPos = readPos - L;
    outputLeft = delayLine[delayIndex(readPos)];

    float& slot = delayLine[delayIndex(writePos)];
    slot = inputLeft.value;
    storeFinite(slot, outputLeft * feedback + slot);

    // Right read point: the head before the LFO offset, plus the offset;
    // read after the write.
    Float32 t = s + m;
    if (t < 0) t = t + L;
    else if (t > L) t = t - L;
    outputRight = delayLine[delayIndex(t)];

    advanceWritePos(writePos, L);
}

template class BlockProcessing<Tessary>;
