// Corvane: the waveshaper, the delay and its feedback, the resonators'
// coefficients seen through their impulse responses, a bit-exact comparison
// with a plain step-by-step model, and what out-of-range parameters,
// non-finite or huge samples and overflowing feedback do to an instance.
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

#include "effects/corvane/corvane.h"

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

std::unique_ptr<Corvane> makeCorvane(std::initializer_list<std::pair<int, float>> params) {
    auto fx = std::make_unique<Corvane>(nullptr);
    for (const auto& [index, value] : params) fx->setParameter(index, value);
    return fx;
}

struct Stereo {
    std::vector<float> left, right;
};

// processReplacing over the whole input in blocks. The right input carries a
// loud constant that must never reach an output.
Stereo runReplacing(Corvane& fx, const std::vector<float>& left, int block = 256) {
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

struct Change {
    int frame, index;
    float value;
};

// Drives an instance and the model with the same input and parameter
// changes, in blocks of pseudo-random size; every third block goes through
// the accumulating entry on top of what the output buffers hold. The input
// reaches 2.5 and holds exact -1, 1 and -1.5 now and then, where the
// waveshaper's integer part and zero denominators matter.
void expectMatchesModel(const std::vector<Change>& changes, int frames, uint32_t seed) {
    auto fx = makeCorvane({});
    CorvaneModel model;
    Lcg rng(seed);
    std::vector<float> inLeft(frames), inRight(frames);
    for (int i = 0; i < frames; ++i) {
        inLeft[i] = i % 97 == 0 ? -1.0f : i % 89 == 0 ? 1.0f : i % 83 == 0 ? -1.5f
                                                                : 2.5f * rng.uniform();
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
            const float dry = model.tick(inLeft[frame + i], wetLeft, wetRight);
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
        expectMatchesModel(s.changes, 60000, 0xc0c0 + static_cast<uint32_t>(s.changes.size()));
    }
}

// ---------------------------------------------------------------------------
// Failure cases

float clampedTwin(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN gives 0

const float kBadValues[] = {-5.0f, 2.0f, 30.0f, 1e30f, INFINITY, -INFINITY, NAN, -0.0f};
const float kBusy[Corvane::kNumParams] = {0.3f, 0.4f, 0.6f, 0.7f, 0.3f, 0.8f, 0.9f, 0.8f};

TEST(CorvaneFailure, OutOfRangeParametersActAsTheClampedValueAndLeaveTheInstanceWorking) {
    const std::vector<float> first = noise(4000, 11, 2.0f), then = noise(3000, 12, 2.0f);
    // One parameter out of range at a time, then all of them at once (-1).
    for (int index = -1; index < Corvane::kNumParams; ++index) {
        for (const float bad : kBadValues) {
            SCOPED_TRACE(testing::Message() << "parameter " << index << " = " << bad);
            auto odd = makeCorvane({}), twin = makeCorvane({});
            for (int i = 0; i < Corvane::kNumParams; ++i) {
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
            for (int i = 0; i < Corvane::kNumParams; ++i) {
                odd->setParameter(i, kBusy[i]);
                twin->setParameter(i, kBusy[i]);
            }
            const Stereo c = runReplacing(*odd, then, 300), d = runReplacing(*twin, then, 300);
            expectSameBits(c.left, d.left, "left afterwards");
            expectSameBits(c.right, d.right, "right afterwards");
        }
    }
}

TEST(CorvaneFailure, NonFiniteInputSamplesCountAsSilence) {
    std::vector<float> odd = noise(5000, 21, 2.0f), clean = odd;
    const float specials[] = {INFINITY, -INFINITY, NAN, -NAN};
    for (int i = 0; i < 5000; i += 37) {
        odd[i] = specials[(i / 37) % 4];
        clean[i] = 0.0f;
    }
    for (const float distortion : {0.0f, 0.4f}) {
        for (const bool accumulate : {false, true}) {
            SCOPED_TRACE(testing::Message() << (accumulate ? "process" : "processReplacing")
                                            << ", Distortion " << distortion);
            auto a = makeCorvane({}), b = makeCorvane({});
            for (int i = 0; i < Corvane::kNumParams; ++i) {
                const float value = i == Corvane::kDistortion ? distortion : kBusy[i];
                a->setParameter(i, value);
                b->setParameter(i, value);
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
    Stereo out = runReplacing(*fx, burst, 512);
    expectAllFinite(out.left, "left during the burst");
    expectAllFinite(out.right, "right during the burst");

    out = runReplacing(*fx, std::vector<float>(20000, 0.0f), 512);  // still recirculating
    expectAllFinite(out.left, "left after the burst");
    expectAllFinite(out.right, "right after the burst");

    fx->setParameter(Corvane::kFeedback, 0.0f);
    out = runReplacing(*fx, std::vector<float>(8000, 0.0f), 512);
    for (int i = 7000; i < 8000; ++i) {  // 1765 samples of line, then the ringing decays
        ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
        ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
    }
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
    Lcg rng(99);
    auto fx = makeCorvane({});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int i = 0; i < Corvane::kNumParams; ++i) {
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
