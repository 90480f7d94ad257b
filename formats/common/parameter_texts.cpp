// Placeholder until the real-unit tables land: the plain 0..1 value.
#include "formats/common/parameter_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"

template <class Effect>
bool parameterValueText(uint32_t index, double value, char* text, size_t size) {
    if (index >= uint32_t(Effect::kNumParams) || size == 0) return false;
    std::snprintf(text, size, "%.3f", std::clamp(value, 0.0, 1.0));
    return true;
}

template <class Effect>
bool parameterTextValue(uint32_t index, const char* text, double* value) {
    if (index >= uint32_t(Effect::kNumParams) || text == nullptr) return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !(v == v)) return false;
    *value = std::clamp(v, 0.0, 1.0);
    return true;
}

#define INSTANTIATE(E)                                                         \
    template bool parameterValueText<E>(uint32_t, double, char*, size_t); \
    template bool parameterTextValue<E>(uint32_t, const char*, double*);
INSTANTIATE(Murkwell)
INSTANTIATE(Corvane)
INSTANTIATE(Tessary)
INSTANTIATE(Pamblet)
