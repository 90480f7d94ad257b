// Murkwell: its texts, the worked values of its envelope, filter, cutoff and
// LFO, the echo taps and the write cycle, and a bit-exact comparison with a
// plain step-by-step model over several parameter sets.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "murkwell_support.h"

namespace {

using namespace murkwell_test;

// Odd parameter values for the clamp test, which expects NaN to act as 0 and plus or minus
// infinity as the end of [0, 1] on the same side.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One frame through processReplacing; returns the left and right outputs.
std::pair<float, float> frame(Murkwell& effect, float left, float right = 0.0f) {
    // The outputs start at 0, so any other value read back was written by the effect; a block of
    // one frame makes each call one step of the state.
    float in0 = left, in1 = right, out0 = 0.0f, out1 = 0.0f;
    float* inputs[2] = {&in0, &in1};
    float* outputs[2] = {&out0, &out1};
    effect.processReplacing(inputs, outputs, 1);
    return {out0, out1};
}

// Params{} starts every parameter at 0, and Mix is then set to 1 so the output is fully wet. The
// listed pairs are applied afterwards, so they can override Mix too. For example,
// withMix({{kLpFreq, 0.5f}}) gives Mix 1, LP Freq 0.5 and everything else 0.
Params withMix(std::initializer_list<std::pair<int, float>> values) {
    Params p{};
    p.v[kMix] = 1.0f;
    for (const auto& [index, value] : values) p.v[index] = value;
    return p;
}

// The record keeps the 'Gain' four-character code unless the constructor is given kOwnUniqueId.
TEST(MurkwellTexts, NamesLabelsAndRecord) {
    Murkwell effect(nullptr);
    const AEffect* record = effect.record();
    EXPECT_EQ(record->numParams, 10);
    EXPECT_EQ(record->numPrograms, 5);
    EXPECT_EQ(record->uniqueID, fourCharCode('G', 'a', 'i', 'n'));
    EXPECT_EQ(Murkwell(nullptr, Murkwell::kOwnUniqueId).record()->uniqueID,
              fourCharCode('M', 'r', 'k', 'w'));

    // Index 10 is one past the ten parameters, yet it still gets a name, which is why the loop
    // below runs to 10 inclusive.
    const char* const names[] = {"  Mix  ",       "  LP Freq  ",   "  LP Res  ",
                                 "  E Attack  ",  "  E Release  ", "  E Amount  ",
                                 "  LFO Speed  ", "  LFO Depth  ", "  Delay Time  ",
                                 "  FeedBack  ",  "  name=10  "};
    for (int32_t i = 0; i <= 10; ++i) {
        char name[32];
        // Filling with '#' first means STREQ proves a terminator was written; the strlen check
        // keeps each name within 15 bytes including the terminator.
        std::memset(name, '#', sizeof name);
        effect.getParameterName(i, name);
        EXPECT_STREQ(name, names[i]);
        EXPECT_LE(std::strlen(name) + 1, 15u);
        char label[32];
        effect.getParameterLabel(i, label);
        EXPECT_STREQ(label, i == 0 ? "  Dry-Wet  " : "    ");
    }
    // Out of range on both sides, nothing may be written, not even a terminator, so all eight
    // bytes must still be '#'.
    for (int32_t index : {11, -1}) {
        char text[8];
        std::memset(text, '#', sizeof text);
        effect.getParameterName(index, text);
        effect.getParameterLabel(index, text);
        for (char c : text) EXPECT_EQ(c, '#');
    }
}

// The coefficient shows in the envelope: from 0 towards an input of 1 the
// first step is 1 - a; from 1 towards silence the first step leaves r.
struct CoefficientCase {
    // The attack or release time as the parameter value; coefficient is exp(-1 / (44100 x time))
    // written as a decimal.
    float time;
    double coefficient;
};

void PrintTo(const CoefficientCase& c, std::ostream* os) { *os << "time " << c.time; }

class MurkwellEnvelope : public ::testing::TestWithParam<CoefficientCase> {};

// From envelope 0 and input 1 the attack branch gives envelope = (1 - a) x 1 + a x 0, so 1 minus
// the envelope recovers a. Release 0 leaves the default attack at 0, so the envelope reaches 1 on
// the first frame. With input 0 the release branch then leaves r x 1 = r.
TEST_P(MurkwellEnvelope, AttackAndReleaseCoefficients) {
    const CoefficientCase c = GetParam();
    // The exact value is rounded to float, as the instance stores it, and is checked against the
    // table to within 5.1e-10.
    const float exact = static_cast<float>(std::exp(-1.0 / (44100.0 * c.time)));
    EXPECT_NEAR(exact, c.coefficient, 5.1e-10);

    Murkwell attack(nullptr);
    attack.setParameter(kAttack, c.time);
    frame(attack, 1.0f);
    const float a = static_cast<float>(1.0 - MurkwellProbe(attack).envelope());
    EXPECT_EQ(a, exact);

    Murkwell release(nullptr);
    release.setParameter(kRelease, c.time);
    frame(release, 1.0f);
    ASSERT_EQ(MurkwellProbe(release).envelope(), 1.0f);
    frame(release, 0.0f);
    EXPECT_EQ(MurkwellProbe(release).envelope(), exact);
}

// Time 0 gives exp(-1 / 0) = exp(-inf) = 0, so the envelope jumps straight to the rectified input.
// Time 0.5 gives exp(-1 / 22050), about 0.999954641.
INSTANTIATE_TEST_SUITE_P(WorkedValues, MurkwellEnvelope,
                         ::testing::Values(CoefficientCase{0.5f, 0.999954641},
                                           CoefficientCase{0.1f, 0.999773264},
                                           CoefficientCase{0.01f, 0.997735023},
                                           CoefficientCase{1.0f, 0.999977350},
                                           CoefficientCase{0.0f, 0.0}));

// Attack and release both default to 0, so the envelope equals |input| on every frame and is then
// clamped. FLT_MAX and 5 give 1, -3 gives 1, and the final 0.25 shows the envelope drops back at
// once.
TEST(MurkwellEnvelopeLimit, PeaksAboveOneAreHeldAtOne) {
    Murkwell effect(nullptr);
    MurkwellProbe probe(effect);
    for (float peak : {5.0f, -3.0f, 1.5f, FLT_MAX, 0.25f}) {
        frame(effect, peak);
        EXPECT_EQ(probe.envelope(), std::fmin(std::fabs(peak), 1.0f)) << peak;
    }
}

// With no resonance the filter passes a constant with gain 0.35013 x 1.3^4.
TEST(MurkwellFilter, ConstantInputGainIsUnityWithinMillionthsAtEveryCutoff) {
    // At steady state each stage obeys y = x + 0.3x + (1 - f)y, so y = 1.3x / f. Four stages give
    // 1.3^4 / f^4, and the input gain 0.35013 f^4 cancels f, leaving 0.35013 x 2.8561, about
    // 1.0000063. Resonance 0 makes fb 0, and Delay Time 0 skips the taps, so the right output
    // equals the left.
    const double gain = 0.35013 * 1.3 * 1.3 * 1.3 * 1.3;
    EXPECT_NEAR(gain, 1.0000063, 1e-7);
    // LP Freq 0 still runs at the clamped cutoff 0.1; 20,000 samples give even that slowest
    // setting time to settle.
    for (float lpFreq : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.862f, 0.9f, 1.0f}) {
        for (float level : {1.0f, 0.5f, -0.25f}) {
            SCOPED_TRACE(testing::Message() << "LP Freq " << lpFreq << " level " << level);
            auto effect = makeMurkwell(withMix({{kLpFreq, lpFreq}}));
            const Stereo out = runReplacing(*effect, std::vector<float>(20000, level));
            EXPECT_NEAR(out.left.back() / level, gain, 2e-6);
            EXPECT_NEAR(out.left.back() / level, 1.0, 1e-5);
            EXPECT_EQ(out.right.back(), out.left.back());
        }
    }
}

// The first sample after a fresh start leaves the four stages all at the
// driven input x, which shows the cutoff the sample used.
float firstOutput(float input, float cutoff) {
    // From a zeroed state fb meets stageOut4 = 0 and every stage input is 0, so each stage outputs
    // the driven x unchanged. The result is input x 0.35013 (1.16 x cutoff)^4, rounded the same
    // way as in the model.
    const double f = static_cast<double>(cutoff) * 1.16;
    const float x = input;
    return static_cast<float>(static_cast<double>(x) * (0.35013 * f * f * f * f));
}

TEST(MurkwellFilter, CutoffWorkedExample) {
    Murkwell effect(nullptr);
    MurkwellProbe probe(effect);
    // With LFO Speed 0 the phase step is 0, so the phase stays at 0.25. The offset is (0.25 - 0.5)
    // x 0.4 = -0.1, giving cutoff 0.5 + 0.1 = 0.6. Attack 0 makes the envelope 0.2, which adds 0.2
    // x 0.5, so the cutoff is 0.7.
    const Params p = withMix({{kLpFreq, 0.5f}, {kLfoDepth, 0.4f}, {kAmount, 0.5f}});
    for (int i = 0; i < kParams; ++i) effect.setParameter(i, p.v[i]);
    probe.setLfo(0.25f, true);  // LFO Speed 0 keeps it there
    const float out = frame(effect, 0.2f).first;

    EXPECT_EQ(probe.lfoPhase(), 0.25f);
    EXPECT_EQ(probe.envelope(), 0.2f);
    EXPECT_NEAR(probe.cutoff(), 0.7, 1e-7);
    // The float rounding of each step is replayed here so the comparison can be bit-exact rather
    // than a comparison with the literal 0.7.
    float cutoff = 0.5f;
    cutoff = static_cast<float>(cutoff - static_cast<float>((0.25 - 0.5) * 0.4f));
    cutoff = static_cast<float>(0.2f * 0.5 + cutoff);
    EXPECT_EQ(probe.cutoff(), cutoff);
    EXPECT_EQ(out, firstOutput(0.2f, cutoff));
    // The output follows the modulated cutoff, not LP Freq alone.
    EXPECT_NE(out, firstOutput(0.2f, 0.5f));
}

TEST(MurkwellFilter, CutoffIsHeldBetweenATenthAndOne) {
    struct Case {
        float lpFreq, amount, depth, input, expected;
    };
    // Worked cases: 0.05 is raised to 0.1; 0.95 + 0.5 x 1 = 1.45 is held at 1; with depth 1 and
    // phase 0 the offset is -0.5, so 1 + 0.5 is held at 1; the last case gives 0.2 + 0.3 = 0.5,
    // which needs no clamp.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.5f, 0.1f},  // fresh default: 0, clamped up
        {0.05f, 0.0f, 0.0f, 0.5f, 0.1f},
        {0.95f, 1.0f, 0.0f, 0.5f, 1.0f},  // envelope pushes beyond 1
        {1.0f, 0.0f, 1.0f, 0.5f, 1.0f},   // frozen LFO at 0 adds depth / 2
        {0.2f, 0.0f, 0.6f, 0.5f, static_cast<float>(0.2f - static_cast<float>(-0.5 * 0.6f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "LP Freq " << c.lpFreq << " amount " << c.amount
                                        << " depth " << c.depth);
        auto effect = makeMurkwell(
            withMix({{kLpFreq, c.lpFreq}, {kAmount, c.amount}, {kLfoDepth, c.depth}}));
        MurkwellProbe probe(*effect);
        const float out = frame(*effect, c.input).first;
        EXPECT_EQ(probe.cutoff(), c.expected);
        EXPECT_EQ(out, firstOutput(c.input, c.expected));
        // withMix leaves LFO Speed at 0, so a fresh phase never moves.
        EXPECT_EQ(probe.lfoPhase(), 0.0f);
    }
}

struct LfoCase {
    float phase;
    bool rising;
    float speed;
    float approx;  // the value to expect, to a few millionths
    bool risingAfter;
};

void PrintTo(const LfoCase& c, std::ostream* os) {
    *os << (c.rising ? "rising" : "falling") << " from " << c.phase << ", speed " << c.speed;
}

class MurkwellLfo : public ::testing::TestWithParam<LfoCase> {};

// The instance must match the shared helper run with the same float step, speed / 441, and also
// the table's rounded values.
TEST_P(MurkwellLfo, StepAndReflection) {
    const LfoCase c = GetParam();
    Murkwell effect(nullptr);
    MurkwellProbe probe(effect);
    effect.setParameter(kLfoSpeed, c.speed);
    probe.setLfo(c.phase, c.rising);
    frame(effect, 0.1f);

    float phase = c.phase;
    bool rising = c.rising;
    // The table expects a step past 1 or 0 to fold back by the overshoot and flip direction. For
    // example, 0.999 rising plus 0.002 becomes 0.999 falling.
    effect_test::advanceTriangleLfo(phase, rising, static_cast<float>(c.speed / 441.0));
    EXPECT_EQ(probe.lfoPhase(), phase);
    EXPECT_EQ(probe.lfoRising(), rising);
    EXPECT_NEAR(probe.lfoPhase(), c.approx, 2e-6);
    EXPECT_EQ(probe.lfoRising(), c.risingAfter);
}

// 0.882 / 441 is a step of 0.002.
INSTANTIATE_TEST_SUITE_P(Reflections, MurkwellLfo,
                         ::testing::Values(LfoCase{0.999f, true, 0.882f, 0.999f, false},
                                           LfoCase{0.001f, false, 0.882f, 0.001f, true},
                                           LfoCase{0.5f, true, 0.882f, 0.502f, true},
                                           LfoCase{0.5f, false, 0.882f, 0.498f, false},
                                           LfoCase{1.0f, true, 0.0f, 1.0f, true},
                                           LfoCase{0.0f, false, 0.0f, 0.0f, false},
                                           LfoCase{0.3f, true, 0.0f, 0.3f, true}));

// The phase travels 0 to 1 to 0, a distance of 2, in steps of speed / 441. The period is therefore
// 882 / speed: 882 samples at speed 1 and 8,820 at 0.1. The first top comes half a period in.
TEST(MurkwellLfoRate, TriangleFrequency) {
    for (const auto& [speed, period] : {std::pair{1.0f, 882.0}, std::pair{0.1f, 8820.0}}) {
        SCOPED_TRACE(speed);
        Murkwell effect(nullptr);
        MurkwellProbe probe(effect);
        effect.setParameter(kLfoSpeed, speed);
        std::vector<int> tops;
        bool wasRising = true;
        for (int n = 0; n < 20 * static_cast<int>(period); ++n) {
            frame(effect, 0.0f);
            // A top is the frame where the direction flips from rising to falling. Twenty periods
            // give at least 19 tops, and their mean spacing must match the period to within 1e-4
            // of it.
            if (wasRising && !probe.lfoRising()) tops.push_back(n);
            wasRising = probe.lfoRising();
            ASSERT_GE(probe.lfoPhase(), 0.0f);
            ASSERT_LE(probe.lfoPhase(), 1.0f);
        }
        ASSERT_GE(tops.size(), 19u);
        EXPECT_NEAR(tops.front(), period / 2, 1.0);
        EXPECT_NEAR((tops.back() - tops.front()) / double(tops.size() - 1), period, period * 1e-4);
    }
}

// All parameters are at their defaults. Mix 0 makes the output exactly the dry left input on both
// sides, and the right input is never used even at 50 times the level. The envelope, filter and
// delay line still advance. Feedback 0 leaves each written slot at x = left x g.
TEST(MurkwellFreshInstance, DefaultsPassTheLeftInputAndStillRunTheState) {
    Murkwell effect(nullptr);
    MurkwellProbe probe(effect);
    EXPECT_EQ(probe.lfoPhase(), 0.0f);
    EXPECT_TRUE(probe.lfoRising());
    EXPECT_EQ(probe.writePos(), 0.0f);
    EXPECT_EQ(probe.envelope(), 0.0f);
    for (int i = 0; i < kLineSize; ++i) ASSERT_EQ(probe.delaySlot(i), 0.0f);

    const std::vector<float> left = noise(3000, 7);
    const std::vector<float> right = noise(3000, 8, 50.0f);
    const double g = 0.35013 * std::pow(static_cast<double>(0.1f) * 1.16, 4);
    for (int n = 0; n < 3000; ++n) {
        const auto [outL, outR] = frame(effect, left[n], right[n]);
        ASSERT_EQ(bitsOf(outL), bitsOf(left[n])) << n;
        ASSERT_EQ(bitsOf(outR), bitsOf(left[n])) << n;
        ASSERT_EQ(probe.envelope(), std::fabs(left[n])) << n;
        ASSERT_EQ(probe.cutoff(), 0.1f);
        ASSERT_EQ(probe.resonance(), 0.0f);
        ASSERT_EQ(probe.lfoPhase(), 0.0f);
        ASSERT_TRUE(probe.lfoRising());
        ASSERT_EQ(probe.writePos(), static_cast<float>(n + 1));
        ASSERT_EQ(probe.delaySlot(n), static_cast<float>(left[n] * g)) << n;
    }

    // The accumulating entry adds Mix 0 times the wet signal: nothing.
    std::vector<float> out0 = noise(64, 9), out1 = noise(64, 10);
    const std::vector<float> before0 = out0, before1 = out1;
    std::vector<float> in0 = noise(64, 11), in1 = noise(64, 12);
    float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    effect.process(inputs, outputs, 64);
    EXPECT_EQ(out0, before0);
    EXPECT_EQ(out1, before1);
    EXPECT_EQ(probe.writePos(), 3064.0f);
}

// An impulse written at write position w comes back on each side after the
// listed lags (Delay Time 1, no feedback, cutoff 1 so the filter tail is gone
// long before the echo).
struct LagCase {
    // The impulse is placed at sample writePos, which, counted from a fresh instance, is also the
    // write position.
    int writePos;
    std::set<int> left;
    std::set<int> right;
};

void PrintTo(const LagCase& c, std::ostream* os) { *os << "impulse at write position " << c.writePos; }

class MurkwellTaps : public ::testing::TestWithParam<LagCase> {};

// The input leaves room for one full cycle after the impulse. Scanning starts 1,000 samples later,
// past the direct sound and the filter tail. Feedback 0 leaves the echoed slot at x, which is
// firstOutput(1, 1).
TEST_P(MurkwellTaps, FullDelayTimeLags) {
    const LagCase c = GetParam();
    auto effect = makeMurkwell(withMix({{kLpFreq, 1.0f}, {kDelayTime, 1.0f}}));
    std::vector<float> input(c.writePos + kCycle + 1000, 0.0f);
    input[c.writePos] = 1.0f;
    const Stereo out = runReplacing(*effect, input, 4096);
    const float echo = firstOutput(1.0f, 1.0f);

    std::set<int> left, right;
    for (size_t n = c.writePos + 1000; n < input.size(); ++n) {
        if (std::fabs(out.left[n]) > 1e-6f) {
            left.insert(static_cast<int>(n) - c.writePos);
            EXPECT_EQ(out.left[n], echo) << n;
        }
        if (std::fabs(out.right[n]) > 1e-6f) {
            right.insert(static_cast<int>(n) - c.writePos);
            EXPECT_EQ(out.right[n], echo) << n;
        }
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
}

// The left tap reads writePos - 22050, plus 44100 when that is negative. Slots up to 22,050 return
// after 22,050 samples, and later slots return after the wrap, 44,101 - w + w - 22,050 = 22,051
// samples. The right tap reads writePos - 11025, so its lag changes at 33,075. Slot 44,100 would
// need a read at writePos 22,050 or 11,025, where the difference is 0, not negative.
INSTANTIATE_TEST_SUITE_P(
    ImpulsePositions, MurkwellTaps,
    ::testing::Values(LagCase{0, {22050}, {11025}}, LagCase{5000, {22050}, {11025}},
                      LagCase{22050, {22050, 22051}, {11025}},  // slot read at 44,100 and at 0
                      LagCase{22051, {22051}, {11025}},
                      LagCase{33075, {22051}, {11025, 11026}},
                      LagCase{40000, {22051}, {11026}},
                      LagCase{44100, {}, {}}));  // the last slot is never read

// With FeedBack 1 the left output goes back into the line whole: the
// impulse and the filter's short response to it return every 22,050 or
// 22,051 samples with the same peak and energy, pass after pass.
TEST(MurkwellEcho, FullFeedbackRecirculatesWithoutDecay) {
    // Each write is x plus the left output, so on the first sample the slot holds x + x = 2x.
    // Afterwards the filter input is silent and each returning echo is written back unchanged.
    auto effect = makeMurkwell(withMix({{kLpFreq, 1.0f}, {kDelayTime, 1.0f}, {kFeedBack, 1.0f}}));
    std::vector<float> input(8 * 22051 + 1000, 0.0f);
    input[0] = 1.0f;
    const Stereo out = runReplacing(*effect, input, 4096);

    // The first slot holds x plus the filter output, both x on the first sample.
    const float x = firstOutput(1.0f, 1.0f);
    const float peak = static_cast<float>(2.0 * x);
    struct Cluster {
        int start, end, peakAt;
        float peak;
        double energy;
    };
    std::vector<Cluster> clusters;
    for (int n = 0; n < static_cast<int>(input.size()); ++n) {
        const float v = out.left[n];
        if (std::fabs(v) <= 1e-6f) continue;
        // Samples above 1e-6 with a gap of at most 1,000 between them form one cluster.
        if (clusters.empty() || n - clusters.back().end > 1000)
            clusters.push_back({n, n, n, 0.0f, 0.0});
        Cluster& c = clusters.back();
        c.end = n;
        c.energy += double(v) * v;
        if (std::fabs(v) > c.peak) {
            c.peak = std::fabs(v);
            c.peakAt = n;
        }
    }
    // Eight passes of at most 22,051 samples fit within 8 x 22,051 + 1,000 samples.
    ASSERT_EQ(clusters.size(), 9u);  // the direct sound and eight echoes
    EXPECT_EQ(clusters[0].start, 0);
    for (size_t k = 1; k < clusters.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(clusters[k].peak, peak);
        const int lag = clusters[k].peakAt - clusters[k - 1].peakAt;
        if (k > 1) {
            EXPECT_TRUE(lag == 22050 || lag == 22051) << lag;
        }
        // Slot 22,050 is read at write positions 44,100 and 0, so every
        // second pass carries the peak twice; slot 44,100, which keeps the
        // first copy, is never read, so the next pass drops it again.
        if (k > 2) {
            EXPECT_EQ(clusters[k].energy, clusters[k - 2].energy);
        }
        // At cutoff 1 the stage decay factor is 1 - 1.16 = -0.16, so each echo dies out within a
        // few hundred samples.
        EXPECT_LT(clusters[k].end - clusters[k].start, 200);
    }
    // Slot 0 is at most 22,050, so its first return comes after exactly 22,050 samples.
    EXPECT_EQ(clusters[1].peakAt, 22050);
}

// Slots 0 to 44,100 are written in turn and the position wraps to 0 after 44,100. The line holds
// 44,105, so slots 44,101 to 44,104 are never written and keep 0.
TEST(MurkwellEcho, WritePositionCyclesThrough44101Slots) {
    auto effect = makeMurkwell(withMix({{kDelayTime, 0.7f}, {kFeedBack, 0.9f}, {kLpFreq, 0.6f}}));
    MurkwellProbe probe(*effect);
    const std::vector<float> input = noise(2 * kCycle + 10, 17);
    std::vector<float> right(input.size(), 0.0f), out0(input.size()), out1(input.size());
    for (size_t n = 0; n < input.size(); ++n) {
        float* inputs[2] = {const_cast<float*>(&input[n]), &right[n]};
        float* outputs[2] = {&out0[n], &out1[n]};
        effect->processReplacing(inputs, outputs, 1);
        ASSERT_EQ(probe.writePos(), static_cast<float>((n + 1) % kCycle)) << n;
    }
    EXPECT_NE(probe.delaySlot(44100), 0.0f);
    for (int i = 44101; i < kLineSize; ++i) EXPECT_EQ(probe.delaySlot(i), 0.0f) << i;
}

// Bit-exact comparison with the step-by-step model.
struct Scenario {
    // The name appears in the failure messages and, made alphanumeric, in the test name.
    const char* name;
    Params first;
    Params second;  // from switchAt on
    // Blocks are cut at switchAt, so no block straddles the change; 0 means the first set is never
    // used.
    int switchAt;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class MurkwellMatchesModel : public ::testing::TestWithParam<Scenario> {};

// Block sizes cycle through 1, 7, 64, 511, 1,000 and 4,096, so block boundaries fall at varied
// points. Parameters are sent before every block to both instances and the model. The right input
// is loud noise, so any leak of it into the output would break the bit match.
TEST_P(MurkwellMatchesModel, BothEntriesBitExact) {
    const Scenario s = GetParam();
    const int total = 100000;
    const std::vector<float> input = noise(total, 1234, 0.8f);
    const std::vector<float> before = noise(total, 4321, 0.5f);
    const int blockSizes[] = {1, 7, 64, 511, 1000, 4096};

    Murkwell replacing(nullptr);
    Murkwell accumulating(nullptr);
    ReferenceMurkwell model;
    std::vector<float> right = noise(total, 99, 10.0f);
    std::vector<float> outL(total), outR(total);
    std::vector<float> accL = before, accR = before;

    int n = 0;
    for (int b = 0; n < total; ++b) {
        const Params& p = n < s.switchAt ? s.first : s.second;
        int frames = std::min(blockSizes[b % 6], total - n);
        // This shortens a block so that it ends exactly at switchAt.
        if (n < s.switchAt) frames = std::min(frames, s.switchAt - n);
        for (int i = 0; i < kParams; ++i) {
            replacing.setParameter(i, p.v[i]);
            accumulating.setParameter(i, p.v[i]);
        }
        model.set(p);
        float* inputs[2] = {const_cast<float*>(input.data()) + n, right.data() + n};
        float* outputs[2] = {outL.data() + n, outR.data() + n};
        replacing.processReplacing(inputs, outputs, frames);
        float* accOutputs[2] = {accL.data() + n, accR.data() + n};
        accumulating.process(inputs, accOutputs, frames);

        for (int k = n; k < n + frames; ++k) {
            const auto [expL, expR] = model.replacing(input[k]);
            ASSERT_EQ(bitsOf(outL[k]), bitsOf(expL))
                << s.name << " left, sample " << k << ": " << outL[k] << " vs " << expL;
            ASSERT_EQ(bitsOf(outR[k]), bitsOf(expR))
                << s.name << " right, sample " << k << ": " << outR[k] << " vs " << expR;
            // The accumulating entry adds only the wet outputs scaled by Mix to the old buffer
            // contents; the dry term is not part of it.
            const double mix = p.v[kMix];
            ASSERT_EQ(bitsOf(accL[k]), bitsOf(static_cast<float>(model.outputLeft * mix + before[k])))
                << s.name << " accumulating left, sample " << k;
            ASSERT_EQ(bitsOf(accR[k]), bitsOf(static_cast<float>(model.outputRight * mix + before[k])))
                << s.name << " accumulating right, sample " << k;
        }
        n += frames;
    }
}

// Each set lists Mix, LP Freq, LP Res, Attack, Release, Amount, LFO Speed, LFO Depth, Delay Time
// and FeedBack, in that order.
const Params kDefaultWet = withMix({});
const Params kSwept = {{1.0f, 0.3f, 0.5f, 0.01f, 0.1f, 0.4f, 0.3f, 0.5f, 0.25f, 0.5f}};
const Params kBright = {{0.6f, 0.9f, 0.2f, 0.002f, 0.05f, 0.6f, 1.0f, 1.0f, 1.0f, 1.0f}};
// Delay Time 0.01 puts the taps 220.5 and 110.25 slots back, so the fractional positions are
// truncated by the int conversion.
const Params kShortLoop = {{0.35f, 0.0f, 0.65f, 0.5f, 1.0f, 1.0f, 0.05f, 0.8f, 0.01f, 0.9f}};
const Params kOddSteps = {{1.0f, 0.7f, 0.3f, 0.0f, 0.0f, 0.3f, 0.77f, 0.3f, 0.6f, 0.25f}};
// LP Res 1 gives the largest resonance the clamp allows, 4, with attack and release 0 and full
// envelope amount.
const Params kRunaway = {{1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.3f, 0.5f}};

INSTANTIATE_TEST_SUITE_P(
    ParameterSets, MurkwellMatchesModel,
    ::testing::Values(Scenario{"default, Mix 1", kDefaultWet, kDefaultWet, 0},
                      Scenario{"swept", kSwept, kSwept, 0},
                      Scenario{"bright, full delay and feedback", kBright, kBright, 0},
                      Scenario{"short loop", kShortLoop, kShortLoop, 0},
                      Scenario{"odd steps", kOddSteps, kOddSteps, 0},
                      Scenario{"runaway resonance", kRunaway, kRunaway, 0},
                      Scenario{"swept then bright", kSwept, kBright, 40000}),
    [](const testing::TestParamInfo<Scenario>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_'.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Both instances run the same first half. Program changes, suspend and resume, a 96 kHz rate and a
// new block size must leave the second half bit-identical, which shows none of them resets the
// state. The coefficients use a fixed 44,100.
TEST(MurkwellState, ProgramChangesSuspendAndSampleRateLeaveTheStateAlone) {
    const std::vector<float> input = noise(30000, 55, 0.7f);
    auto plain = makeMurkwell(kSwept);
    auto disturbed = makeMurkwell(kSwept);
    const Stereo a1 = runReplacing(*plain, std::vector<float>(input.begin(), input.begin() + 15000));
    const Stereo b1 = runReplacing(*disturbed, std::vector<float>(input.begin(), input.begin() + 15000));
    ASSERT_EQ(a1.left, b1.left);

    disturbed->setProgram(1);
    disturbed->setProgram(0);  // program 0 holds the edits
    disturbed->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    disturbed->dispatcher(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    disturbed->dispatcher(effSetBlockSize, 0, 64, nullptr, 0.0f);
    disturbed->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);

    const std::vector<float> rest(input.begin() + 15000, input.end());
    const Stereo a2 = runReplacing(*plain, rest);
    const Stereo b2 = runReplacing(*disturbed, rest);
    EXPECT_EQ(a2.left, b2.left);
    EXPECT_EQ(a2.right, b2.right);
}

// Values outside [0, 1] act as their clamp, and no index leaves the line.
TEST(MurkwellState, OutOfRangeParametersActClamped) {
    struct Case {
        int index;
        float odd;
        float clamped;
    };
    // NaN must act as 0, infinity as 1, and -0 as 0. Each run of 50,000 samples is longer than one
    // write cycle, so the clamped delay time is exercised through the wrap.
    const Case cases[] = {
        {kDelayTime, 3.0f, 1.0f},  {kDelayTime, -1.0f, 0.0f}, {kDelayTime, kNaN, 0.0f},
        {kFeedBack, 2.0f, 1.0f},   {kLpRes, kNaN, 0.0f},      {kLpRes, 9.0f, 1.0f},
        {kLfoSpeed, kInf, 1.0f},   {kLfoDepth, -kInf, 0.0f},  {kAttack, -0.0f, 0.0f},
        {kLpFreq, 1e30f, 1.0f},    {kAmount, -5.0f, 0.0f},    {kRelease, 7.0f, 1.0f},
    };
    const std::vector<float> input = noise(50000, 66, 0.6f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << c.index << " value " << c.odd);
        Params odd = kSwept, clamped = kSwept;
        odd.v[c.index] = c.odd;
        clamped.v[c.index] = c.clamped;
        auto a = makeMurkwell(odd);
        auto b = makeMurkwell(clamped);
        // getParameter hands back the odd value bit for bit, so the clamp is applied when the
        // value is used, not when it is stored.
        EXPECT_EQ(bitsOf(a->getParameter(c.index)), bitsOf(c.odd));
        const Stereo oa = runReplacing(*a, input);
        const Stereo ob = runReplacing(*b, input);
        for (size_t n = 0; n < input.size(); ++n) {
            ASSERT_EQ(bitsOf(oa.left[n]), bitsOf(ob.left[n])) << n;
            ASSERT_EQ(bitsOf(oa.right[n]), bitsOf(ob.right[n])) << n;
        }
    }
}

}  // namespace
