// Nanoseconds per frame of processReplacing in blocks of 512 on white noise,
// for each effect at three settings: (a) a fresh instance, (b) every
// parameter at 0.5, (c) LFO speed and depth at 1 with Mix 1 and the rest at
// 0.5 (Murkwell also E Attack 0.01 and E Release 0.3); and (d) setting (b)
// on silence after a second of full-scale noise (the decaying tails that
// denormals would slow down).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"

namespace {

constexpr int kBlock = 512;

VstIntPtr VST_CALL host(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

enum Setting { kFresh, kAllHalf, kLfoFull, kSilenceAfterNoise };

std::vector<float> noise(int frames) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(frames);
    for (float& s : samples) s = uniform(generator);
    return samples;
}

template <class Effect>
void run(Effect& effect, std::vector<float>& input, std::vector<float>& left,
         std::vector<float>& right) {
    float* inputs[2] = {input.data(), input.data()};
    float* outputs[2] = {left.data(), right.data()};
    effect.processReplacing(inputs, outputs, kBlock);
}

template <class Effect>
void apply(Effect& effect, Setting setting) {
    if (setting == kFresh) return;
    for (int32_t i = 0; i < Effect::kNumParams; ++i) effect.setParameter(i, 0.5f);
    if (setting != kLfoFull) return;
    effect.setParameter(0, 1.0f);
    effect.setParameter(Effect::kLfoSpeed, 1.0f);
    effect.setParameter(Effect::kLfoDepth, 1.0f);
    if constexpr (std::is_same_v<Effect, Murkwell>) {
        effect.setParameter(Murkwell::kEnvAttack, 0.01f);
        effect.setParameter(Murkwell::kEnvRelease, 0.3f);
    }
}

template <class Effect>
void processReplacingPerFrame(benchmark::State& state) {
    const auto setting = static_cast<Setting>(state.range(0));
    auto effect = std::make_unique<Effect>(host);
    apply(*effect, setting);

    std::vector<float> input = noise(kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    if (setting == kSilenceAfterNoise) {
        for (int i = 0; i < 44100 / kBlock + 1; ++i) run(*effect, input, left, right);
        std::fill(input.begin(), input.end(), 0.0f);
    }
    for (auto _ : state) {
        run(*effect, input, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["ns/frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void settings(benchmark::internal::Benchmark* b) {
    b->ArgName("setting");
    for (int s : {kFresh, kAllHalf, kLfoFull, kSilenceAfterNoise}) b->Arg(s);
}

}  // namespace

BENCHMARK_TEMPLATE(processReplacingPerFrame, Murkwell)->Apply(settings);
BENCHMARK_TEMPLATE(processReplacingPerFrame, Corvane)->Apply(settings);
BENCHMARK_TEMPLATE(processReplacingPerFrame, Tessary)->Apply(settings);
BENCHMARK_TEMPLATE(processReplacingPerFrame, Pamblet)->Apply(settings);

BENCHMARK_MAIN();
