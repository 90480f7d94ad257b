// Helpers shared by the effects' tests: fixed pseudo-random input, bit-exact
// signal comparison, running an instance over a whole signal in blocks, the
// triangle LFO step of the plain models, driving an instance and a plain
// model side by side, and the failure checks every delay effect gets
// (out-of-range parameters, non-finite input, overflowing feedback, random
// settings with huge samples).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace effect_test {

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

inline uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline std::vector<float> noise(int frames, uint32_t seed, float amplitude = 1.0f) {
    Lcg rng(seed);
    std::vector<float> v(frames);
    for (float& s : v) s = amplitude * rng.uniform();
    return v;
}

// Frames first + 1 to first + frames: an output names the frame it was
// written in (0: nothing was written there).
inline std::vector<float> ramp(int frames, int first = 0) {
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i) v[i] = static_cast<float>(first + i + 1);
    return v;
}

// An instance without host, with the given parameters set.
template <class Effect>
std::unique_ptr<Effect> makeEffect(std::initializer_list<std::pair<int, float>> params) {
    auto fx = std::make_unique<Effect>(nullptr);
    for (const auto& [index, value] : params) fx->setParameter(index, value);
    return fx;
}

struct Stereo {
    std::vector<float> left, right;
};

// processReplacing over the whole left input in blocks; every right input
// sample is `rightLevel` (by default a loud constant that must never reach
// an output).
template <class Effect>
Stereo runReplacing(Effect& fx, const std::vector<float>& left, int block = 256,
                    float rightLevel = 1000.0f) {
    const int frames = static_cast<int>(left.size());
    std::vector<float> in(left), right(frames, rightLevel);
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        float* ins[2] = {in.data() + start, right.data() + start};
        float* outs[2] = {out.left.data() + start, out.right.data() + start};
        fx.processReplacing(ins, outs, n);
    }
    return out;
}

// Compares two signals bit for bit and reports only the first difference.
inline void expectSameBits(const std::vector<float>& actual, const std::vector<float>& expected,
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

inline void expectAllFinite(const std::vector<float>& signal, const char* what) {
    const auto bad = std::find_if(signal.begin(), signal.end(),
                                  [](float s) { return !std::isfinite(s); });
    EXPECT_TRUE(bad == signal.end()) << what << " not finite at frame " << (bad - signal.begin());
}

// One step of the plain models' triangle LFO: every assignment rounded to
// float, right-hand sides in double. Rising past 1 reflects down from 1,
// falling below 0 reflects up from 0.
inline void advanceTriangleLfo(float& phase, bool& rising, float step) {
    if (rising) {
        phase = static_cast<float>(static_cast<double>(phase) + step);
        if (phase > 1.0f) {
            rising = false;
            phase = static_cast<float>(static_cast<double>(phase) - 1.0);
            phase = static_cast<float>(1.0 - static_cast<double>(phase));
        }
    } else {
        phase = static_cast<float>(static_cast<double>(phase) - step);
        if (phase < 0.0f) {
            rising = true;
            phase = static_cast<float>(static_cast<double>(phase) * -1.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Bit-exact comparison with a plain model

// Parameter `index` becomes `value` before frame `frame`.
struct Change {
    int frame, index;
    float value;
};

// The left input sample of frame i for the model comparison; it may draw
// from the comparison's generator.
inline float noiseSample(int, Lcg& rng) { return rng.uniform(); }

// Drives an instance and the model with the same input and parameter
// changes, in blocks of pseudo-random size; every third block goes through
// the accumulating entry on top of what the output buffers hold. The right
// input is loud noise that must not matter. The model holds its parameters
// in `p` (Mix at 0) and has `float tick(float inputLeft, float& wetLeft,
// float& wetRight)`, which returns the dry term of the blend.
template <class Effect, class Model, class LeftSample = float (*)(int, Lcg&)>
void expectMatchesModel(const std::vector<Change>& changes, int frames, uint32_t seed,
                        LeftSample leftSample = noiseSample) {
    auto fx = makeEffect<Effect>({});
    Model model;
    Lcg rng(seed);
    std::vector<float> inLeft(frames), inRight(frames);
    for (int i = 0; i < frames; ++i) {
        inLeft[i] = leftSample(i, rng);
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

// ---------------------------------------------------------------------------
// Failure cases

// What processing makes of a parameter value: clamped to [0, 1], NaN and
// -0 giving +0.
inline float clampedTwin(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

inline const float kBadValues[] = {-5.0f, 2.0f, 30.0f, 1e30f, INFINITY, -INFINITY, NAN, -0.0f};

// Each bad value, on one parameter at a time and then on all of them at once
// (the rest at `busy`), is stored as given and processes exactly like its
// clamped twin, finite throughout; with `busy` restored both instances go on
// alike. The input is noise of the given amplitude.
template <class Effect>
void expectOutOfRangeParametersActClamped(const float (&busy)[Effect::kNumParams],
                                          float amplitude) {
    const std::vector<float> first = noise(4000, 11, amplitude),
                             then = noise(3000, 12, amplitude);
    // One parameter out of range at a time, then all of them at once (-1).
    for (int index = -1; index < Effect::kNumParams; ++index) {
        for (const float bad : kBadValues) {
            SCOPED_TRACE(testing::Message() << "parameter " << index << " = " << bad);
            auto odd = makeEffect<Effect>({}), twin = makeEffect<Effect>({});
            for (int i = 0; i < Effect::kNumParams; ++i) {
                const bool hit = index == -1 || index == i;
                odd->setParameter(i, hit ? bad : busy[i]);
                twin->setParameter(i, hit ? clampedTwin(bad) : busy[i]);
                if (hit) {
                    EXPECT_EQ(bitsOf(odd->getParameter(i)), bitsOf(bad));  // stored as given
                }
            }
            const Stereo a = runReplacing(*odd, first, 300), b = runReplacing(*twin, first, 300);
            expectAllFinite(a.left, "left");
            expectAllFinite(a.right, "right");
            expectSameBits(a.left, b.left, "left");
            expectSameBits(a.right, b.right, "right");
            for (int i = 0; i < Effect::kNumParams; ++i) {
                odd->setParameter(i, busy[i]);
                twin->setParameter(i, busy[i]);
            }
            const Stereo c = runReplacing(*odd, then, 300), d = runReplacing(*twin, then, 300);
            expectSameBits(c.left, d.left, "left afterwards");
            expectSameBits(c.right, d.right, "right afterwards");
        }
    }
}

// Through both entries, a left input with infinities and NaNs every 37
// frames gives finite outputs, the same as the input with zeros there. The
// right input is NaN throughout and never read; the rest is noise of the
// given amplitude.
template <class Effect>
void expectNonFiniteInputCountsAsSilence(const float (&params)[Effect::kNumParams],
                                         float amplitude) {
    std::vector<float> odd = noise(5000, 21, amplitude), clean = odd;
    const float specials[] = {INFINITY, -INFINITY, NAN, -NAN};
    for (int i = 0; i < 5000; i += 37) {
        odd[i] = specials[(i / 37) % 4];
        clean[i] = 0.0f;
    }
    for (const bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "process" : "processReplacing");
        auto a = makeEffect<Effect>({}), b = makeEffect<Effect>({});
        for (int i = 0; i < Effect::kNumParams; ++i) {
            a->setParameter(i, params[i]);
            b->setParameter(i, params[i]);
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

// A burst that overflows the feedback loop: outputs stay finite during it
// and while it still recirculates through 20,000 samples of silence; then,
// with Feedback at 0, `quiet` more samples of silence give exactly 0 from
// frame `silentFrom` on.
template <class Effect>
void expectOverflowStaysFiniteAndDiesAway(Effect& fx, const std::vector<float>& burst,
                                          int feedbackIndex, int quiet, int silentFrom) {
    Stereo out = runReplacing(fx, burst, 512);
    expectAllFinite(out.left, "left during the burst");
    expectAllFinite(out.right, "right during the burst");

    out = runReplacing(fx, std::vector<float>(20000, 0.0f), 512);  // still recirculating
    expectAllFinite(out.left, "left after the burst");
    expectAllFinite(out.right, "right after the burst");

    fx.setParameter(feedbackIndex, 0.0f);
    out = runReplacing(fx, std::vector<float>(quiet, 0.0f), 512);
    for (int i = silentFrom; i < quiet; ++i) {
        ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
        ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
    }
}

// Forty rounds on one instance: each parameter at 0, 1 or somewhere in the
// upper half, samples of any size up to about 3e38, blocks of random size.
// No output may be non-finite.
template <class Effect>
void expectRandomSettingsWithHugeSamplesStayFinite() {
    Lcg rng(99);
    auto fx = makeEffect<Effect>({});
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int i = 0; i < Effect::kNumParams; ++i) {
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

}  // namespace effect_test
