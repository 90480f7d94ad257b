// The two block-processing entries. For every frame they store the inputs,
// run the effect's `tick` (a direct call: Effect is the concrete class) and
// blend its outputs into the output buffers by Mix.
#pragma once

#include <cmath>

#include "denormal_guard.h"
#include "effect_shell.h"

template <class Effect>
class BlockProcessing : public EffectShell {
public:
    using EffectShell::EffectShell;

    // Accumulating: adds the wet signal, scaled by Mix, to what the output
    // buffers hold. No dry signal is added.
    void process(float** inputs, float** outputs, int32_t sampleFrames) override {
        run<Blend::accumulate>(inputs, outputs, sampleFrames);
    }

    // Replacing: (1 - Mix) x inputLeft + Mix x output on both sides, with
    // inputLeft as `tick` left it.
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override {
        run<Blend::replace>(inputs, outputs, sampleFrames);
    }

private:
    enum class Blend { accumulate, replace };

    template <Blend blend>
    void run(float** inputs, float** outputs, int32_t sampleFrames) {
        DenormalGuard guard;
        const float* in0 = inputs[0];
        const float* in1 = inputs[1];
        float* out0 = outputs[0];
        float* out1 = outputs[1];
        Effect& effect = static_cast<Effect&>(*this);
        for (int32_t i = 0; i < sampleFrames; ++i) {
            inputLeft = finiteOrZero(in0[i]);
            inputRight = finiteOrZero(in1[i]);
            effect.tick();
            const double mix = param(0);
            if constexpr (blend == Blend::accumulate) {
                out0[i] = static_cast<float>(outputLeft * mix + out0[i]);
                out1[i] = static_cast<float>(outputRight * mix + out1[i]);
            } else {
                const double dry = (1.0 - mix) * inputLeft;
                out0[i] = static_cast<float>(dry + mix * outputLeft);
                out1[i] = static_cast<float>(dry + mix * outputRight);
            }
        }
    }

    // A NaN or infinite input would poison delay lines and filter states for good.
    static float finiteOrZero(float sample) { return std::isfinite(sample) ? sample : 0.0f; }
};
