// Tessary's chunk rendering against `tick`, bit for bit, at the settings
// where it takes a shortcut or meets an edge: a still read head (Delay Time
// 0.5), a head step that is a float and one that is not, a still LFO
// (constant offset), LFO depth 0, Feedback 0 (the written value does not wait
// for the read), the shortest and longest loops, heads wrapping forwards and
// backwards or landing exactly on the loop length, subnormal parameters, and
// loops shrinking between blocks below the read and write positions.
#include <gtest/gtest.h>

#include "effects/tessary/tessary.h"
#include "effects/test_support/fast_path_check.h"

namespace {

using effect_test::Setting;
using T = Tessary;

Setting allAt(float value) {
    Setting s;
    for (int i = 0; i < T::kNumParams; ++i) s.push_back({i, value});
    return s;
}

TEST(TessaryFastPath, EqualsTickEverywhere) {
    Setting lfoFull = allAt(0.5f);
    lfoFull.push_back({T::kMix, 1.0f});
    lfoFull.push_back({T::kLfoSpeed, 1.0f});
    lfoFull.push_back({T::kLfoDepth, 1.0f});
    const std::vector<Setting> settings = {
        allAt(0.0f),  // fresh: head +5 per frame through 220.5 slots, Feedback 0, LFO still
        allAt(0.5f),  // head still, moved only by the LFO offset
        lfoFull,
        // Forwards at full speed through the shortest loop, with feedback
        // and the LFO; then backwards (wrapping below 0) through the longest.
        {{T::kMix, 1.0f}, {T::kDelayTime, 0.0f}, {T::kFeedback, 1.0f}, {T::kStepSize, 0.0f},
         {T::kLfoSpeed, 0.9f}, {T::kLfoDepth, 0.7f}},
        {{T::kMix, 0.8f}, {T::kDelayTime, 1.0f}, {T::kFeedback, 0.9f}, {T::kStepSize, 1.0f},
         {T::kLfoSpeed, 0.2f}, {T::kLfoDepth, 1.0f}},
        // Step Size 1, head +5 per frame: the head lands exactly on L = 22050.
        // Then the loop shrinks to 220.5 with both positions far beyond it.
        {{T::kDelayTime, 0.0f}, {T::kFeedback, 0.5f}, {T::kStepSize, 1.0f}, {T::kLfoSpeed, 0.0f},
         {T::kLfoDepth, 0.0f}},
        {{T::kDelayTime, 0.45f}, {T::kFeedback, 0.5f}, {T::kStepSize, 0.0f}, {T::kLfoSpeed, 0.6f},
         {T::kLfoDepth, 0.3f}},
        // Head steps that are not floats (0.304 x 10 - 5, 0.123 x 10 - 5,
        // 0.999 x 10 - 5): with LFO depth 0 and a moving LFO, and with a
        // still LFO at depth. From a fresh start, a float step rounded from
        // 0.304 x 10 - 5 would put the head on another slot by frame 24.
        {{T::kMix, 1.0f}, {T::kDelayTime, 0.304f}, {T::kFeedback, 0.5f}, {T::kStepSize, 0.0f},
         {T::kLfoSpeed, 0.4f}, {T::kLfoDepth, 0.0f}},
        {{T::kDelayTime, 0.123f}, {T::kFeedback, 0.0f}, {T::kStepSize, 0.2f}, {T::kLfoSpeed, 0.8f},
         {T::kLfoDepth, 0.0f}},
        {{T::kDelayTime, 0.999f}, {T::kFeedback, 0.7f}, {T::kStepSize, 0.05f}, {T::kLfoSpeed, 0.0f},
         {T::kLfoDepth, 0.9f}},
        // Step Size just at 0.01 (L = 220.5) and one float above (L = 220.50002).
        {{T::kDelayTime, 0.4f}, {T::kFeedback, 0.3f}, {T::kStepSize, 0.01f}, {T::kLfoSpeed, 1.0f},
         {T::kLfoDepth, 1.0f}},
        {{T::kDelayTime, 0.3f}, {T::kFeedback, 0.0f}, {T::kStepSize, 0.010000001f},
         {T::kLfoSpeed, 0.5f}, {T::kLfoDepth, 0.1f}},
        // Head still and no LFO offset: the same slot every frame, after a
        // long loop shrinks to a middling one.
        {{T::kDelayTime, 0.5f}, {T::kFeedback, 1.0f}, {T::kStepSize, 1.0f}, {T::kLfoDepth, 0.0f}},
        {{T::kDelayTime, 0.5f}, {T::kFeedback, 0.6f}, {T::kStepSize, 0.3f}, {T::kLfoSpeed, 0.0f},
         {T::kLfoDepth, 0.0f}},
        // Subnormal parameters count as 0; a tiny LFO step.
        {{T::kDelayTime, 1e-40f}, {T::kFeedback, 1e-40f}, {T::kStepSize, 1e-40f},
         {T::kLfoSpeed, 1e-6f}, {T::kLfoDepth, 1.0f}},
        {{T::kMix, 0.3f}, {T::kDelayTime, 0.6f}, {T::kFeedback, 0.999f}, {T::kStepSize, 0.77f},
         {T::kLfoSpeed, 1.0f}, {T::kLfoDepth, 0.5f}},
    };
    effect_test::expectFastPathEqualsTickEverywhere<Tessary>(settings);
}

}  // namespace
