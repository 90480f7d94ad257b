// Tessary: read-head speeds, loop lengths, the order of read and write, a
// shrinking loop, a bit-exact comparison with a plain step-by-step model,
// and what out-of-range parameters, non-finite samples and overflowing
// feedback do to an instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "effects/tessary/tessary.h"

namespace {

// Fixed pseudo-random numbers, the same on every run and platform.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    float uniform() { return static_cast<float>(next() >> 8) / 8388608.0f - 1.0f; }  // [-1, 1)
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }

private:
    uint32_t state;
};

uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::unique_ptr<Tessary> makeTessary(std::initializer_list<std::pair<int, float>> params) {
    auto fx = std::make_unique<Tessary>(nullptr);
    for (const auto& [index, value] : params) fx->setParameter(index, value);
    return fx;
}

struct Stereo {
    std::vector<float> left, right;
};

// processReplacing over the whole input in blocks. The right input carries a
// loud constant that must never reach an output.
Stereo runReplacing(Tessary& fx, const std::vector<float>& left, int block = 256) {
    const int frames = static_cast<int>(left.size());
    std::vector<float> in(left), right(frames, 1000.0f);
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        float* ins[2] = {in.data() + start, right.data() + start};
        float* outs[2] = {out.left.data() + start, out.right.data() + start};
        fx.processReplacing(ins, outs, n);
    }
    return out;
}

// Frames first + 1 to first + frames: an output names the frame it was
// written in (0: nothing was written there).
std::vector<float> ramp(int frames, int first = 0) {
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i) v[i] = static_cast<float>(first + i + 1);
    return v;
}

std::vector<float> noise(int frames, uint32_t seed, float amplitude = 1.0f) {
    Lcg rng(seed);
    std::vector<float> v(frames);
    for (float& s : v) s = amplitude * rng.uniform();
    return v;
}

void expectSameBits(const std::vector<float>& actual, const std::vector<float>& expected,
                    const char* what) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (bitsOf(actual[i]) != bitsOf(expected[i])) {
            ADD_FAILURE() << what << " differs first at frame " << i << ": " << actual[i]
                          << " instead of " << expected[i];
            return;
        }
    }
}

void expectAllFinite(const std::vector<float>& signal, const char* what) {
    const auto bad = std::find_if(signal.begin(), signal.end(),
                                  [](float s) { return !std::isfinite(s); });
    EXPECT_TRUE(bad == signal.end()) << what << " not finite at frame " << (bad - signal.begin());
}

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

    void tick(float inputLeft, float& outputLeft, float& outputRight) {
        const float L = static_cast<double>(p[3]) > 0.01
            ? static_cast<float>(static_cast<double>(p[3]) * 22050.0)
            : 220.5f;
        const float step = static_cast<float>(static_cast<double>(p[4]) / 4410.0);
        if (lfoRising) {
            lfoPhase = static_cast<float>(static_cast<double>(lfoPhase) + step);
            if (lfoPhase > 1.0f) {
                lfoRising = false;
                lfoPhase = static_cast<float>(static_cast<double>(lfoPhase) - 1.0);
                lfoPhase = static_cast<float>(1.0 - static_cast<double>(lfoPhase));
            }
        } else {
            lfoPhase = static_cast<float>(static_cast<double>(lfoPhase) - step);
            if (lfoPhase < 0.0f) {
                lfoRising = true;
                lfoPhase = static_cast<float>(static_cast<double>(lfoPhase) * -1.0);
            }
        }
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
    }
};

struct Change {
    int frame, index;
    float value;
};

// Drives an instance and the model with the same input and parameter
// changes, in blocks of pseudo-random size; every third block goes through
// the accumulating entry on top of what the output buffers hold.
void expectMatchesModel(const std::vector<Change>& changes, int frames, uint32_t seed) {
    auto fx = makeTessary({});
    TessaryModel model;
    Lcg rng(seed);
    std::vector<float> inLeft(frames), inRight(frames);
    for (int i = 0; i < frames; ++i) {
        inLeft[i] = rng.uniform();
        inRight[i] = 50.0f * rng.uniform();
    }
    size_t next = 0;
    for (int frame = 0, block = 0; frame < frames; ++block) {
        for (; next < changes.size() && changes[next].frame == frame; ++next) {
            fx->setParameter(changes[next].index, changes[next].value);
            model.p[changes[next].index] = changes[next].value;
        }
        int end = std::min(frames, frame + 1 + rng.below(600));
        if (next < changes.size()) end = std::min(end, changes[next].frame);
        const int n = end - frame;
        const bool accumulate = block % 3 == 2;
        std::vector<float> outLeft(n), outRight(n);
        for (int i = 0; i < n; ++i) outLeft[i] = rng.uniform(), outRight[i] = rng.uniform();
        const std::vector<float> priorLeft(outLeft), priorRight(outRight);
        float* ins[2] = {inLeft.data() + frame, inRight.data() + frame};
        float* outs[2] = {outLeft.data(), outRight.data()};
        if (accumulate) fx->process(ins, outs, n);
        else fx->processReplacing(ins, outs, n);
        for (int i = 0; i < n; ++i) {
            float wetLeft, wetRight;
            const float dry = inLeft[frame + i];
            model.tick(dry, wetLeft, wetRight);
            const double mix = model.p[0];
            const float left = accumulate
                ? static_cast<float>(wetLeft * mix + priorLeft[i])
                : static_cast<float>((1.0 - mix) * dry + mix * wetLeft);
            const float right = accumulate
                ? static_cast<float>(wetRight * mix + priorRight[i])
                : static_cast<float>((1.0 - mix) * dry + mix * wetRight);
            if (bitsOf(outLeft[i]) != bitsOf(left) || bitsOf(outRight[i]) != bitsOf(right)) {
                FAIL() << "frame " << frame + i << (accumulate ? " (process)" : " (replacing)")
                       << ": left " << outLeft[i] << " vs " << left << ", right "
                       << outRight[i] << " vs " << right;
            }
        }
        frame = end;
    }
}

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
        expectMatchesModel(s.changes, 60000, 0x7e55 + static_cast<uint32_t>(s.changes.size()));
    }
}

// ---------------------------------------------------------------------------
// Failure cases

float clampedTwin(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN gives 0

const float kBadValues[] = {-5.0f, 2.0f, 30.0f, 1e30f, INFINITY, -INFINITY, NAN, -0.0f};
const float kBusy[Tessary::kNumParams] = {0.3f, 0.6f, 0.7f, 0.02f, 0.9f, 0.8f};

TEST(TessaryFailure, OutOfRangeParametersActAsTheClampedValueAndLeaveTheInstanceWorking) {
    const std::vector<float> first = noise(4000, 11), then = noise(3000, 12);
    // One parameter out of range at a time, then all of them at once (-1).
    for (int index = -1; index < Tessary::kNumParams; ++index) {
        for (const float bad : kBadValues) {
            SCOPED_TRACE(testing::Message() << "parameter " << index << " = " << bad);
            auto odd = makeTessary({}), twin = makeTessary({});
            for (int i = 0; i < Tessary::kNumParams; ++i) {
                const bool hit = index == -1 || index == i;
                odd->setParameter(i, hit ? bad : kBusy[i]);
                twin->setParameter(i, hit ? clampedTwin(bad) : kBusy[i]);
                if (hit) {
                    EXPECT_EQ(bitsOf(odd->getParameter(i)), bitsOf(bad));  // stored as given
                }
            }
            const Stereo a = runReplacing(*odd, first, 300), b = runReplacing(*twin, first, 300);
            expectAllFinite(a.left, "left");
            expectAllFinite(a.right, "right");
            expectSameBits(a.left, b.left, "left");
            expectSameBits(a.right, b.right, "right");
            for (int i = 0; i < Tessary::kNumParams; ++i) {
                odd->setParameter(i, kBusy[i]);
                twin->setParameter(i, kBusy[i]);
            }
            const Stereo c = runReplacing(*odd, then, 300), d = runReplacing(*twin, then, 300);
            expectSameBits(c.left, d.left, "left afterwards");
            expectSameBits(c.right, d.right, "right afterwards");
        }
    }
}

TEST(TessaryFailure, NonFiniteInputSamplesCountAsSilence) {
    std::vector<float> odd = noise(5000, 21), clean = odd;
    const float specials[] = {INFINITY, -INFINITY, NAN, -NAN};
    for (int i = 0; i < 5000; i += 37) {
        odd[i] = specials[(i / 37) % 4];
        clean[i] = 0.0f;
    }
    for (const bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "process" : "processReplacing");
        auto a = makeTessary({}), b = makeTessary({});
        for (int i = 0; i < Tessary::kNumParams; ++i) {
            a->setParameter(i, kBusy[i]);
            b->setParameter(i, kBusy[i]);
        }
        std::vector<float> right(5000, NAN);  // never read
        Stereo outA{std::vector<float>(5000, 0.25f), std::vector<float>(5000, 0.25f)};
        Stereo outB = outA;
        float* insA[2] = {odd.data(), right.data()};
        float* insB[2] = {clean.data(), right.data()};
        float* outsA[2] = {outA.left.data(), outA.right.data()};
        float* outsB[2] = {outB.left.data(), outB.right.data()};
        if (accumulate) {
            a->process(insA, outsA, 5000);
            b->process(insB, outsB, 5000);
        } else {
            a->processReplacing(insA, outsA, 5000);
            b->processReplacing(insB, outsB, 5000);
        }
        expectAllFinite(outA.left, "left");
        expectAllFinite(outA.right, "right");
        expectSameBits(outA.left, outB.left, "left");
        expectSameBits(outA.right, outB.right, "right");
    }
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
        Stereo out = runReplacing(*fx, burst, 512);
        expectAllFinite(out.left, "left during the burst");
        expectAllFinite(out.right, "right during the burst");

        out = runReplacing(*fx, std::vector<float>(20000, 0.0f), 512);  // still recirculating
        expectAllFinite(out.left, "left after the burst");
        expectAllFinite(out.right, "right after the burst");

        fx->setParameter(Tessary::kFeedback, 0.0f);
        out = runReplacing(*fx, std::vector<float>(8000, 0.0f), 512);
        for (int i = 6700; i < 8000; ++i) {  // one write cycle (6616 samples) clears the loop
            ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
            ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
        }
    }
}

TEST(TessaryFailure, RandomSettingsWithHugeSamplesNeverGiveNonFiniteOutput) {
    Lcg rng(99);
    auto fx = makeTessary({});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int i = 0; i < Tessary::kNumParams; ++i) {
            const int pick = rng.below(4);  // the ends of the range are the risky values
            fx->setParameter(i, pick == 0 ? 0.0f : pick == 1 ? 1.0f : 0.5f + 0.5f * rng.uniform());
        }
        std::vector<float> in(1500);
        for (float& s : in) s = rng.uniform() * std::pow(10.0f, 38.5f * (0.5f + 0.5f * rng.uniform()));
        const Stereo out = runReplacing(*fx, in, 1 + rng.below(700));
        expectAllFinite(out.left, "left");
        expectAllFinite(out.right, "right");
    }
}

}  // namespace
