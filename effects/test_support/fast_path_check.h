// Holds an effect's fast block path to its per-sample `tick`: two instances
// get the same calls, one through the normal entries, one through the
// reference entries, and every output sample must have the same bits. Runs
// cover noise, silence after full-scale noise and hostile samples, blocks of
// 0, 1, 7, 512 and 8192 frames and of random sizes, both entries, in-place
// buffers and parameter changes between blocks; afterwards both instances
// must go on alike, so the fast path also leaves the same state.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "effect_test_support.h"

namespace effect_test {

using Setting = std::vector<std::pair<int, float>>;  // parameter index, value

// One processing call of a scripted run.
struct Call {
    int frames;
    bool accumulate;
    bool inPlace;
    const Setting* change;  // applied before the call, or null
};

// Left inputs the fast paths must agree on.
struct NamedSignal {
    const char* name;
    std::vector<float> left;
};

inline std::vector<NamedSignal> fastPathSignals(int frames) {
    std::vector<NamedSignal> signals;
    signals.push_back({"noise", noise(frames, 5, 0.5f)});
    std::vector<float> burst = noise(frames / 2, 6, 1.0f);
    burst.resize(frames, 0.0f);
    signals.push_back({"silence after full-scale noise", burst});
    // Infinities, NaN, huge and subnormal samples, signed zeros and exact
    // integers scattered through noise.
    std::vector<float> hostile = noise(frames, 7, 1.0f);
    const float specials[] = {INFINITY, -INFINITY, NAN,   1e30f, -3e38f, FLT_MAX, 1e-40f,
                              -0.0f,    0.0f,      -1.0f, 1.0f,  2.0f,   -2.5f,   1e5f};
    Lcg rng(8);
    for (int i = 0; i < frames; i += 1 + rng.below(40)) hostile[i] = specials[rng.below(14)];
    signals.push_back({"hostile samples", hostile});
    return signals;
}

// Calls of the given sizes in turn until `frames` are used, starting from
// `first`; every third call accumulates, every fifth runs in place, and
// every seventh switches to the next of `settings`.
inline std::vector<Call> fastPathScript(int frames, const std::vector<int>& sizes,
                                        const std::vector<Setting>& settings) {
    std::vector<Call> calls;
    size_t next = 0;
    for (int used = 0, k = 0; used < frames; ++k) {
        const int n = std::min(sizes[k % sizes.size()], frames - used);
        const Setting* change = k % 7 == 6 && !settings.empty() ? &settings[next++ % settings.size()] : nullptr;
        calls.push_back({n, k % 3 == 2, k % 5 == 4, change});
        used += n;
    }
    return calls;
}

template <class Effect>
void applySetting(Effect& fx, const Setting& setting) {
    for (const auto& [index, value] : setting) fx.setParameter(index, value);
}

// Runs `calls` over `left` through both paths of two instances set to
// `start`; fails at the first differing sample.
template <class Effect>
void expectFastPathEqualsTick(const Setting& start, const std::vector<float>& left,
                              const std::vector<Call>& calls) {
    auto fast = makeEffect<Effect>({}), reference = makeEffect<Effect>({});
    applySetting(*fast, start);
    applySetting(*reference, start);
    Lcg rng(3);
    size_t frame = 0;
    for (size_t c = 0; c < calls.size(); ++c) {
        const Call& call = calls[c];
        if (call.change != nullptr) {
            applySetting(*fast, *call.change);
            applySetting(*reference, *call.change);
        }
        const int n = call.frames;
        std::vector<float> right(n + 1);
        for (float& s : right) s = 100.0f * rng.uniform();
        // Output buffers start with the same prior content for both.
        std::vector<float> prior(2 * (n + 1));
        for (float& s : prior) s = rng.uniform();
        std::vector<float> inF(left.begin() + frame, left.begin() + frame + n),
            inR(inF), rightF(right), rightR(right),
            outF(prior), outR(prior);
        inF.push_back(0.0f);
        inR.push_back(0.0f);
        float* insF[2] = {inF.data(), rightF.data()};
        float* insR[2] = {inR.data(), rightR.data()};
        float* outsF[2] = {call.inPlace ? inF.data() : outF.data(),
                           call.inPlace ? rightF.data() : outF.data() + n + 1};
        float* outsR[2] = {call.inPlace ? inR.data() : outR.data(),
                           call.inPlace ? rightR.data() : outR.data() + n + 1};
        if (call.accumulate) {
            fast->process(insF, outsF, n);
            reference->processOnReference(insR, outsR, n);
        } else {
            fast->processReplacing(insF, outsF, n);
            reference->processReplacingOnReference(insR, outsR, n);
        }
        for (int i = 0; i < n; ++i) {
            for (int side = 0; side < 2; ++side) {
                const float a = outsF[side][i], b = outsR[side][i];
                if (bitsOf(a) != bitsOf(b)) {
                    FAIL() << "call " << c << " (" << n << " frames, "
                           << (call.accumulate ? "process" : "processReplacing")
                           << (call.inPlace ? ", in place" : "") << "), frame " << frame + i
                           << (side ? " right: " : " left: ") << a << " instead of " << b;
                }
            }
        }
        frame += n;
    }
    // The same state: both go on alike on the reference path.
    std::vector<float> after = noise(3000, 9, 0.5f), outA(6000), outB(6000), right(3000, 0.0f);
    std::vector<float> afterB = after;
    float* insA[2] = {after.data(), right.data()};
    float* insB[2] = {afterB.data(), right.data()};
    float* outsA[2] = {outA.data(), outA.data() + 3000};
    float* outsB[2] = {outB.data(), outB.data() + 3000};
    fast->processReplacingOnReference(insA, outsA, 3000);
    reference->processReplacingOnReference(insB, outsB, 3000);
    expectSameBits(outA, outB, "output after the run");
}

// Every setting of the table against every signal and block pattern, with
// the settings table also providing the changes between blocks.
template <class Effect>
void expectFastPathEqualsTickEverywhere(const std::vector<Setting>& settings, int frames = 30000) {
    const std::vector<std::vector<int>> patterns = {
        {512}, {0, 1, 7, 512, 8192}, {1}, {257, 3, 1000, 64, 255, 256, 4097}};
    const std::vector<NamedSignal> signals = fastPathSignals(frames);
    for (size_t s = 0; s < settings.size(); ++s) {
        for (const NamedSignal& signal : signals) {
            for (size_t p = 0; p < patterns.size(); ++p) {
                SCOPED_TRACE(testing::Message() << "setting " << s << ", " << signal.name
                                                << ", block pattern " << p);
                const std::vector<Setting> others(settings.begin() + s, settings.end());
                // The single-frame pattern runs a shorter stretch: it is slow.
                const int n = patterns[p].size() == 1 && patterns[p][0] == 1 ? frames / 10 : frames;
                expectFastPathEqualsTick<Effect>(settings[s], signal.left,
                                                 fastPathScript(n, patterns[p], others));
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace effect_test
