// The state record the VST3 and CLAP editions save with a host's session and
// load back: the effect's parameter values in a small versioned record,
// little-endian whatever the machine.
//
//   bytes 0-3    "VFXS"                      what the record is
//   bytes 4-7    the effect's code, "Mrkw"   whose record it is
//   bytes 8-9    version, 1
//   bytes 10-11  number of values n
//   then n 32-bit floats, each in [0, 1]
//
// A record is read whole or not at all: anything short, long, foreign,
// of another version or count, or holding a value that is not a number in
// [0, 1] is refused, and the caller keeps what it had.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace state_record {

inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 12;
inline constexpr char kMagic[4] = {'V', 'F', 'X', 'S'};
inline constexpr uint16_t kMaxValues = 64;  // more than any effect has

inline constexpr size_t size(uint32_t count) { return kHeaderSize + 4 * size_t(count); }

// The four characters of a code written as fourCharCode('M', 'r', 'k', 'w').
inline void codeChars(int32_t code, uint8_t out[4]) {
    const uint32_t c = uint32_t(code);
    out[0] = uint8_t(c >> 24);
    out[1] = uint8_t(c >> 16);
    out[2] = uint8_t(c >> 8);
    out[3] = uint8_t(c);
}

// Writes the record of `count` values into out, which holds size(count) bytes.
inline void write(int32_t effectCode, const float* values, uint16_t count, uint8_t* out) {
    std::memcpy(out, kMagic, 4);
    codeChars(effectCode, out + 4);
    out[8] = uint8_t(kVersion);
    out[9] = uint8_t(kVersion >> 8);
    out[10] = uint8_t(count);
    out[11] = uint8_t(count >> 8);
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) out[kHeaderSize + 4 * size_t(i) + b] = uint8_t(bits >> (8 * b));
    }
}

// Reads a record of exactly `count` values of the given effect into values
// (count floats). Returns false, leaving values untouched, for anything else.
inline bool read(int32_t effectCode, const uint8_t* data, size_t bytes, uint16_t count, float* values) {
    if (data == nullptr || bytes != size(count)) return false;
    uint8_t code[4];
    codeChars(effectCode, code);
    if (std::memcmp(data, kMagic, 4) != 0 || std::memcmp(data + 4, code, 4) != 0) return false;
    if ((data[8] | data[9] << 8) != kVersion || (data[10] | data[11] << 8) != count) return false;
    if (count > kMaxValues) return false;
    float read[kMaxValues];
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* p = data + kHeaderSize + 4 * size_t(i);
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        float v;
        std::memcpy(&v, &bits, 4);
        if (!(v >= 0.0f && v <= 1.0f)) return false;  // NaN fails too
        read[i] = v;
    }
    std::memcpy(values, read, 4 * size_t(count));
    return true;
}

}  // namespace state_record
