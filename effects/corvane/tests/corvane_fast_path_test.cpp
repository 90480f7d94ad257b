// Corvane's block path against `tick`, bit for bit, over settings that take
// each of its special cases: still coefficients (LFO still or depth 0), the
// q = 0 copy, per-frame coefficients with centres clamped at 0, taps of 0
// (the slots then written in a stretch), less than one and whole numbers of
// samples, and the fallback to `tick` for parameters or an LFO phase outside
// [0, 1].
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "effects/corvane/corvane.h"
#include "effects/test_support/fast_path_check.h"

namespace {

using effect_test::Setting;

// Every parameter at `value`, then the given ones changed.
Setting allAt(float value, std::initializer_list<std::pair<int, float>> changes = {}) {
    Setting setting;
    for (int i = 0; i < Corvane::kNumParams; ++i) setting.push_back({i, value});
    for (const auto& change : changes) setting.push_back(change);
    return setting;
}

TEST(CorvaneFastPath, EqualsTickForEverySpecialCase) {
    const std::vector<Setting> settings = {
        {},                                                                    // fresh: all 0
        allAt(0.5f),
        allAt(0.5f, {{Corvane::kLfoSpeed, 1.0f}, {Corvane::kLfoDepth, 1.0f}, {Corvane::kMix, 1.0f}}),
        allAt(0.5f, {{Corvane::kLfoSpeed, 0.7f}, {Corvane::kLfoDepth, 0.0f}}),  // depth 0, LFO moving
        allAt(0.5f, {{Corvane::kLfoSpeed, 0.0f}, {Corvane::kLfoDepth, 0.8f}}),  // LFO still, depth > 0
        allAt(0.5f, {{Corvane::kDistortion, 0.0f}}),
        allAt(0.5f, {{Corvane::kDistortion, 1.0f}, {Corvane::kMix, 0.0f}}),
        allAt(0.5f, {{Corvane::kDistortion, 0.15f}}),                          // k = 3: zero denominators
        allAt(0.5f, {{Corvane::kBandRes, 0.0f}}),                              // q = 0, LFO moving
        allAt(0.0f, {{Corvane::kDelayTime, 0.3f}, {Corvane::kMix, 0.5f}}),     // q = 0, LFO still
        allAt(0.0f, {{Corvane::kFeedback, 1.0f}}),  // q = 0, tap 0: slots take 2x, huge ones 0
        allAt(0.5f, {{Corvane::kBandRes, 1.0f}, {Corvane::kLfoSpeed, 1.0f}}),  // q held at 0.9
        allAt(0.5f, {{Corvane::kBandRes, 1e-7f}}),
        allAt(0.5f, {{Corvane::kBandFreq, 0.0f}, {Corvane::kLfoDepth, 1.0f}}),
        allAt(0.5f, {{Corvane::kBandFreq, 1.0f}, {Corvane::kLfoDepth, 0.0f}}),  // centres at 0.5
        allAt(0.5f, {{Corvane::kBandFreq, 0.1f}, {Corvane::kLfoSpeed, 1.0f}, {Corvane::kLfoDepth, 1.0f}}),
        allAt(0.5f, {{Corvane::kDelayTime, 0.0f}, {Corvane::kFeedback, 1.0f}}),
        allAt(0.5f, {{Corvane::kDelayTime, 1.0f}, {Corvane::kFeedback, 1.0f}}),
        allAt(0.5f, {{Corvane::kDelayTime, 3e-4f}}),                           // 0.53 samples back
        allAt(0.5f, {{Corvane::kDelayTime, 0.50000006f}}),                     // 882.0001 back
        allAt(0.5f, {{Corvane::kLfoSpeed, 1e-6f}, {Corvane::kDistortion, 1e-6f}}),
        allAt(0.5f, {{Corvane::kLfoSpeed, 1e-40f}, {Corvane::kLfoDepth, 1e-40f},
                     {Corvane::kDistortion, 1e-40f}, {Corvane::kBandRes, 1e-40f}}),  // subnormal
        allAt(0.5f, {{Corvane::kDelayTime, 1.5f}}),                            // outside [0, 1]
        allAt(0.5f, {{Corvane::kLfoSpeed, 3000.0f}}),                          // throws the phase out
    };
    effect_test::expectFastPathEqualsTickEverywhere<Corvane>(settings);
}

}  // namespace
