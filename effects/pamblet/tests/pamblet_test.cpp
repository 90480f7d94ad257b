// Pamblet: tap lags, feedback, the LFO sweep, a bit-exact comparison with a
// plain step-by-step model of the delay, and what out-of-range parameters,
// non-finite samples and overflowing feedback do to an instance.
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

#include "effects/pamblet/pamblet.h"

namespace {

constexpr int kCycle = 44101;  // the write position takes the values 0 to 44,100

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

std::unique_ptr<Pamblet> makePamblet(std::initializer_list<std::pair<int, float>> params) {
    auto fx = std::make_unique<Pamblet>(nullptr);
    for (const auto& [index, value] : params) fx->setParameter(index, value);
    return fx;
}

struct Stereo {
    std::vector<float> left, right;
};

// processReplacing over the whole input in blocks. The right input carries a
// loud constant that must never reach an output.
Stereo runReplacing(Pamblet& fx, const std::vector<float>& left, int block = 256) {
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

// Sample i is i + 1, so an output names the frame it came from (0: nothing).
std::vector<float> ramp(int frames) {
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i) v[i] = static_cast<float>(i + 1);
    return v;
}

std::vector<float> noise(int frames, uint32_t seed, float amplitude = 1.0f) {
    Lcg rng(seed);
    std::vector<float> v(frames);
    for (float& s : v) s = amplitude * rng.uniform();
    return v;
}

// Compares two signals bit for bit and reports only the first difference.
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

    void tick(float inputLeft, float& outputLeft, float& outputRight) {
        const float step = static_cast<float>(static_cast<double>(p[3]) / 4410.0);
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
    auto fx = makePamblet({});
    PambletModel model;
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
        expectMatchesModel(s.changes, 60000, 0x5eed + static_cast<uint32_t>(s.changes.size()));
    }
}

// ---------------------------------------------------------------------------
// Failure cases

float clampedTwin(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN gives 0

const float kBadValues[] = {-5.0f, 2.0f, 30.0f, 1e30f, INFINITY, -INFINITY, NAN, -0.0f};
const float kBusy[Pamblet::kNumParams] = {0.3f, 0.6f, 0.7f, 0.9f, 0.8f};

TEST(PambletFailure, OutOfRangeParametersActAsTheClampedValueAndLeaveTheInstanceWorking) {
    const std::vector<float> first = noise(4000, 11), then = noise(3000, 12);
    // One parameter out of range at a time, then all of them at once (-1).
    for (int index = -1; index < Pamblet::kNumParams; ++index) {
        for (const float bad : kBadValues) {
            SCOPED_TRACE(testing::Message() << "parameter " << index << " = " << bad);
            auto odd = makePamblet({}), twin = makePamblet({});
            for (int i = 0; i < Pamblet::kNumParams; ++i) {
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
            for (int i = 0; i < Pamblet::kNumParams; ++i) {
                odd->setParameter(i, kBusy[i]);
                twin->setParameter(i, kBusy[i]);
            }
            const Stereo c = runReplacing(*odd, then, 300), d = runReplacing(*twin, then, 300);
            expectSameBits(c.left, d.left, "left afterwards");
            expectSameBits(c.right, d.right, "right afterwards");
        }
    }
}

TEST(PambletFailure, NonFiniteInputSamplesCountAsSilence) {
    std::vector<float> odd = noise(5000, 21), clean = odd;
    const float specials[] = {INFINITY, -INFINITY, NAN, -NAN};
    for (int i = 0; i < 5000; i += 37) {
        odd[i] = specials[(i / 37) % 4];
        clean[i] = 0.0f;
    }
    for (const bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "process" : "processReplacing");
        auto a = makePamblet({}), b = makePamblet({});
        for (int i = 0; i < Pamblet::kNumParams; ++i) {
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
    Stereo out = runReplacing(*fx, burst, 512);
    expectAllFinite(out.left, "left during the burst");
    expectAllFinite(out.right, "right during the burst");

    out = runReplacing(*fx, std::vector<float>(20000, 0.0f), 512);  // still recirculating
    expectAllFinite(out.left, "left after the burst");
    expectAllFinite(out.right, "right after the burst");

    fx->setParameter(Pamblet::kFeedback, 0.0f);
    out = runReplacing(*fx, std::vector<float>(4000, 0.0f), 512);
    for (int i = 1900; i < 4000; ++i) {  // the longest lag is under 1810 samples
        ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
        ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
    }
}

TEST(PambletFailure, RandomSettingsWithHugeSamplesNeverGiveNonFiniteOutput) {
    Lcg rng(99);
    auto fx = makePamblet({});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int i = 0; i < Pamblet::kNumParams; ++i) {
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
