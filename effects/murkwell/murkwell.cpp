#include "murkwell.h"

#include <cmath>

#include "shell/triangle_lfo.h"

namespace {
const char* const kNames[Murkwell::kNumParams] = {
    "  Mix  ",      "  LP Freq  ",   "  LP Res  ",    "  E Attack  ",  "  E Release  ",
    "  E Amount  ", "  LFO Speed  ", "  LFO Depth  ", "  Delay Time  ", "  FeedBack  ",
};
}  // namespace

Murkwell::Murkwell(HostCallback host, int32_t uniqueId)
    : BlockProcessing(host, kNumParams, kNames, uniqueId),
      lfoPhase(0),
      lfoRising(true),
      delayLine{},
      writePos(0),
      resonance(0),
      cutoff(0),
      stageOut1(0), stageOut2(0), stageOut3(0), stageOut4(0),
      stageIn1(0), stageIn2(0), stageIn3(0), stageIn4(0),
      envelope(0) {}

void Murkwell::tick() {
    const double lpFreq = blockParams[kLpFreq];
    const double lpRes = blockParams[kLpRes];
    const double attack = blockParams[kEnvAttack];
    const double release = blockParams[kEnvRelease];
    const double amount = blockParams[kEnvAmount];
    const double lfoSpeed = blockParams[kLfoSpeed];
    const double lfoDepth = blockParams[kLfoDepth];
    const double delayTime = blockParams[kDelayTime];
    const double feedBack = blockParams[kFeedBack];

    // Envelope coefficients; a time of 0 gives exp(-inf) = 0.
    const Float32 a = envelopeCoefficient(attack);
    const Float32 r = envelopeCoefficient(release);

    // LFO: triangle, 882 / speed samples per period.
    const Float32 step = lfoSpeed / 441.0;
    advanceTriangle(lfoPhase, lfoRising, step);
    const Float32 o = (lfoPhase - 0.5) * lfoDepth;

    // Envelope follower on the rectified input.
    const Float32 v = std::fabs(double(inputLeft));
    const Float32 coefficient = envelope < v ? a : r;
    envelope = coefficient * envelope;
    envelope = (1 - coefficient) * v + envelope;
    if (envelope > 1) envelope = 1;
    else if (envelope < -1) envelope = -1;

    // Cutoff: base, LFO sweep, envelope, held in [0.1, 1].
    cutoff = lpFreq;
    cutoff = cutoff - o;
    cutoff = envelope * amount + cutoff;
    if (cutoff > 1) cutoff = 1;
    else if (cutoff < 0.1) cutoff = 0.1f;

    resonance = lpRes * 4;
    if (resonance > 4) resonance = 4;

    // Four one-pole stages with resonance feedback from the last one.
    const double f = cutoff * 1.16;
    const double fb = resonance * (1 - 0.15 * f * f);
    Float32 x = inputLeft - stageOut4 * fb;
    x = x * (0.35013 * f * f * f * f);
    stageOut1 = x + 0.3 * stageIn1 + (1 - f) * stageOut1;
    stageIn1 = x;
    stageOut2 = stageOut1 + 0.3 * stageIn2 + (1 - f) * stageOut2;
    stageIn2 = stageOut1;
    stageOut3 = stageOut2 + 0.3 * stageIn3 + (1 - f) * stageOut3;
    stageIn3 = stageOut2;
    stageOut4 = stageOut3 + 0.3 * stageIn4 + (1 - f) * stageOut4;
    stageIn4 = stageOut3;
    // A filter that runs away (near self-oscillation a cutoff that jumps
    // every sample makes it grow without bound) starts again from silence
    // before its output leaves the range a stable setting can reach.
    if (!(std::fabs(double(stageOut4)) <= kRunawayLimit)) resetFilter();
    outputLeft = stageOut4;
    outputRight = outputLeft;

    // Echo taps: the full delay time on the left, half of it on the right.
    Float32 p1 = writePos - delayTime * 22050;
    if (p1 < 0) p1 = p1 + 44100;
    if (delayTime > 0) outputLeft = outputLeft + delayLine[delayIndex(p1)];
    Float32 p2 = writePos - delayTime * 0.5 * 22050.0;
    if (p2 < 0) p2 = p2 + 44100;
    if (delayTime > 0) outputRight = outputRight + delayLine[delayIndex(p2)];
    // An echo sum that is not finite gives the host silence for that sample.
    if (!std::isfinite(double(outputLeft))) outputLeft = 0;
    if (!std::isfinite(double(outputRight))) outputRight = 0;

    // The driven filter input goes into the line, plus the left output as feedback.
    float& slot = delayLine[delayIndex(writePos)];
    slot = x.value;
    storeFinite(slot, outputLeft * feedBack + slot);
    advanceWritePos(writePos, 44100);
}

void Murkwell::resetFilter() {
    stageOut1 = stageOut2 = stageOut3 = stageOut4 = 0;
    stageIn1 = stageIn2 = stageIn3 = stageIn4 = 0;
}

template class BlockProcessing<Murkwell>;
