/*
 * Implements the parameter and program handling the effects share. The five-program bank is
 * allocated without throwing; if that fails, every program call returns without effect while
 * parameters still work through paramValues. A parameter write goes to the live value and to the
 * current program, so setProgram restores a program by replaying its stored values through
 * setParameter. Names and labels answer for indexes 0 to 10, with real names only below numParams.
 */
#include "effect_shell.h"

#include <cstring>
#include <new>

namespace {
const char* const kPlaceholderNames[EffectShell::kNamedIndexes] = {
    "  name=0  ", "  name=1  ", "  name=2  ", "  name=3  ", "  name=4  ",  "  name=5  ",
    "  name=6  ", "  name=7  ", "  name=8  ", "  name=9  ", "  name=10  ",
};
constexpr const char* kMixLabel = "  Dry-Wet  ";
constexpr const char* kPlainLabel = "    ";
}  // namespace

EffectShell::EffectShell(HostCallback host, int32_t numParams, const char* const* names,
                         int32_t uniqueId)
    : ExtendedEffect(host, kPrograms, numParams),
      programs(new (std::nothrow) EffectProgram[kPrograms]),
      vu(0.0f),
      names(names) {
    if (programs != nullptr) setProgram(0);
    setNumInputs(2);
    setNumOutputs(2);
    hasVu(true);
    setUniqueID(uniqueId);
    canMono(true);
    canProcessReplacing(true);
    for (auto& value : paramValues) value.store(0.0f, std::memory_order_relaxed);
    for (float& value : blockParams) value = 0.0f;
}

EffectShell::~EffectShell() { delete[] programs; }

void EffectShell::setParameter(int32_t index, float value) {
    if (!isParameter(index)) return;
    // Kept in the current program too, so switching away and back brings the value back.
    if (programs != nullptr) programs[currentProgram].values[index] = value;
    paramValues[index].store(value, std::memory_order_relaxed);
}

float EffectShell::getParameter(int32_t index) {
    if (!isParameter(index)) return 0.0f;
    return paramValues[index].load(std::memory_order_relaxed);
}

void EffectShell::setProgram(int32_t program) {
    if (programs == nullptr || program < 0 || program >= numPrograms) return;
    const EffectProgram& selected = programs[program];
    currentProgram = program;
    // Only the first numParams values are replayed; each write also stores the value back into the
    // same program, leaving it unchanged.
    for (int32_t i = 0; i < numParams; ++i) setParameter(i, selected.values[i]);
}

void EffectShell::setProgramName(char* text) {
    if (programs == nullptr) return;
    char* name = programs[currentProgram].name;
    std::strncpy(name, text, EffectProgram::kNameSize - 1);
    // strncpy leaves no terminator when text has 23 or more characters; longer names are cut to
    // 23.
    name[EffectProgram::kNameSize - 1] = 0;
}

void EffectShell::getProgramName(char* text) {
    if (programs == nullptr) {
        text[0] = 0;
        return;
    }
    std::strcpy(text, programs[currentProgram].name);
}

void EffectShell::getParameterLabel(int32_t index, char* text) {
    if (index < 0 || index >= kNamedIndexes) return;
    // Index 0 is the parameter processing reads as Mix, the dry-wet blend.
    std::strcpy(text, index == 0 ? kMixLabel : kPlainLabel);
}

void EffectShell::getParameterDisplay(int32_t index, char* text) {
    if (!isParameter(index)) return;
    float2string(paramValues[index].load(std::memory_order_relaxed), text);
}

void EffectShell::getParameterName(int32_t index, char* text) {
    if (index < 0 || index >= kNamedIndexes) return;
    std::strcpy(text, index < numParams ? names[index] : kPlaceholderNames[index]);
}

float EffectShell::getVu() {
    // Reading clears the level: a second call with nothing written in between returns 0.
    const float level = vu;
    vu = 0.0f;
    return level;
}
