// EffectShell: what the four effects share. A bank of five programs, the
// current parameter values, the parameter names, labels and display texts,
// and the per-frame exchange with the effect's `tick` (inputLeft, inputRight,
// outputLeft, outputRight). The block loops that call `tick` live in
// BlockProcessing (block_processing.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "binding/extended_effect.h"
#include "effect_program.h"
#include "float32.h"

// The identifier all four effects report unless the build asks for distinct ones.
constexpr int32_t kSharedUniqueId = fourCharCode('G', 'a', 'i', 'n');

// The identifier a plug-in library reports: the shared 'Gain', which saved
// projects refer to, or the effect's own code in a PLUGIN_DISTINCT_IDS build
// (for hosts that list only one library per identifier).
constexpr int32_t pluginUniqueId(int32_t ownId) {
#ifdef PLUGIN_DISTINCT_IDS
    return ownId;
#else
    return (void)ownId, kSharedUniqueId;
#endif
}

class EffectShell : public ExtendedEffect {
public:
    static constexpr int32_t kPrograms = 5;
    static constexpr int32_t kMaxParams = EffectProgram::kMaxParams;
    static constexpr int32_t kNamedIndexes = 11;  // names and labels exist for indexes 0 to 10

    // `names` holds the effect's numParams parameter names; indexes from
    // numParams to 10 answer placeholder names.
    EffectShell(HostCallback host, int32_t numParams, const char* const* names,
                int32_t uniqueId = kSharedUniqueId);
    ~EffectShell() override;

    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(char* text) override;
    void getProgramName(char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    float getVu() override;

protected:
    // The value processing uses: clamped to [0, 1], NaN and -0.0 read as +0.0.
    // Stored values stay as the host wrote them.
    double param(int32_t index) const {
        const float v = paramValues[index].load(std::memory_order_relaxed);
        if (!(v > 0.0f)) return 0.0;
        if (v >= 1.0f) return 1.0;
        return v;
    }

    // Reads every parameter once into blockParams, which processing uses for
    // the whole block: a change made while a block runs acts from the next.
    void takeParamSnapshot() {
        for (int32_t i = 0; i < numParams; ++i) blockParams[i] = static_cast<float>(param(i));
    }

    EffectProgram* programs;
    float vu;
    std::atomic<float> paramValues[kMaxParams];
    float blockParams[kMaxParams];  // the parameters of the block being processed
    Float32 inputLeft;
    Float32 inputRight;
    Float32 outputLeft;
    Float32 outputRight;

private:
    bool isParameter(int32_t index) const { return index >= 0 && index < numParams; }

    const char* const* names;
};
