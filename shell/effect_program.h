// One program of an effect's bank: a name and one value per parameter. The
// values are 32-bit atomics: a host may automate a parameter on one thread
// while it switches programs on another.
#pragma once

#include <atomic>
#include <cstdint>

struct EffectProgram {
    static constexpr int32_t kMaxParams = 10;
    static constexpr int kNameSize = 24;  // at most 23 characters and the terminator

    char name[kNameSize] = "Program";
    std::atomic<float> values[kMaxParams] = {};
};
