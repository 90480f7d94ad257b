// Parameter values as texts in real units ("375 ms", "2.40 kHz", "60 %",
// "-1.0x") and back, for the editions whose hosts show and type values
// (VST3, CLAP). The mapping from the 0..1 value to the unit is the one the
// effect computes with; texts go back to values wherever it can be inverted.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the text of `value` (0..1, clamped) of parameter `index` into text
// (`size` bytes, zero-terminated, cut if short). False, writing nothing, for
// an index beyond the effect's parameters or a size of 0.
template <class Effect>
bool parameterValueText(uint32_t index, double value, char* text, size_t size);

// Reads a text a user typed for parameter `index` (a number with or without
// the unit: "375", "375 ms", "0.375 s", "2.4 kHz", "60%") into the 0..1 value
// that shows that text, clamped to the parameter's range. False for an
// index beyond the parameters or a text that is not such a number.
template <class Effect>
bool parameterTextValue(uint32_t index, const char* text, double* value);
