// Pamblet: tap lags, feedback, the LFO sweep, a bit-exact comparison with a
// plain step-by-step model of the delay, and what out-of-range parameters,
// non-finite samples and overflowing feedback do to an instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <vector>

#include "effects/pamblet/pamblet.h"
#include "effects/test_support/effect_test_support.h"

namespace {

constexpr int kCycle = 44101;  // the write position takes the values 0 to 44,100

using namespace effect_test;

constexpr auto makePamblet = &makeEffect<Pamblet>;

// ---------------------------------------------------------------------------
// Worked values

TEST(PambletTaps, FreshInstanceWithMixZeroReturnsTheLeftInputOnBothSides) {
    auto fx = makePamblet({});
    const std::vector<float> in = noise(3000, 7);
    const Stereo out = runReplacing(*fx, in, 128);
    expectSameBits(out.left, in, "left");
    expectSameBits(out.right, in, "right");
}

TEST(PambletTaps, LagsFollowDelayTimeAndGrowByOneWhileTheReadPositionWraps) {
    // A tap lags `lag` samples, and one more while the write position is
    // below `wrapBelow` (its read position was wrapped by adding 44,100 to a
    // line of 44,101 positions).
    struct Case {
        float delayTime;
        int left, leftWrapBelow, right, rightWrapBelow;
    };
    const Case cases[] = {
        {0.0f, 2, 2, 1, 1},     // 0 stands for 0.001: 1.764 and 0.882 samples back
        {0.0001f, 1, 1, 1, 1},  // used as it is: 0.1764 and 0.0882 samples back
        {0.5f, 882, 882, 441, 441},
        {1.0f, 1764, 1764, 882, 882},
    };
    const std::vector<float> in = ramp(2 * kCycle + 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Delay Time " << c.delayTime);
        auto fx = makePamblet({{Pamblet::kMix, 1.0f}, {Pamblet::kDelayTime, c.delayTime}});
        const Stereo out = runReplacing(*fx, in, 1000);
        std::vector<float> left(in.size()), right(in.size());
        for (int i = 0; i < static_cast<int>(in.size()); ++i) {
            const int w = i % kCycle;
            const int fromLeft = i - c.left - (w < c.leftWrapBelow ? 1 : 0);
            const int fromRight = i - c.right - (w < c.rightWrapBelow ? 1 : 0);
            left[i] = fromLeft >= 0 ? in[fromLeft] : 0.0f;
            right[i] = fromRight >= 0 ? in[fromRight] : 0.0f;
        }
        expectSameBits(out.left, left, "left tap");
        expectSameBits(out.right, right, "right tap");
    }
}

TEST(PambletTaps, OnlyTheLeftEchoFeedsBackScaledByFeedback) {
    // One impulse, Delay Time 0.5: left echoes every 882 samples, each one
    // Feedback times the last; the right tap (441 back) reads the same line.
    for (const float feedback : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "Feedback " << feedback);
        auto fx = makePamblet(
            {{Pamblet::kMix, 1.0f}, {Pamblet::kDelayTime, 0.5f}, {Pamblet::kFeedback, feedback}});
        std::vector<float> in(20000, 0.0f);
        in[0] = 1.0f;
        const Stereo out = runReplacing(*fx, in, 512);
        std::vector<float> left(in.size(), 0.0f), right(in.size(), 0.0f);
        float echo = 1.0f;
        const int frames = static_cast<int>(in.size());
        for (int k = 1; k * 882 - 441 < frames; ++k) {
            if (k * 882 < frames) left[k * 882] = echo;
            right[k * 882 - 441] = echo;  // the slot that gives the next left echo
            echo *= feedback;
        }
        expectSameBits(out.left, left, "left");
        expectSameBits(out.right, right, "right");
    }
}

TEST(PambletTaps, LfoDepthLengthensBothLagsTogetherByUpTo44Samples) {
    // LFO speed 1: a 5 Hz triangle, 8820 samples per period; LFO depth 1 adds
    // up to 44.1 samples to both lags.
    auto fx = makePamblet({{Pamblet::kMix, 1.0f},
                           {Pamblet::kDelayTime, 0.5f},
                           {Pamblet::kLfoSpeed, 1.0f},
                           {Pamblet::kLfoDepth, 1.0f}});
    const std::vector<float> in = ramp(2000 + 8820);
    const Stereo out = runReplacing(*fx, in, 441);
    int minLeft = 1 << 30, maxLeft = 0, frameOfMax = 0, minRight = 1 << 30, maxRight = 0;
    // From frame 2000 on no read position wraps; the window holds the LFO's
    // first peak (frame 4410) and trough (8820).
    for (int i = 2000; i < static_cast<int>(in.size()); ++i) {
        const int leftLag = i + 1 - static_cast<int>(out.left[i]);
        const int rightLag = i + 1 - static_cast<int>(out.right[i]);
        EXPECT_GE(leftLag - rightLag, 440) << "frame " << i;
        EXPECT_LE(leftLag - rightLag, 442) << "frame " << i;
        if (leftLag > maxLeft) {
            maxLeft = leftLag;
            frameOfMax = i;
        }
        minLeft = std::min(minLeft, leftLag);
        minRight = std::min(minRight, rightLag);
        maxRight = std::max(maxRight, rightLag);
    }
    // A lag of 882 + m samples reads a slot ceil(882 + m) back: 927 at the
    // peak (m just under 44.1), 882 or 883 at the trough (m near 0).
    EXPECT_EQ(maxLeft, 927);
    EXPECT_EQ(maxRight, 486);
    EXPECT_GE(minLeft, 882);
    EXPECT_LE(minLeft, 883);
    EXPECT_EQ(minRight - minLeft, -441);
    EXPECT_NEAR(frameOfMax, 4410, 60);
}

// ---------------------------------------------------------------------------
// Exact arithmetic against a plain model: every named quantity a float,
// every right-hand side in double, 44.1, 0.5 and the right tap's 1764 double.

struct PambletModel {
    float p[Pamblet::kNumParams] = {};
    float lfoPhase = 0.0f;
    bool lfoRising = true;
    std::vector<float> delayLine = std::vector<float>(44105, 0.0f);
    float writePos = 0.0f;

    static int index(float position) {
        const int i = static_cast<int>(position);
        if (i < 0 || i > 44100) {
            ADD_FAILURE() << "model index " << i;
            return 0;
        }
        return i;
    }

    // Returns the dry term: the input itself.
    float tick(float inputLeft, float& outputLeft, float& outputRight) {
        const float step = static_cast<float>(static_cast<double>(p[3]) / 4410.0);
        advanceTriangleLfo(lfoPhase, lfoRising, step);
        const float m = static_cast<float>(static_cast<double>(lfoPhase) *
                                           (static_cast<double>(p[4]) * 44.1));
        float d = p[1];
        if (d == 0.0f) d = 0.001f;
        float p1 = static_cast<float>(static_cast<double>(writePos) -
                                      static_cast<double>(d) * 1764.0 - static_cast<double>(m));
        if (p1 < 0.0f) p1 = static_cast<float>(static_cast<double>(p1) + 44100.0);
        outputLeft = delayLine[index(p1)];
        float p2 = static_cast<float>(static_cast<double>(writePos) -
                                      static_cast<double>(d) * 0.5 * 1764.0 -
                                      static_cast<double>(m));
        if (p2 < 0.0f) p2 = static_cast<float>(static_cast<double>(p2) + 44100.0);
        outputRight = delayLine[index(p2)];
        const int w = index(writePos);
        delayLine[w] = inputLeft;
        delayLine[w] = static_cast<float>(static_cast<double>(outputLeft) * p[2] +
                                          static_cast<double>(delayLine[w]));
        writePos = static_cast<float>(static_cast<double>(writePos) + 1.0);
        if (writePos > 44100.0f) writePos = 0.0f;
        return inputLeft;
    }
};

TEST(PambletModelComparison, BothOutputsMatchThePlainModelBitForBit) {
    using P = Pamblet;
    const struct {
        const char* name;
        std::vector<Change> changes;
    } scenarios[] = {
        {"swept taps, then full feedback, then the shortest lags",
         {{0, P::kMix, 0.3f}, {0, P::kDelayTime, 0.37f}, {0, P::kFeedback, 0.6f},
          {0, P::kLfoSpeed, 0.8f}, {0, P::kLfoDepth, 0.9f},
          {15000, P::kDelayTime, 1.0f}, {15000, P::kFeedback, 1.0f},
          {30000, P::kDelayTime, 0.0f}, {30000, P::kLfoSpeed, 0.05f},
          {45000, P::kLfoDepth, 0.0f}, {45000, P::kDelayTime, 0.0001f},
          {52000, P::kMix, 0.77f}, {52000, P::kFeedback, 0.25f}}},
        {"wet only, strong feedback, fastest deepest LFO, then dry",
         {{0, P::kMix, 1.0f}, {0, P::kDelayTime, 0.5f}, {0, P::kFeedback, 0.95f},
          {0, P::kLfoSpeed, 1.0f}, {0, P::kLfoDepth, 1.0f},
          {20000, P::kMix, 0.0f}, {20000, P::kDelayTime, 0.013f},
          {40000, P::kMix, 0.3f}, {40000, P::kLfoSpeed, 0.33f}}},
        {"default program with Mix 0.3, then odd values",
         {{0, P::kMix, 0.3f},
          {9000, P::kDelayTime, 0.123456f}, {9000, P::kLfoDepth, 0.5f},
          {9100, P::kLfoSpeed, 0.999f}, {27000, P::kFeedback, 0.999f}}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        expectMatchesModel<Pamblet, PambletModel>(s.changes, 60000,
                                                  0x5eed + static_cast<uint32_t>(s.changes.size()));
    }
}

// ---------------------------------------------------------------------------
// Failure cases

const float kBusy[Pamblet::kNumParams] = {0.3f, 0.6f, 0.7f, 0.9f, 0.8f};

TEST(PambletFailure, OutOfRangeParametersActAsTheClampedValueAndLeaveTheInstanceWorking) {
    expectOutOfRangeParametersActClamped<Pamblet>(kBusy, 1.0f);
}

TEST(PambletFailure, NonFiniteInputSamplesCountAsSilence) {
    expectNonFiniteInputCountsAsSilence<Pamblet>(kBusy, 1.0f);
}

TEST(PambletFailure, FullScaleInputWithFeedbackOneLeavesNoInfinityInTheLine) {
    // Feedback 1 adds each echo of a largest-float burst to the burst itself:
    // the sums overflow. The line must keep finite values, and once Feedback
    // is lowered, silence in gives silence out.
    auto fx = makePamblet({{Pamblet::kMix, 0.5f},
                           {Pamblet::kDelayTime, 1.0f},
                           {Pamblet::kFeedback, 1.0f},
                           {Pamblet::kLfoSpeed, 0.3f},
                           {Pamblet::kLfoDepth, 0.5f}});
    std::vector<float> burst(12000);
    for (int i = 0; i < 12000; ++i) burst[i] = i < 6000 ? FLT_MAX : -0.99f * FLT_MAX;
    // Silent from frame 1900 on: the longest lag is under 1810 samples.
    expectOverflowStaysFiniteAndDiesAway(*fx, burst, Pamblet::kFeedback, 4000, 1900);
}

TEST(PambletFailure, RandomSettingsWithHugeSamplesNeverGiveNonFiniteOutput) {
    expectRandomSettingsWithHugeSamplesStayFinite<Pamblet>();
}

}  // namespace
