// Pamblet's chunk rendering against `tick`, bit for bit, at the settings
// where it takes a shortcut or meets an edge: a still LFO (constant lag), LFO
// depth 0, Feedback 0 (the written value does not wait for the read), the
// shortest lags (a tap one or two slots behind the write, or on it), Delay
// Time 0 standing for 0.001, subnormal parameters, tap positions exactly at
// and just below 0, and the longest lags.
#include <gtest/gtest.h>

#include "effects/pamblet/pamblet.h"
#include "effects/test_support/fast_path_check.h"

namespace {

using effect_test::Setting;
using P = Pamblet;

Setting allAt(float value) {
    Setting s;
    for (int i = 0; i < P::kNumParams; ++i) s.push_back({i, value});
    return s;
}

TEST(PambletFastPath, EqualsTickEverywhere) {
    Setting lfoFull = allAt(0.5f);
    lfoFull.push_back({P::kMix, 1.0f});
    lfoFull.push_back({P::kLfoSpeed, 1.0f});
    lfoFull.push_back({P::kLfoDepth, 1.0f});
    const std::vector<Setting> settings = {
        allAt(0.0f),  // fresh: d = 0.001, Feedback 0, LFO still
        allAt(0.5f),
        lfoFull,
        // Shortest lags with feedback and a moving LFO, then without LFO.
        {{P::kMix, 0.7f}, {P::kDelayTime, 0.0f}, {P::kFeedback, 0.9f}, {P::kLfoSpeed, 0.8f},
         {P::kLfoDepth, 0.6f}},
        {{P::kDelayTime, 0.0001f}, {P::kFeedback, 0.6f}, {P::kLfoSpeed, 0.0f}, {P::kLfoDepth, 0.0f}},
        // Lags so small that the left tap reads the slot about to be written.
        {{P::kDelayTime, 1e-30f}, {P::kFeedback, 1.0f}, {P::kLfoDepth, 0.0f}},
        {{P::kDelayTime, 1e-30f}, {P::kFeedback, 0.0f}, {P::kLfoSpeed, 0.5f}, {P::kLfoDepth, 0.0f}},
        // Subnormal Delay Time and Feedback count as 0.
        {{P::kDelayTime, 1e-40f}, {P::kFeedback, 1e-40f}, {P::kLfoSpeed, 0.3f}, {P::kLfoDepth, 1.0f}},
        // Still LFO at phase 0: at write position 882 the left tap's position
        // is exactly 0 (no wrap); a Delay Time one float above 0.5 puts it
        // just below 0 (wrapped to the last slot).
        {{P::kMix, 1.0f}, {P::kDelayTime, 0.5f}, {P::kFeedback, 0.5f}, {P::kLfoSpeed, 0.0f},
         {P::kLfoDepth, 0.0f}},
        {{P::kMix, 1.0f}, {P::kDelayTime, 0.50000006f}, {P::kFeedback, 0.5f}, {P::kLfoSpeed, 0.0f},
         {P::kLfoDepth, 0.0f}},
        // The right tap's lag just over and just under a chunk (257 and 251.4
        // samples): all reads before the writes, or reads among them.
        {{P::kMix, 1.0f}, {P::kDelayTime, 0.2915f}, {P::kFeedback, 0.8f}, {P::kLfoSpeed, 0.0f},
         {P::kLfoDepth, 0.0f}},
        {{P::kMix, 1.0f}, {P::kDelayTime, 0.285f}, {P::kFeedback, 0.8f}, {P::kLfoSpeed, 0.0f},
         {P::kLfoDepth, 0.0f}},
        // Longest lags, full feedback.
        {{P::kMix, 1.0f}, {P::kDelayTime, 1.0f}, {P::kFeedback, 1.0f}, {P::kLfoSpeed, 1.0f},
         {P::kLfoDepth, 1.0f}},
        // A moving LFO with depth 0, then a still LFO at depth (phase left
        // where the settings before stopped it).
        {{P::kDelayTime, 0.25f}, {P::kFeedback, 0.0f}, {P::kLfoSpeed, 0.7f}, {P::kLfoDepth, 0.0f}},
        {{P::kDelayTime, 0.02f}, {P::kFeedback, 0.0f}, {P::kLfoSpeed, 0.0f}, {P::kLfoDepth, 0.8f}},
        // A tiny LFO step and odd values.
        {{P::kDelayTime, 0.123456f}, {P::kFeedback, 0.999f}, {P::kLfoSpeed, 1e-6f},
         {P::kLfoDepth, 0.77f}},
        {{P::kMix, 0.3f}, {P::kDelayTime, 0.5f}, {P::kFeedback, 0.0f}, {P::kLfoSpeed, 1.0f},
         {P::kLfoDepth, 1.0f}},
    };
    effect_test::expectFastPathEqualsTickEverywhere<Pamblet>(settings);
}

}  // namespace
