// What a resonance high enough to run away does to an instance. Under
// full-scale noise with instant envelope times the four-stage filter grows
// until its last stage overflows; the instance then starts the filter again
// from zero, keeps infinities out of the delay line and out of the outputs,
// and falls silent once the input stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "murkwell_support.h"

namespace {

using namespace murkwell_test;

constexpr int kNoiseSamples = 20000;
constexpr float kRunawayLevel = 1e6f;   // far beyond anything a stable filter gives here
constexpr float kSilentLevel = 1e-6f;
constexpr int kQuietWindow = 20000;     // silent this long counts as settled
constexpr int kMaxSilence = 600000;

struct GridSummary {
    int settings = 0;
    int ranAway = 0;
    int resets = 0;
    std::vector<int> firstRunaway;
    int slowestSettle = 0;
    float peak = 0.0f;
};

void print(const char* what, GridSummary s) {
    std::sort(s.firstRunaway.begin(), s.firstRunaway.end());
    const auto at = [&](double q) {
        return s.firstRunaway.empty() ? -1 : s.firstRunaway[static_cast<size_t>(q * (s.firstRunaway.size() - 1))];
    };
    std::printf("[ summary  ] %s: %d of %d settings ran away (|output| > 1e6) within %d samples; "
                "first runaway after min %d / median %d / max %d samples; %d filter restarts; "
                "peak output %.3g; silent again at most %d samples after the noise stopped\n",
                what, s.ranAway, s.settings, kNoiseSamples, at(0.0), at(0.5), at(1.0), s.resets,
                static_cast<double>(s.peak), s.slowestSettle);
}

// Full-scale noise, then silence until the output has stayed below
// kSilentLevel for kQuietWindow samples. Every output must be finite.
void runSetting(const Params& p, const std::vector<float>& input, GridSummary& summary) {
    auto effect = makeMurkwell(p);
    MurkwellProbe probe(*effect);
    float in0 = 0.0f, in1 = 0.0f, out0 = 0.0f, out1 = 0.0f;
    float* inputs[2] = {&in0, &in1};
    float* outputs[2] = {&out0, &out1};

    int first = -1;
    for (int n = 0; n < kNoiseSamples; ++n) {
        in0 = input[n];
        in1 = -input[n];
        effect->processReplacing(inputs, outputs, 1);
        ASSERT_TRUE(std::isfinite(out0) && std::isfinite(out1)) << "sample " << n;
        const float level = std::fmax(std::fabs(out0), std::fabs(out1));
        summary.peak = std::fmax(summary.peak, level);
        if (first < 0 && level > kRunawayLevel) first = n;
        // A restart leaves every stage at zero although the input was not.
        if (probe.stageIn1() == 0.0f && probe.stageOut4() == 0.0f && in0 != 0.0f) ++summary.resets;
    }
    ASSERT_TRUE(probe.stateFinite());
    ++summary.settings;
    if (first >= 0) {
        ++summary.ranAway;
        summary.firstRunaway.push_back(first);
    }

    std::vector<float> silence(1024, 0.0f), left(1024), right(1024);
    float* silentInputs[2] = {silence.data(), silence.data()};
    float* blockOutputs[2] = {left.data(), right.data()};
    int lastLoud = -1;
    int n = 0;
    for (; n < kMaxSilence && n - lastLoud <= kQuietWindow; n += 1024) {
        effect->processReplacing(silentInputs, blockOutputs, 1024);
        for (int k = 0; k < 1024; ++k) {
            ASSERT_TRUE(std::isfinite(left[k]) && std::isfinite(right[k])) << "silence sample " << n + k;
            if (std::fmax(std::fabs(left[k]), std::fabs(right[k])) > kSilentLevel) lastLoud = n + k;
        }
    }
    ASSERT_GT(n - lastLoud, kQuietWindow) << "still sounding " << n << " samples after the noise";
    ASSERT_TRUE(probe.stateFinite());
    summary.slowestSettle = std::max(summary.slowestSettle, lastLoud + 1);
}

// One LP Res value per test: E Amount, LP Freq, LFO Speed and LFO Depth
// across their range, E Attack and E Release 0, no echo.
class MurkwellRunaway : public ::testing::TestWithParam<float> {};

TEST_P(MurkwellRunaway, FullScaleNoiseStaysFiniteAndFallsSilent) {
    const float lpRes = GetParam();
    const std::vector<float> input = noise(kNoiseSamples, 2024);
    GridSummary summary;
    for (float amount : {0.2f, 0.5f, 1.0f})
        for (float lpFreq : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
            for (float speed : {0.0f, 0.5f, 1.0f})
                for (float depth : {0.0f, 0.5f, 1.0f}) {
                    SCOPED_TRACE(testing::Message() << "E Amount " << amount << " LP Freq " << lpFreq
                                                    << " LFO Speed " << speed << " Depth " << depth);
                    Params p{};
                    p.v[kMix] = 1.0f;
                    p.v[kLpRes] = lpRes;
                    p.v[kAmount] = amount;
                    p.v[kLpFreq] = lpFreq;
                    p.v[kLfoSpeed] = speed;
                    p.v[kLfoDepth] = depth;
                    runSetting(p, input, summary);
                    if (HasFatalFailure()) return;
                }
    char what[32];
    std::snprintf(what, sizeof what, "LP Res %.2f", lpRes);
    print(what, summary);
    // The grid has to reach the recovery, or it shows nothing about it.
    EXPECT_GT(summary.resets, 0);
}

INSTANTIATE_TEST_SUITE_P(Resonance, MurkwellRunaway, ::testing::Values(0.7f, 0.8f, 0.9f, 1.0f),
                         [](const testing::TestParamInfo<float>& info) {
                             return "LpRes" + std::to_string(static_cast<int>(info.param * 100 + 0.5f));
                         });

// A running-away filter feeding a delay line: the echo of a near-overflow
// output added to a near-overflow filter output must not reach the host as
// infinity, and nothing non-finite may settle in the line.
TEST(MurkwellRunawayEcho, RunawayIntoTheDelayLineKeepsOutputsAndLineFinite) {
    const std::vector<float> input = noise(kNoiseSamples, 77);
    int settings = 0, ranAway = 0;
    for (float lpRes : {0.8f, 1.0f})
        for (float amount : {0.5f, 1.0f})
            for (float lpFreq : {0.0f, 0.25f, 0.5f})
                for (const auto& [delay, feedBack] :
                     {std::pair{0.3f, 0.5f}, std::pair{1.0f, 1.0f}, std::pair{0.01f, 0.9f}}) {
                    SCOPED_TRACE(testing::Message() << "LP Res " << lpRes << " E Amount " << amount
                                                    << " LP Freq " << lpFreq << " Delay " << delay
                                                    << " FeedBack " << feedBack);
                    Params p{};
                    p.v[kMix] = 1.0f;
                    p.v[kLpRes] = lpRes;
                    p.v[kAmount] = amount;
                    p.v[kLpFreq] = lpFreq;
                    p.v[kLfoSpeed] = 0.5f;
                    p.v[kLfoDepth] = 0.5f;
                    p.v[kDelayTime] = delay;
                    p.v[kFeedBack] = feedBack;
                    auto effect = makeMurkwell(p);
                    std::vector<float> signal = input;
                    signal.resize(2 * kNoiseSamples, 0.0f);
                    const Stereo out = runReplacing(*effect, signal, 256);
                    float peak = 0.0f;
                    for (size_t n = 0; n < signal.size(); ++n) {
                        ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
                        peak = std::fmax(peak, std::fabs(out.left[n]));
                    }
                    ASSERT_TRUE(MurkwellProbe(*effect).stateFinite());
                    ++settings;
                    if (peak > kRunawayLevel) ++ranAway;
                }
    std::printf("[ summary  ] with echo: %d of %d settings ran away, all outputs finite\n", ranAway,
                settings);
    EXPECT_GT(ranAway, 0);
}

// The sum that overflowed: a filter output near the float limit plus an echo
// of the same size. The host gets silence for that sample.
TEST(MurkwellRunawayEcho, OverflowingEchoSumGivesSilenceNotInfinity) {
    auto effect = makeMurkwell([] {
        Params p{};
        p.v[kMix] = 1.0f;
        p.v[kLpFreq] = 1.0f;
        p.v[kDelayTime] = 1.0f;
        p.v[kFeedBack] = 1.0f;
        return p;
    }());
    MurkwellProbe probe(*effect);
    // The first sample leaves all four stages at the driven input x.
    const double f = static_cast<double>(1.0f) * 1.16;
    const float x = static_cast<float>(static_cast<double>(FLT_MAX) * (0.35013 * f * f * f * f));
    // Write position 0 reads slot 22,050 on the left and 33,075 on the right.
    probe.setDelaySlot(22050, FLT_MAX);
    probe.setDelaySlot(33075, -FLT_MAX);
    float in0 = FLT_MAX, in1 = 0.0f, out0 = 1.0f, out1 = 1.0f;
    float* inputs[2] = {&in0, &in1};
    float* outputs[2] = {&out0, &out1};
    effect->processReplacing(inputs, outputs, 1);
    EXPECT_EQ(out0, 0.0f);
    // The right side: filter output plus -FLT_MAX stays finite.
    EXPECT_EQ(out1, static_cast<float>(static_cast<double>(x) - FLT_MAX));
    EXPECT_TRUE(probe.stateFinite());
    // The slot written took the filter input only.
    EXPECT_EQ(probe.delaySlot(0), x);
}

// Feedback 1 and inputs at the float limit: whatever overflows is dropped
// (often the whole echo), so the line and the outputs stay finite.
TEST(MurkwellRunawayEcho, InputsNearTheFloatLimitLeaveNothingNonFiniteInTheLine) {
    std::vector<std::vector<float>> patterns;
    patterns.push_back(std::vector<float>(30000, FLT_MAX));
    std::vector<float> alternating(30000);
    for (size_t n = 0; n < alternating.size(); ++n) alternating[n] = n % 2 ? -FLT_MAX : FLT_MAX;
    patterns.push_back(alternating);
    patterns.push_back(noise(30000, 5, FLT_MAX));
    for (std::vector<float>& pattern : patterns) pattern.resize(60000, 0.0f);  // then silence

    for (float delay : {0.25f, 1.0f})
        for (float lpRes : {0.0f, 0.5f, 1.0f})
            for (float lpFreq : {0.0f, 1.0f})
                for (float mix : {1.0f, 0.5f})
                    for (size_t k = 0; k < patterns.size(); ++k) {
                        SCOPED_TRACE(testing::Message() << "Delay " << delay << " LP Res " << lpRes
                                                        << " LP Freq " << lpFreq << " Mix " << mix
                                                        << " pattern " << k);
                        Params p{};
                        p.v[kMix] = mix;
                        p.v[kLpRes] = lpRes;
                        p.v[kLpFreq] = lpFreq;
                        p.v[kDelayTime] = delay;
                        p.v[kFeedBack] = 1.0f;
                        auto effect = makeMurkwell(p);
                        const Stereo out = runReplacing(*effect, patterns[k], 1000);
                        for (size_t n = 0; n < out.left.size(); ++n)
                            ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
                        ASSERT_TRUE(MurkwellProbe(*effect).stateFinite());
                    }
}

}  // namespace
