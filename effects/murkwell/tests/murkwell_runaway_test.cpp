// What a resonance high enough to run away does to an instance. Under
// full-scale noise with instant envelope times the four-stage filter grows
// without bound; once its last stage passes +-10,000 (or overflows) the
// instance starts the filter again from zero, so every output stays finite
// and bounded, nothing non-finite enters the delay line, and the instance
// falls silent once the input stops and sounds normal once the settings are.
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
constexpr float kFilterLimit = 10000.0f;  // a filter output beyond this restarts the filter
constexpr float kSilentLevel = 1e-6f;
constexpr int kQuietWindow = 20000;     // silent this long counts as settled
constexpr int kMaxSilence = 600000;

struct GridSummary {
    int settings = 0;
    int restarted = 0;  // settings in which the filter restarted at least once
    int resets = 0;
    std::vector<int> firstReset;
    int slowestSettle = 0;
    float peak = 0.0f;
};

void print(const char* what, GridSummary s) {
    std::sort(s.firstReset.begin(), s.firstReset.end());
    const auto at = [&](double q) {
        return s.firstReset.empty() ? -1 : s.firstReset[static_cast<size_t>(q * (s.firstReset.size() - 1))];
    };
    std::printf("[ summary  ] %s: the filter restarted in %d of %d settings within %d samples "
                "(%d restarts in all); first restart after min %d / median %d / max %d samples; "
                "peak output %.6g; silent again at most %d samples after the noise stopped\n",
                what, s.restarted, s.settings, kNoiseSamples, s.resets, at(0.0), at(0.5), at(1.0),
                static_cast<double>(s.peak), s.slowestSettle);
}

// Full-scale noise, then silence until the output has stayed below
// kSilentLevel for kQuietWindow samples. Every output must be finite and,
// with no echo, within the filter's limit.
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
        const float level = std::fmax(std::fabs(out0), std::fabs(out1));
        ASSERT_LE(level, kFilterLimit) << "sample " << n;  // NaN fails too
        summary.peak = std::fmax(summary.peak, level);
        // A restart leaves every stage at zero although the input was not.
        if (probe.stageIn1() == 0.0f && probe.stageOut4() == 0.0f && in0 != 0.0f) {
            ++summary.resets;
            if (first < 0) first = n;
        }
    }
    ASSERT_TRUE(probe.stateFinite());
    ++summary.settings;
    if (first >= 0) {
        ++summary.restarted;
        summary.firstReset.push_back(first);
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

TEST_P(MurkwellRunaway, FullScaleNoiseStaysBoundedAndFallsSilent) {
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

// A running-away filter feeding a delay line: the outputs stay finite and
// bounded (the filter part within its limit, the echo part what the line
// holds), and nothing non-finite settles in the line.
TEST(MurkwellRunawayEcho, RunawayIntoTheDelayLineKeepsOutputsAndLineBounded) {
    const std::vector<float> input = noise(kNoiseSamples, 77);
    int settings = 0, restarted = 0;
    float peak = 0.0f;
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
                    MurkwellProbe probe(*effect);
                    float in0 = 0.0f, in1 = 0.0f, out0 = 0.0f, out1 = 0.0f;
                    float* inputs[2] = {&in0, &in1};
                    float* outputs[2] = {&out0, &out1};
                    bool reset = false;
                    for (int n = 0; n < 2 * kNoiseSamples; ++n) {
                        in0 = n < kNoiseSamples ? input[n] : 0.0f;
                        effect->processReplacing(inputs, outputs, 1);
                        ASSERT_TRUE(std::isfinite(out0) && std::isfinite(out1)) << n;
                        peak = std::fmax(peak, std::fmax(std::fabs(out0), std::fabs(out1)));
                        if (probe.stageIn1() == 0.0f && probe.stageOut4() == 0.0f && in0 != 0.0f)
                            reset = true;
                    }
                    ASSERT_TRUE(probe.stateFinite());
                    ++settings;
                    if (reset) ++restarted;
                }
    std::printf("[ summary  ] with echo: the filter restarted in %d of %d settings; peak output "
                "%.6g; all outputs finite\n", restarted, settings, static_cast<double>(peak));
    EXPECT_GT(restarted, 0);
    EXPECT_LE(peak, 1e5f);
}

// A filter output beyond the limit (here from an input at the float limit)
// restarts the filter at once: the host gets the echo alone, and the slot
// written takes the driven input plus the fed-back echo.
TEST(MurkwellRunawayEcho, FilterBeyondTheLimitGivesTheEchoAlone) {
    auto effect = makeMurkwell([] {
        Params p{};
        p.v[kMix] = 1.0f;
        p.v[kLpFreq] = 1.0f;
        p.v[kDelayTime] = 1.0f;
        p.v[kFeedBack] = 0.25f;
        return p;
    }());
    MurkwellProbe probe(*effect);
    const double f = static_cast<double>(1.0f) * 1.16;
    const float x = static_cast<float>(static_cast<double>(FLT_MAX) * (0.35013 * f * f * f * f));
    // Write position 0 reads slot 22,050 on the left and 33,075 on the right.
    probe.setDelaySlot(22050, FLT_MAX);
    probe.setDelaySlot(33075, -FLT_MAX);
    float in0 = FLT_MAX, in1 = 0.0f, out0 = 1.0f, out1 = 1.0f;
    float* inputs[2] = {&in0, &in1};
    float* outputs[2] = {&out0, &out1};
    effect->processReplacing(inputs, outputs, 1);
    EXPECT_EQ(out0, FLT_MAX);
    EXPECT_EQ(out1, -FLT_MAX);
    EXPECT_EQ(probe.stageOut4(), 0.0f);
    EXPECT_EQ(probe.stageIn1(), 0.0f);
    EXPECT_TRUE(probe.stateFinite());
    EXPECT_EQ(probe.delaySlot(0),
              static_cast<float>(static_cast<double>(FLT_MAX) * static_cast<double>(0.25f) + x));
}

// The limit itself: a constant input whose filter output peaks just below
// 10,000 keeps every sample, one that peaks just above restarts the filter.
// The peak for a unit input comes from the model (LP Res 0, LP Freq 1, where
// the filter overshoots a step).
TEST(MurkwellRunawayLimit, OutputsUpToTheLimitKeepTheirValue) {
    Params p{};
    p.v[kMix] = 1.0f;
    p.v[kLpFreq] = 1.0f;
    const auto modelPeak = [&](float level, bool& restarted) {
        ReferenceMurkwell model;
        model.set(p);
        float peak = 0.0f;
        restarted = false;
        for (int n = 0; n < 2000; ++n) {
            model.tick(level);
            if (n > 0 && model.stageIn1 == 0.0f) restarted = true;
            peak = std::fmax(peak, std::fabs(model.stageOut4));
        }
        return peak;
    };
    bool restarted = false;
    const float unitPeak = modelPeak(1.0f, restarted);
    ASSERT_GT(unitPeak, 1.0f);
    for (const auto& [scale, restarts] : {std::pair{0.9999f, false}, std::pair{1.0001f, true},
                                          std::pair{-0.9999f, false}, std::pair{-1.0001f, true},
                                          std::pair{0.5f, false}}) {
        const float level = scale * kFilterLimit / unitPeak;
        SCOPED_TRACE(level);
        const float peak = modelPeak(level, restarted);
        EXPECT_EQ(restarted, restarts);
        if (!restarts) {
            EXPECT_GT(peak, 0.49f * kFilterLimit);
        }
        EXPECT_LE(peak, kFilterLimit);

        auto effect = makeMurkwell(p);
        ReferenceMurkwell model;
        model.set(p);
        const Stereo out = runReplacing(*effect, std::vector<float>(2000, level), 100);
        for (size_t n = 0; n < out.left.size(); ++n) {
            const auto [l, r] = model.replacing(level);
            ASSERT_EQ(bitsOf(out.left[n]), bitsOf(l)) << n;
            ASSERT_EQ(bitsOf(out.right[n]), bitsOf(r)) << n;
        }
    }
}

// Pluck-like bursts through a new instance turned to Mix 1, LP Freq 0.3,
// LP Res 1 and E Amount 0.5 (E Attack and E Release still 0), then the
// same with LP Res 0.8: the filter runs away again and again, and no output
// sample leaves +-10,000. Turned back to a sane resonance, the instance
// sounds exactly like a fresh one with those settings once the old filter
// state has died away.
TEST(MurkwellRunawayRecovery, RunawaySettingsStayBoundedThenSoundNormalAgain) {
    // Decaying noise bursts, 8 per second, like plucked notes.
    std::vector<float> plucks(3 * 44100);
    effect_test::Lcg rng(31);
    for (size_t n = 0; n < plucks.size(); ++n)
        plucks[n] = 0.8f * rng.uniform() * std::exp(-static_cast<float>(n % 5512) / 800.0f);
    const std::vector<float> loudNoise = noise(44100, 8);

    for (float lpRes : {1.0f, 0.8f}) {
        const std::vector<float>* inputs[] = {&plucks, &loudNoise};
        for (const std::vector<float>* input : inputs) {
            SCOPED_TRACE(testing::Message() << "LP Res " << lpRes << (input == &plucks ? " plucks" : " noise"));
            auto effect = std::make_unique<Murkwell>(nullptr);
            effect->setParameter(kMix, 1.0f);
            effect->setParameter(kLpFreq, 0.3f);
            effect->setParameter(kLpRes, lpRes);
            effect->setParameter(kAmount, 0.5f);
            const Stereo out = runReplacing(*effect, *input, 512);
            float peak = 0.0f;
            for (size_t n = 0; n < input->size(); ++n) {
                ASSERT_TRUE(std::isfinite(out.left[n]) && std::isfinite(out.right[n])) << n;
                peak = std::fmax(peak, std::fmax(std::fabs(out.left[n]), std::fabs(out.right[n])));
            }
            std::printf("[ summary  ] LP Res %.1f, %s: peak output %.6g\n", lpRes,
                        input == &plucks ? "plucks" : "full-scale noise", static_cast<double>(peak));
            EXPECT_LE(peak, 1e5f);

            // Sane again: LP Res 0.3. A fresh instance with the same settings
            // is the reference; after half a second both give the same samples
            // to within float rounding of the decayed difference.
            effect->setParameter(kLpRes, 0.3f);
            auto fresh = std::make_unique<Murkwell>(nullptr);
            for (int i = 0; i < kParams; ++i) fresh->setParameter(i, effect->getParameter(i));
            const std::vector<float> after = noise(44100, 9, 0.5f);
            const Stereo a = runReplacing(*effect, after, 512);
            const Stereo b = runReplacing(*fresh, after, 512);
            for (size_t n = 22050; n < after.size(); ++n) {
                ASSERT_NEAR(a.left[n], b.left[n], 1e-6f) << n;
                ASSERT_NEAR(a.right[n], b.right[n], 1e-6f) << n;
            }
        }
    }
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
