// Numbers as display texts of at most 8 characters (plus the terminator).
// Digits are taken by truncation, never by rounding.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "basic_effect.h"

namespace {
constexpr int kBudget = 8;
constexpr const char* kNotANumberText = "  NaN   ";

void writeText(char* text, const char* fixed) { std::memcpy(text, fixed, kBudget + 1); }

// Rounds a result to float; beyond the float range it becomes an infinity
// explicitly instead of through an out-of-range conversion.
float toFloat(double v) {
    constexpr double kLargest = 3.4028234663852886e38;
    if (v > kLargest) return HUGE_VALF;
    if (v < -kLargest) return -HUGE_VALF;
    return static_cast<float>(v);
}
}  // namespace

void BasicEffect::float2string(float value, char* text) {
    double v = value;
    if (std::isnan(v)) {
        writeText(text, kNotANumberText);
        return;
    }
    // Sign and range: the minus sign takes one place of the budget. Values
    // whose integer digits would not fit show the overflow text rather than
    // a number with its leading digit dropped.
    int used = 0;
    const bool negative = v < 0.0;
    if (negative) {
        v = -v;
        used = 1;
        if (v >= 1000000.0) {
            writeText(text, overflowText);
            return;
        }
    } else if (v >= 10000000.0) {
        writeText(text, overflowText);
        return;
    }

    // Integer part, built from right to left in front of the point.
    char integerPart[kBudget + 1];
    int start = kBudget;
    integerPart[kBudget] = 0;
    integerPart[--start] = '.';
    ++used;
    double n = std::floor(v);
    do {
        integerPart[--start] = static_cast<char>('0' + static_cast<int>(std::fmod(n, 10.0)));
        n = n / 10.0;  // not floored again: n carries a fraction from here on
        ++used;
    } while (n >= 1.0 && used < kBudget);
    if (negative) integerPart[--start] = '-';

    const int integerLength = kBudget - start;
    std::memcpy(text, integerPart + start, integerLength);
    char* end = text + integerLength;

    // Fraction: as many digits as the budget leaves, right to left.
    const int digits = kBudget - used;
    double f = std::fmod(v, 1.0) * std::pow(10.0, digits);
    for (int i = digits - 1; i >= 0; --i) {
        if (f <= 0.0) {
            end[i] = '0';
        } else {
            end[i] = static_cast<char>('0' + static_cast<int>(std::fmod(f, 10.0)));
            f = f / 10.0;
        }
    }
    end[digits > 0 ? digits : 0] = 0;
}

void BasicEffect::long2string(int32_t value, char* text) {
    // Below -9,999,999 the text would need more than 8 characters.
    if (value >= 100000000 || value < -9999999) {
        writeText(text, overflowText);
        return;
    }
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%7d", static_cast<int>(value));
    formatted[kBudget] = 0;
    std::strcpy(text, formatted);
}

void BasicEffect::dB2string(float value, char* text) {
    if (!(value > 0.0f)) {
        writeText(text, minusInfinityText);
        return;
    }
    float2string(toFloat(20.0 * std::log10(static_cast<double>(value))), text);
}

void BasicEffect::Hz2string(float samples, char* text) {
    const float rate = getSampleRate();
    if (samples == 0.0f || std::isnan(samples)) {
        float2string(0.0f, text);
        return;
    }
    float2string(toFloat(static_cast<double>(rate) / samples), text);
}

void BasicEffect::ms2string(float samples, char* text) {
    const double milliseconds = static_cast<double>(samples) * 1000.0 / getSampleRate();
    float2string(toFloat(milliseconds), text);
}
