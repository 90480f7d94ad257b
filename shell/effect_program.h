// One program of an effect's bank: a name and one value per parameter.
#pragma once

#include <cstdint>

struct EffectProgram {
    static constexpr int32_t kMaxParams = 10;
    static constexpr int kNameSize = 24;  // at most 23 characters and the terminator

    char name[kNameSize] = "Program";
    float values[kMaxParams] = {};
};
