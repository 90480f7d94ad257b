// The two block-processing entries. Each call takes one snapshot of the
// parameters, then works through the block in chunks: clean the left input,
// let the effect render the chunk (its `renderBlock`, by default `tick` frame
// by frame; a direct call, since Effect is the concrete class) and blend the
// result into the output buffers by Mix.
#pragma once

#include <algorithm>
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

    // The same two entries on the reference path, `tick` frame by frame,
    // whatever faster renderBlock the effect has: what the tests hold every
    // fast path to.
    void processOnReference(float** inputs, float** outputs, int32_t sampleFrames) {
        run<Blend::accumulate, Path::reference>(inputs, outputs, sampleFrames);
    }
    void processReplacingOnReference(float** inputs, float** outputs, int32_t sampleFrames) {
        run<Blend::replace, Path::reference>(inputs, outputs, sampleFrames);
    }

    // The reference rendering of one chunk: `tick` once per frame. Reads the
    // cleaned left input from blockDry and leaves there the dry term (inputLeft
    // as `tick` left it), the wet outputs in blockLeft and blockRight; the
    // host's right input only goes into inputRight, which no effect reads.
    // An effect's faster path has this name and signature, gives the same
    // samples and leaves the same state.
    void renderBlock(const float* right, int32_t frames) {
        Effect& effect = static_cast<Effect&>(*this);
        for (int32_t i = 0; i < frames; ++i) {
            inputLeft = blockDry[i];
            inputRight = finiteOrZero(right[i]);
            effect.tick();
            blockDry[i] = inputLeft.value;
            blockLeft[i] = outputLeft.value;
            blockRight[i] = outputRight.value;
        }
    }

protected:
    static constexpr int32_t kChunk = 256;  // frames rendered between two blends

    alignas(16) float blockDry[kChunk];
    alignas(16) float blockLeft[kChunk];
    alignas(16) float blockRight[kChunk];

private:
    enum class Blend { accumulate, replace };
    enum class Path { effects, reference };

    template <Blend blend, Path path = Path::effects>
    void run(float** inputs, float** outputs, int32_t sampleFrames) {
        DenormalGuard guard;
        takeParamSnapshot();
        const float* in0 = inputs[0];
        const float* in1 = inputs[1];
        float* out0 = outputs[0];
        float* out1 = outputs[1];
        const double mix = blockParams[0];
        for (int32_t start = 0; start < sampleFrames; start += kChunk) {
            const int32_t frames = std::min(kChunk, sampleFrames - start);
            // Every input of the chunk is read before any of its outputs is
            // written, so outputs may be the input buffers.
            for (int32_t i = 0; i < frames; ++i) blockDry[i] = finiteOrZero(in0[start + i]);
            if constexpr (path == Path::reference) BlockProcessing::renderBlock(in1 + start, frames);
            else static_cast<Effect&>(*this).renderBlock(in1 + start, frames);
            float* left = out0 + start;
            float* right = out1 + start;
            if constexpr (blend == Blend::accumulate) {
                for (int32_t i = 0; i < frames; ++i) {
                    left[i] = static_cast<float>(blockLeft[i] * mix + left[i]);
                    right[i] = static_cast<float>(blockRight[i] * mix + right[i]);
                }
            } else {
                for (int32_t i = 0; i < frames; ++i) {
                    const double dry = (1.0 - mix) * blockDry[i];
                    left[i] = static_cast<float>(dry + mix * blockLeft[i]);
                    right[i] = static_cast<float>(dry + mix * blockRight[i]);
                }
            }
        }
    }

protected:
    // A NaN or infinite input would poison delay lines and filter states for good.
    static float finiteOrZero(float sample) { return std::isfinite(sample) ? sample : 0.0f; }
};
