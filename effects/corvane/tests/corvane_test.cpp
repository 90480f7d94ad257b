// Corvane: the waveshaper, the delay and its feedback, the resonators'
// coefficients seen through their impulse responses, a bit-exact comparison
// with a plain step-by-step model, and what out-of-range parameters,
// non-finite or huge samples and overflowing feedback do to an instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "effects/corvane/corvane.h"
#include "effects/test_support/effect_test_support.h"

namespace {

using namespace effect_test;

constexpr auto makeCorvane = &makeEffect<Corvane>;

// The waveshaper, for a sample whose integer part is n: (n + k) x / (x² + (k − 1) n + 1),
// clamped to [-1, 1] with a NaN going to -1.
float shaped(float k, float x, double n) {
    const float y = static_cast<float>((n + k) * static_cast<double>(x) /
                                       (static_cast<double>(x) * x + (k - 1.0) * n + 1.0));
    if (y > 1.0f) return 1.0f;
    if (!(y >= -1.0f)) return -1.0f;
    return y;
}

// ---------------------------------------------------------------------------
// Worked values

TEST(CorvaneSignal, FreshInstanceGivesTheInputOnBothSidesWhateverTheMix) {
    // Delay Time 0 reads the sample just written; both centres at 0 and
    // q = 0 make each resonator a0 = 1, a1 = b2 = 0. No shaping, no clamp.
    const std::vector<float> in = noise(3000, 7, 3.0f);
    for (const float mix : {0.0f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "Mix " << mix);
        auto fx = makeCorvane({{Corvane::kMix, mix}});
        const Stereo out = runReplacing(*fx, in, 128);
        expectSameBits(out.left, in, "left");
        expectSameBits(out.right, in, "right");
    }
}

TEST(CorvaneSignal, WithMixZeroTheOutputIsTheDelayedSampleOneMoreWhileItsPositionWraps) {
    // Mix 0 leaves only the dry term, which after `tick` is the delayed
    // sample. The tap lags `lag` samples, one more while the write position
    // is below `wrapBelow`; with Delay Time 0 Feedback changes nothing.
    const struct {
        float delayTime, feedback;
        int lag, wrapBelow;
    } cases[] = {
        {0.0f, 0.0f, 0, 0},         {0.0f, 1.0f, 0, 0},
        {0.3f, 0.0f, 530, 530},     // 529.2 samples back
        {0.5f, 0.0f, 882, 882},     {1.0f, 0.0f, 1764, 1764},
    };
    constexpr int kCycle = 44101;
    const std::vector<float> in = ramp(2 * kCycle + 2000);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Delay Time " << c.delayTime << ", Feedback "
                                        << c.feedback);
        auto fx = makeCorvane({{Corvane::kDelayTime, c.delayTime},
                               {Corvane::kFeedback, c.feedback},
                               {Corvane::kBandFreq, 0.3f},
                               {Corvane::kBandRes, 0.7f}});  // filters out of the picture
        const Stereo out = runReplacing(*fx, in, 1000);
        std::vector<float> expected(in.size());
        for (int i = 0; i < static_cast<int>(in.size()); ++i) {
            const int from = i - c.lag - (i % kCycle < c.wrapBelow ? 1 : 0);
            expected[i] = from >= 0 ? in[from] : 0.0f;
        }
        expectSameBits(out.left, expected, "left");
        expectSameBits(out.right, expected, "right");
    }
}

TEST(CorvaneSignal, TheDryTermIsTheShapedDelayedSample) {
    // Distortion 0.05 gives k = 1: x / (x * x + 1) for samples inside (-1, 1).
    auto fx = makeCorvane({{Corvane::kDistortion, 0.05f}, {Corvane::kDelayTime, 0.5f}});
    const std::vector<float> in = noise(3000, 5, 0.99f);
    const Stereo out = runReplacing(*fx, in, 300);
    std::vector<float> expected(in.size(), 0.0f);
    for (size_t i = 882; i < in.size(); ++i) expected[i] = shaped(1.0f, in[i - 882], 0.0);
    expectSameBits(out.left, expected, "left");
    expectSameBits(out.right, expected, "right");
}

TEST(CorvaneSignal, FeedbackScalesEachEchoAndStaysOutsideTheFilters) {
    for (const float feedback : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "Feedback " << feedback);
        auto fx = makeCorvane({{Corvane::kDelayTime, 0.5f},
                               {Corvane::kFeedback, feedback},
                               {Corvane::kBandFreq, 0.2f},
                               {Corvane::kBandRes, 0.9f}});
        std::vector<float> in(20000, 0.0f);
        in[0] = 1.0f;
        const Stereo out = runReplacing(*fx, in, 512);
        std::vector<float> expected(in.size(), 0.0f);
        float echo = 1.0f;
        for (size_t k = 1; k * 882 < in.size(); ++k, echo *= feedback) expected[k * 882] = echo;
        expectSameBits(out.left, expected, "left");
        expectSameBits(out.right, expected, "right");
    }
}

TEST(CorvaneSignal, WaveshaperExamples) {
    // Mix 0 and Delay Time 0: both outputs are the shaped sample itself.
    const struct {
        float distortion, sample, result;
    } cases[] = {
        {0.5f, 0.5f, 1.0f},     // k = 10: 10 x 0.5 / 1.25 = 4, clamped
        {0.05f, 0.5f, 0.4f},    // k = 1: 0.5 / 1.25
        {0.05f, -0.25f, static_cast<float>(-0.25 / 1.0625)},
        {0.5f, -0.5f, -1.0f},   // -4, clamped
        {0.5f, -1.5f, 1.0f},    // n = -1: 9 x -1.5 / -5.75 = 2.35, clamped: the sign flips
        {0.05f, 2.5f, 1.0f},    // n = 2: 7.5 / 7.25
        {0.15f, -1.0f, -1.0f},  // k = 3: -2 / 0, minus infinity, clamped
        {0.15f, 1.0f, 1.0f},    // 4 / 4
        {0.0f, 1.5f, 1.5f},     // Distortion 0: no shaping and no clamp
        {0.0f, -7.0f, -7.0f},
        {0.0f, 3e38f, 3e38f},
        {0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Distortion " << c.distortion << ", sample "
                                        << c.sample);
        auto fx = makeCorvane({{Corvane::kDistortion, c.distortion}});
        const Stereo out = runReplacing(*fx, {c.sample});
        EXPECT_EQ(bitsOf(out.left[0]), bitsOf(c.result)) << out.left[0];
        EXPECT_EQ(bitsOf(out.right[0]), bitsOf(c.result)) << out.right[0];
    }
}

TEST(CorvaneSignal, SamplesBeyondTheIntegerRangeAreShapedByTheirIntegerPart) {
    const float samples[] = {2147483520.0f, 2147483648.0f, -2147483648.0f, 3e9f, -5e9f,
                             1e18f,         -1e18f,        1e20f,          -1e20f,
                             FLT_MAX,       -FLT_MAX};
    for (const float distortion : {0.05f, 0.5f, 1.0f}) {
        for (const float x : samples) {
            SCOPED_TRACE(testing::Message() << "Distortion " << distortion << ", sample " << x);
            const float k = static_cast<float>(distortion * 20.0);
            auto fx = makeCorvane({{Corvane::kDistortion, distortion}});
            const float y = runReplacing(*fx, {x}).left[0];
            ASSERT_TRUE(y >= -1.0f && y <= 1.0f) << y;
            // Beyond 2^23 a float is a whole number: it is its own integer part.
            EXPECT_EQ(bitsOf(y), bitsOf(shaped(k, x, x)));
            if (std::fabs(x) < 9.2e18f) {
                EXPECT_EQ(bitsOf(y), bitsOf(shaped(k, x, static_cast<double>(
                                                              static_cast<int64_t>(x)))));
            }
        }
    }
}

// The impulse response of a resonator with the given coefficients.
std::vector<float> impulseResponse(float a0, float a1, float b2, int frames) {
    std::vector<float> y(frames);
    float prev1 = 0.0f, prev2 = 0.0f;
    for (int i = 0; i < frames; ++i) {
        y[i] = static_cast<float>(static_cast<double>(a0) * (i == 0 ? 1.0 : 0.0) +
                                  static_cast<double>(a1) * prev1 +
                                  static_cast<double>(b2) * prev2);
        prev2 = prev1;
        prev1 = y[i];
    }
    return y;
}

TEST(CorvaneResonators, BandResAboveNineTenthsIsHeldAtTheFloatNearestNineTenths) {
    // Band Freq 0.2 puts both centres at 0.1; with q = 0.9 the coefficients
    // are a0 = 0.11197186, a1 = 1.4562305, b2 = -0.80999994.
    // The first 600 samples stay clear of the subnormal range, which block
    // processing flushes to zero.
    const std::vector<float> expected = impulseResponse(0.11197186f, 1.4562305f, -0.80999994f, 600);
    std::vector<float> in(3000, 0.0f);
    in[0] = 1.0f;
    for (const float bandRes : {0.9f, 0.95f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "Band Res " << bandRes);
        auto fx = makeCorvane(
            {{Corvane::kMix, 1.0f}, {Corvane::kBandFreq, 0.2f}, {Corvane::kBandRes, bandRes}});
        const Stereo out = runReplacing(*fx, in, 700);
        expectSameBits({out.left.begin(), out.left.begin() + 600}, expected, "left");
        expectSameBits({out.right.begin(), out.right.begin() + 600}, expected, "right");
        // Poles inside the unit circle: the ringing dies away.
        EXPECT_EQ(out.left[2999], 0.0f);
        EXPECT_EQ(out.right[2999], 0.0f);
    }
}

TEST(CorvaneResonators, QuarterRateCentreWithHalfRadius) {
    // Band Freq 0.5, Band Res 0.5: fc = 0.25, c = -1.0341156e-13 (just past a
    // quarter turn), a0 = 0.75, a1 = 2 x 0.5 x c, b2 = -0.25.
    auto fx = makeCorvane(
        {{Corvane::kMix, 1.0f}, {Corvane::kBandFreq, 0.5f}, {Corvane::kBandRes, 0.5f}});
    const Stereo out = runReplacing(*fx, {1.0f, 0.0f, 0.0f});
    for (const auto* side : {&out.left, &out.right}) {
        EXPECT_EQ((*side)[0], 0.75f);
        EXPECT_NEAR((*side)[1] / (0.75 * -1.0341156e-13), 1.0, 1e-6);  // a1 x y0
        EXPECT_EQ((*side)[2], -0.1875f);                                 // b2 x y0
    }
}

// ---------------------------------------------------------------------------
// Exact arithmetic against a plain model: every named quantity a float,
// every right-hand side in double, 6.28318530718 and the 0.9 of the
// comparison double.

struct CorvaneModel {
    float p[Corvane::kNumParams] = {};
    float lfoPhase = 0.0f;
    bool lfoRising = true;
    std::vector<float> delayLine = std::vector<float>(44105, 0.0f);
    float writePos = 0.0f;
    float leftPrev1 = 0.0f, leftPrev2 = 0.0f, rightPrev1 = 0.0f, rightPrev2 = 0.0f;

    static int index(float position) {
        const int i = static_cast<int>(position);
        if (i < 0 || i > 44100) {
            ADD_FAILURE() << "model index " << i;
            return 0;
        }
        return i;
    }

    static float resonate(float fc, float q, float input, float& prev1, float& prev2) {
        if (fc > 1.0f) {
            fc = 1.0f;
        } else if (fc < 0.0f) {
            fc = 0.0f;
        }
        const float c = static_cast<float>(std::cos(static_cast<double>(fc) * 6.28318530718));
        const float a1 = static_cast<float>(2.0 * q * c);
        const float c2 = static_cast<float>(static_cast<double>(c) * c);
        const float a0 = static_cast<float>(
            (1.0 - q) * std::sqrt((static_cast<double>(q) - 4.0 * c2 + 2.0) * q + 1.0));
        const float b2 = static_cast<float>(-static_cast<double>(q) * q);
        const float output = static_cast<float>(static_cast<double>(a0) * input +
                                                static_cast<double>(a1) * prev1 +
                                                static_cast<double>(b2) * prev2);
        prev2 = prev1;
        prev1 = output;
        return output;
    }

    // Returns inputLeft as the step leaves it: the delayed sample.
    float tick(float inputLeft, float& outputLeft, float& outputRight) {
        const float step = static_cast<float>(static_cast<double>(p[6]) / 2205.0);
        advanceTriangleLfo(lfoPhase, lfoRising, step);
        const float d = p[7];
        float q = p[5];
        if (static_cast<double>(q) > 0.9) q = 0.9f;
        if (p[1] > 0.0f) {
            const float k = static_cast<float>(static_cast<double>(p[1]) * 20.0);
            const float x = inputLeft;
            const int n = static_cast<int>(x);  // the model's samples stay small
            inputLeft = static_cast<float>(
                (n + static_cast<double>(k)) * x /
                (static_cast<double>(x) * x + (static_cast<double>(k) - 1.0) * n + 1.0));
            if (inputLeft > 1.0f) {
                inputLeft = 1.0f;
            } else if (!(inputLeft >= -1.0f)) {
                inputLeft = -1.0f;
            }
        }
        float pos = static_cast<float>(static_cast<double>(writePos) -
                                       static_cast<double>(p[2]) * 1764.0);
        if (pos < 0.0f) pos = static_cast<float>(static_cast<double>(pos) + 44100.0);
        const int w = index(writePos);
        delayLine[w] = inputLeft;
        inputLeft = delayLine[index(pos)];
        delayLine[w] = static_cast<float>(static_cast<double>(inputLeft) * p[3] +
                                          static_cast<double>(delayLine[w]));
        writePos = static_cast<float>(static_cast<double>(writePos) + 1.0);
        if (writePos > 44100.0f) writePos = 0.0f;

        float fc = static_cast<float>(static_cast<double>(p[4]) / 2.0);
        fc = static_cast<float>(static_cast<double>(fc) - static_cast<double>(d) * lfoPhase);
        outputLeft = resonate(fc, q, inputLeft, leftPrev1, leftPrev2);
        fc = static_cast<float>(static_cast<double>(p[4]) / 2.0);
        fc = static_cast<float>(static_cast<double>(fc) -
                                (1.0 - static_cast<double>(lfoPhase)) * d);
        outputRight = resonate(fc, q, inputLeft, rightPrev1, rightPrev2);
        return inputLeft;
    }
};

// The comparison's left input reaches 2.5 and holds exact -1, 1 and -1.5 now
// and then, where the waveshaper's integer part and zero denominators matter.
float shaperTestSample(int i, Lcg& rng) {
    return i % 97 == 0 ? -1.0f : i % 89 == 0 ? 1.0f : i % 83 == 0 ? -1.5f : 2.5f * rng.uniform();
}

TEST(CorvaneModelComparison, BothOutputsMatchThePlainModelBitForBit) {
    using C = Corvane;
    const struct {
        const char* name;
        std::vector<Change> changes;
    } scenarios[] = {
        {"shaped and swept, then held resonance, full feedback, centres pulled below 0",
         {{0, C::kMix, 0.3f}, {0, C::kDistortion, 0.5f}, {0, C::kDelayTime, 0.5f},
          {0, C::kFeedback, 0.7f}, {0, C::kBandFreq, 0.4f}, {0, C::kBandRes, 0.8f},
          {0, C::kLfoSpeed, 0.6f}, {0, C::kLfoDepth, 0.5f},
          {10000, C::kDistortion, 0.03f}, {10000, C::kBandRes, 1.0f},
          {20000, C::kDelayTime, 1.0f}, {20000, C::kFeedback, 1.0f},
          {20000, C::kDistortion, 0.0f},
          {35000, C::kLfoDepth, 1.0f}, {35000, C::kBandFreq, 0.1f}, {35000, C::kLfoSpeed, 1.0f},
          {50000, C::kDistortion, 0.15f}, {50000, C::kDelayTime, 0.3f}}},
        {"dry term only with zero denominators, then wet, then a quarter-rate centre",
         {{0, C::kMix, 0.0f}, {0, C::kDistortion, 0.15f}, {0, C::kFeedback, 0.5f},
          {0, C::kBandFreq, 1.0f}, {0, C::kBandRes, 0.95f}, {0, C::kLfoSpeed, 1.0f},
          {0, C::kLfoDepth, 1.0f},
          {10000, C::kMix, 1.0f}, {10000, C::kDistortion, 0.05f}, {10000, C::kDelayTime, 0.77f},
          {30000, C::kBandRes, 0.9f}, {30000, C::kBandFreq, 0.5f}, {30000, C::kLfoDepth, 0.0f},
          {45000, C::kMix, 0.3f}, {45000, C::kDistortion, 1.0f}}},
        {"default program with Mix 0.3, then odd values",
         {{0, C::kMix, 0.3f},
          {7000, C::kBandFreq, 0.2f}, {7000, C::kBandRes, 0.5f},
          {7100, C::kDelayTime, 0.0001f}, {7100, C::kFeedback, 0.999f},
          {20000, C::kLfoSpeed, 0.01f}, {20000, C::kLfoDepth, 0.3f},
          {33000, C::kDistortion, 0.123456f}, {33000, C::kBandRes, 0.899999f}}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        expectMatchesModel<Corvane, CorvaneModel>(
            s.changes, 60000, 0xc0c0 + static_cast<uint32_t>(s.changes.size()), shaperTestSample);
    }
}

// ---------------------------------------------------------------------------
// Failure cases

const float kBusy[Corvane::kNumParams] = {0.3f, 0.4f, 0.6f, 0.7f, 0.3f, 0.8f, 0.9f, 0.8f};

TEST(CorvaneFailure, OutOfRangeParametersActAsTheClampedValueAndLeaveTheInstanceWorking) {
    expectOutOfRangeParametersActClamped<Corvane>(kBusy, 2.0f);
}

TEST(CorvaneFailure, NonFiniteInputSamplesCountAsSilence) {
    for (const float distortion : {0.0f, 0.4f}) {
        SCOPED_TRACE(testing::Message() << "Distortion " << distortion);
        float params[Corvane::kNumParams];
        std::copy(std::begin(kBusy), std::end(kBusy), params);
        params[Corvane::kDistortion] = distortion;
        expectNonFiniteInputCountsAsSilence<Corvane>(params, 2.0f);
    }
}

TEST(CorvaneFailure, FullScaleSamplesThroughFeedbackAndResonatorsStayFiniteAndDieAway) {
    // Distortion 0 lets largest-float samples into the line unclamped;
    // Feedback 1 adds the echoes to them and the narrow resonators amplify
    // them beyond the float range. Outputs must stay finite, and once
    // Feedback is lowered, silence in gives silence out.
    auto fx = makeCorvane({{Corvane::kMix, 0.5f},
                           {Corvane::kDelayTime, 1.0f},
                           {Corvane::kFeedback, 1.0f},
                           {Corvane::kBandFreq, 0.05f},
                           {Corvane::kBandRes, 1.0f},
                           {Corvane::kLfoSpeed, 0.4f},
                           {Corvane::kLfoDepth, 0.02f}});
    std::vector<float> burst(12000);
    for (int i = 0; i < 12000; ++i) burst[i] = (i / 7) % 2 ? FLT_MAX : -FLT_MAX;
    // Silent from frame 7000 on: 1765 samples of line, then the ringing decays.
    expectOverflowStaysFiniteAndDiesAway(*fx, burst, Corvane::kFeedback, 8000, 7000);
}

TEST(CorvaneFailure, AFullScaleStepOvershootingTheFloatRangeDoesNotJamTheResonators) {
    // Band Freq 0.02 and Band Res 1: the step response of each resonator
    // peaks about 15 % above the step, so a step to the largest float goes
    // beyond the float range inside the filter. Outputs must stay finite and
    // silence afterwards must ring down to silence.
    auto fx = makeCorvane(
        {{Corvane::kMix, 1.0f}, {Corvane::kBandFreq, 0.02f}, {Corvane::kBandRes, 1.0f}});
    std::vector<float> in(9000, 0.0f);
    std::fill(in.begin(), in.begin() + 2000, FLT_MAX);
    std::fill(in.begin() + 2000, in.begin() + 4000, -FLT_MAX);
    const Stereo out = runReplacing(*fx, in, 512);
    expectAllFinite(out.left, "left");
    expectAllFinite(out.right, "right");
    EXPECT_GT(*std::max_element(out.left.begin(), out.left.begin() + 2000), 0.9f * FLT_MAX);
    for (int i = 8000; i < 9000; ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
        ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
    }
}

TEST(CorvaneFailure, RandomSettingsWithHugeSamplesNeverGiveNonFiniteOutput) {
    expectRandomSettingsWithHugeSamplesStayFinite<Corvane>();
}

}  // namespace
