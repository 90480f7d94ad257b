// Tessary: read-head speeds, loop lengths, the order of read and write, a
// shrinking loop, a bit-exact comparison with a plain step-by-step model,
// and what out-of-range parameters, non-finite samples and overflowing
// feedback do to an instance.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/tessary/tessary.h"
#include "effects/test_support/effect_test_support.h"

namespace {

using namespace effect_test;

constexpr auto makeTessary = &makeEffect<Tessary>;

// An instance with Mix 1 and its read head frozen at 0 (Delay Time 0.5) that
// has written frames 1, 2, ... through one whole write cycle of `cycle` slots
// (the loop length's integer part plus one), so every slot of the loop holds
// a frame number: a value v read later lies in slot (v - 1) % cycle.
struct FilledLoop {
    std::unique_ptr<Tessary> fx;
    int cycle;
    int frame = 0;

    FilledLoop(float stepSize, int cycle)
        : fx(makeTessary({{Tessary::kMix, 1.0f},
                          {Tessary::kDelayTime, 0.5f},
                          {Tessary::kStepSize, stepSize}})),
          cycle(cycle) {
        run(cycle + 7);
    }
    Stereo run(int frames) {
        const Stereo out = runReplacing(*fx, ramp(frames, frame), 1024);
        frame += frames;
        return out;
    }
    int slotOf(float value) const { return (static_cast<int>(value) - 1) % cycle; }
};

// ---------------------------------------------------------------------------
// Worked values

TEST(TessaryLoop, FreshInstanceWithMixZeroReturnsTheLeftInputOnBothSides) {
    auto fx = makeTessary({});
    const std::vector<float> in = noise(3000, 7);
    const Stereo out = runReplacing(*fx, in, 128);
    expectSameBits(out.left, in, "left");
    expectSameBits(out.right, in, "right");
}

TEST(TessaryLoop, DelayTimeSetsTheReadHeadSpeed) {
    // Slots per sample: 5 - 10 x Delay Time, computed from the float value.
    const struct {
        float delayTime;
        double speed;
    } cases[] = {{0.0f, 5.0}, {0.3f, 2.0}, {0.4f, 1.0}, {0.45f, 0.5},
                 {0.5f, 0.0}, {0.6f, -1.0}, {1.0f, -5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Delay Time " << c.delayTime);
        FilledLoop loop(1.0f, 22051);  // L = 22050
        loop.fx->setParameter(Tessary::kDelayTime, c.delayTime);
        const Stereo out = loop.run(1001);
        // The backward heads wrap on the first sample only; measure after it.
        const int first = loop.slotOf(out.left[1]), last = loop.slotOf(out.left[1000]);
        EXPECT_NEAR((last - first) / 999.0, c.speed, 0.002);
        if (c.speed == 0.0) {
            for (int i = 0; i < 1001; ++i) ASSERT_EQ(loop.slotOf(out.left[i]), 0) << "frame " << i;
        }
    }
}

TEST(TessaryLoop, AHeadWrapsByExactlyTheLoopLength) {
    // From slot 0 a backward head lands at L - speed on its first sample.
    // Step Size 0.01 (as a float, just below 0.01) gives L = 220.5; the next
    // float gives L = 220.50002, which a head 0.50001 back tells apart.
    const float aboveOneHundredth = std::nextafter(0.01f, 1.0f);
    const struct {
        float stepSize, delayTime;
        int cycle, slot;
    } cases[] = {
        {0.0f, 1.0f, 221, 215},           {0.01f, 1.0f, 221, 215},
        {0.25f, 1.0f, 5513, 5507},        {0.5f, 1.0f, 11026, 11020},
        {1.0f, 1.0f, 22051, 22045},       {0.01f, 0.550001f, 221, 219},
        {aboveOneHundredth, 0.550001f, 221, 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Step Size " << c.stepSize << ", Delay Time "
                                        << c.delayTime);
        FilledLoop loop(c.stepSize, c.cycle);
        loop.fx->setParameter(Tessary::kDelayTime, c.delayTime);
        const Stereo out = loop.run(1);
        EXPECT_EQ(loop.slotOf(out.left[0]), c.slot);
        EXPECT_EQ(loop.slotOf(out.right[0]), c.slot);
    }
}

TEST(TessaryLoop, StepSizeSetsTheWriteCycleAndTheLeftHeadReadsBeforeTheWrite) {
    // Head frozen on slot 0. The write position returns to slot 0 every
    // floor(L) + 1 samples; the left output reads the slot before that
    // write, the right one after it.
    const struct {
        float stepSize;
        int cycle;
    } cases[] = {{0.0f, 221},     {0.01f, 221},     {std::nextafter(0.01f, 1.0f), 221},
                 {0.25f, 5513},   {0.5f, 11026},    {1.0f, 22051}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Step Size " << c.stepSize);
        auto fx = makeTessary({{Tessary::kMix, 1.0f},
                               {Tessary::kDelayTime, 0.5f},
                               {Tessary::kStepSize, c.stepSize}});
        const std::vector<float> in = ramp(3 * c.cycle + 5);
        const Stereo out = runReplacing(*fx, in, 1000);
        std::vector<float> left(in.size()), right(in.size());
        for (int f = 0; f < static_cast<int>(in.size()); ++f) {
            const int lastWrite = f / c.cycle * c.cycle;
            right[f] = in[lastWrite];
            left[f] = f % c.cycle != 0 ? in[lastWrite] : f >= c.cycle ? in[f - c.cycle] : 0.0f;
        }
        expectSameBits(out.left, left, "left");
        expectSameBits(out.right, right, "right");
    }
}

TEST(TessaryLoop, ShrinkingTheLoopRestartsTheWritePositionAtOnce) {
    auto fx = makeTessary({{Tessary::kMix, 1.0f},
                           {Tessary::kDelayTime, 0.5f},
                           {Tessary::kStepSize, 1.0f}});
    const std::vector<float> in = ramp(1300);
    runReplacing(*fx, std::vector<float>(in.begin(), in.begin() + 1000));
    fx->setParameter(Tessary::kStepSize, 0.0f);  // frame 1000 writes slot 1000, then back to 0
    const Stereo out = runReplacing(*fx, std::vector<float>(in.begin() + 1000, in.end()));
    EXPECT_EQ(out.right[0], in[0]);     // slot 0 still holds frame 0
    EXPECT_EQ(out.left[1], in[0]);      // frame 1001 overwrites slot 0 after the left read
    EXPECT_EQ(out.right[1], in[1001]);  // and before the right read
    EXPECT_EQ(out.right[221], in[1001]);
    EXPECT_EQ(out.right[222], in[1222]);  // 221 samples per cycle from then on
}

TEST(TessaryLoop, AHeadLeftOutsideAShrunkLoopWalksBackOneLoopLengthPerSample) {
    FilledLoop loop(1.0f, 22051);
    loop.fx->setParameter(Tessary::kDelayTime, 1.0f);  // backwards: 0 wraps to 22045
    ASSERT_EQ(loop.slotOf(loop.run(1).left[0]), 22045);
    const int shrunkAt = loop.frame;
    loop.fx->setParameter(Tessary::kStepSize, 0.0f);  // L = 220.5
    const Stereo out = loop.run(400);
    // Outside the new loop the slots still hold the long loop's frames, so
    // each read names its slot: 5 + 220.5 slots lower every sample.
    int previous = 22045, back = 0;
    while (back < 400 && loop.slotOf(out.left[back]) > 220) {
        const int slot = loop.slotOf(out.left[back]);
        EXPECT_TRUE(previous - slot == 225 || previous - slot == 226)
            << "from slot " << previous << " to " << slot;
        previous = slot;
        ++back;
    }
    EXPECT_GE(back, 95);
    EXPECT_LE(back, 100);
    // Back inside: only slots 0 to 220, written before or after the change.
    for (int i = back; i < 400; ++i) {
        const int written = static_cast<int>(out.left[i]) - 1;
        EXPECT_TRUE(written >= shrunkAt || written % 22051 <= 220) << "frame " << i;
    }
}

// ---------------------------------------------------------------------------
// Exact arithmetic against a plain model: every named quantity a float,
// every right-hand side in double, 44.1 and 0.01 double.

struct TessaryModel {
    float p[Tessary::kNumParams] = {};
    float lfoPhase = 0.0f;
    bool lfoRising = true;
    std::vector<float> delayLine = std::vector<float>(44105, 0.0f);
    float readPos = 0.0f;
    float writePos = 0.0f;

    static int index(float position) {
        const int i = static_cast<int>(position);
        if (i < 0 || i > 44104) {
            ADD_FAILURE() << "model index " << i;
            return 0;
        }
        return i;
    }

    // Returns the dry term: the input itself.
    float tick(float inputLeft, float& outputLeft, float& outputRight) {
        const float L = static_cast<double>(p[3]) > 0.01
            ? static_cast<float>(static_cast<double>(p[3]) * 22050.0)
            : 220.5f;
        const float step = static_cast<float>(static_cast<double>(p[4]) / 4410.0);
        advanceTriangleLfo(lfoPhase, lfoRising, step);
        const float m = static_cast<float>(static_cast<double>(lfoPhase) *
                                           (static_cast<double>(p[5]) * 44.1));
        readPos = static_cast<float>(static_cast<double>(readPos) -
                                     (static_cast<double>(p[1]) * 10.0 - 5.0));
        const float s = readPos;
        readPos = static_cast<float>(static_cast<double>(readPos) - static_cast<double>(m));
        if (readPos < 0.0f) {
            readPos = static_cast<float>(static_cast<double>(L) + static_cast<double>(readPos));
        } else if (readPos > L) {
            readPos = static_cast<float>(static_cast<double>(readPos) - static_cast<double>(L));
        }
        outputLeft = delayLine[index(readPos)];
        const int w = index(writePos);
        delayLine[w] = inputLeft;
        delayLine[w] = static_cast<float>(static_cast<double>(outputLeft) * p[2] +
                                          static_cast<double>(delayLine[w]));
        float t = static_cast<float>(static_cast<double>(s) + static_cast<double>(m));
        if (t < 0.0f) {
            t = static_cast<float>(static_cast<double>(t) + static_cast<double>(L));
        } else if (t > L) {
            t = static_cast<float>(static_cast<double>(t) - static_cast<double>(L));
        }
        outputRight = delayLine[index(t)];
        writePos = static_cast<float>(static_cast<double>(writePos) + 1.0);
        if (writePos > L) writePos = 0.0f;
        return inputLeft;
    }
};

TEST(TessaryModelComparison, BothOutputsMatchThePlainModelBitForBit) {
    using T = Tessary;
    const struct {
        const char* name;
        std::vector<Change> changes;
    } scenarios[] = {
        {"double speed, backwards, loop grown then shrunk, deepest LFO",
         {{0, T::kMix, 0.3f}, {0, T::kDelayTime, 0.3f}, {0, T::kFeedback, 0.5f},
          {0, T::kStepSize, 0.1f}, {0, T::kLfoSpeed, 0.7f}, {0, T::kLfoDepth, 0.6f},
          {8000, T::kDelayTime, 0.6f}, {16000, T::kStepSize, 1.0f},
          {30000, T::kStepSize, 0.0f}, {30000, T::kDelayTime, 1.0f},
          {40000, T::kLfoDepth, 1.0f}, {40000, T::kLfoSpeed, 1.0f},
          {40000, T::kStepSize, std::nextafter(0.01f, 1.0f)},
          {50000, T::kDelayTime, 0.45f}, {50000, T::kFeedback, 1.0f}}},
        {"wet only, frozen head with full feedback, then fastest head, then dry",
         {{0, T::kMix, 1.0f}, {0, T::kDelayTime, 0.5f}, {0, T::kFeedback, 1.0f},
          {0, T::kStepSize, 0.37f}, {0, T::kLfoSpeed, 0.2f}, {0, T::kLfoDepth, 0.3f},
          {10000, T::kDelayTime, 0.45f}, {20000, T::kDelayTime, 0.0f},
          {20000, T::kStepSize, 0.01f}, {35000, T::kMix, 0.0f}, {35000, T::kStepSize, 0.9f},
          {45000, T::kMix, 0.3f}, {45000, T::kDelayTime, 0.4f}}},
        {"default program with Mix 0.3, then odd values",
         {{0, T::kMix, 0.3f},
          {5000, T::kFeedback, 0.9f}, {5000, T::kStepSize, 0.013f}, {5000, T::kLfoDepth, 1.0f},
          {5100, T::kLfoSpeed, 0.5f}, {25000, T::kStepSize, 1.0f},
          {25000, T::kDelayTime, 0.123456f}, {41000, T::kStepSize, 0.2f}}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        expectMatchesModel<Tessary, TessaryModel>(s.changes, 60000,
                                                  0x7e55 + static_cast<uint32_t>(s.changes.size()));
    }
}

// ---------------------------------------------------------------------------
// Failure cases

const float kBusy[Tessary::kNumParams] = {0.3f, 0.6f, 0.7f, 0.02f, 0.9f, 0.8f};

TEST(TessaryFailure, OutOfRangeParametersActAsTheClampedValueAndLeaveTheInstanceWorking) {
    expectOutOfRangeParametersActClamped<Tessary>(kBusy, 1.0f);
}

TEST(TessaryFailure, NonFiniteInputSamplesCountAsSilence) {
    expectNonFiniteInputCountsAsSilence<Tessary>(kBusy, 1.0f);
}

TEST(TessaryFailure, FullScaleInputWithFeedbackOneLeavesNoInfinityInTheLine) {
    // Feedback 1 adds the left output to every sample written: with a
    // largest-float burst the sums overflow. The line must keep finite values,
    // and once Feedback is lowered, silence in gives silence out.
    for (const float delayTime : {0.5f, 0.4f, 0.0f}) {  // frozen, about 1, 5 per sample
        SCOPED_TRACE(testing::Message() << "Delay Time " << delayTime);
        auto fx = makeTessary({{Tessary::kMix, 0.5f},
                               {Tessary::kDelayTime, delayTime},
                               {Tessary::kFeedback, 1.0f},
                               {Tessary::kStepSize, 0.3f},  // L = 6615
                               {Tessary::kLfoSpeed, 0.3f},
                               {Tessary::kLfoDepth, 0.5f}});
        std::vector<float> burst(30000);
        for (int i = 0; i < 30000; ++i) burst[i] = i % 9000 < 6000 ? FLT_MAX : -0.99f * FLT_MAX;
        // Silent from frame 6700 on: one write cycle (6616 samples) clears the loop.
        expectOverflowStaysFiniteAndDiesAway(*fx, burst, Tessary::kFeedback, 8000, 6700);
    }
}

TEST(TessaryFailure, RandomSettingsWithHugeSamplesNeverGiveNonFiniteOutput) {
    expectRandomSettingsWithHugeSamplesStayFinite<Tessary>();
}

}  // namespace
