// Parameter texts in real units, made from the effects' unit tables
// (parameter_units.h). Numbers are written and read with to_chars and
// from_chars, which ignore the locale a host may have set ("0.30", never
// "0,30").
#include "formats/common/parameter_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "formats/common/parameter_units.h"

namespace {

// Room for any text of the tables ("-44.1 kHz" and the like) with margin.
constexpr size_t kTextRoom = 32;

struct Text {
    char chars[kTextRoom];
    size_t length = 0;

    void append(const char* text) {
        for (; *text != '\0' && length + 1 < kTextRoom; ++text) chars[length++] = *text;
        chars[length] = '\0';
    }
    // Writes x with `decimals` decimals. A value that rounds to zero has no
    // minus sign, and with bareZero no decimals ("0 ms", as for 0 itself).
    void appendFixed(double x, int decimals, bool bareZero = false) {
        char number[kTextRoom];
        const auto result = std::to_chars(number, number + kTextRoom - 1, x, std::chars_format::fixed, decimals);
        *result.ptr = '\0';
        if (std::strpbrk(number, "123456789") != nullptr) return append(number);
        append(bareZero ? "0" : number + (number[0] == '-' ? 1 : 0));
    }
};

// x rounded to `digits` significant digits, and the decimal exponent of
// that rounded value (x != 0).
double roundSignificant(double x, int digits, int* exponent) {
    char number[kTextRoom];
    const auto result = std::to_chars(number, number + kTextRoom, x, std::chars_format::scientific, digits - 1);
    double rounded = x;
    std::from_chars(number, result.ptr, rounded);
    const char* e = std::find(number, result.ptr, 'e');
    *exponent = 0;
    if (e != result.ptr) std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, *exponent);
    return rounded;
}

// The small and large display units of seconds and hertz: (scale from the
// stored unit, suffix).
struct DisplayUnit {
    double scale;
    const char* suffix;
};

void appendSignificant(Text& text, const ParameterUnit& unit, double real) {
    const bool time = unit.kind == UnitKind::seconds;
    const DisplayUnit small = time ? DisplayUnit{1000, " ms"} : DisplayUnit{1, " Hz"};
    const DisplayUnit large = time ? DisplayUnit{1, " s"} : DisplayUnit{0.001, " kHz"};
    if (real == 0) {
        text.append("0");
        text.append(small.suffix);
        return;
    }
    // The unit and the number of decimals follow the value rounded to the
    // significant digits (999.7 ms is "1.00 s", 9.996 Hz "10.0 Hz"); the
    // number is then rounded once, from the exact value, to those decimals.
    int exponent = 0;
    DisplayUnit shown = small;
    int maxDecimals = unit.maxDecimals;
    if (std::fabs(roundSignificant(real * small.scale, unit.digits, &exponent)) >= 1000) {
        shown = large;
        roundSignificant(real * large.scale, unit.digits, &exponent);
        maxDecimals += 3;
    }
    // Where 0 is "off", a value just above 0 keeps its decimals ("0.0 ms"):
    // "0 ms" would read as the echo being on at no delay.
    text.appendFixed(real * shown.scale, std::clamp(unit.digits - 1 - exponent, 0, maxDecimals),
                     unit.zeroText == nullptr);
    text.append(shown.suffix);
}

void format(Text& text, const ParameterUnit& unit, double v) {
    v = v > 0 ? std::min(v, 1.0) : 0.0;
    if (v == 0 && unit.zeroText != nullptr) return text.append(unit.zeroText);
    const double real = unitValue(unit, v);
    switch (unit.kind) {
        case UnitKind::percent:
            text.appendFixed(real, unit.digits);
            return text.append(" %");
        case UnitKind::plain:
            return text.appendFixed(real, unit.digits);
        case UnitKind::factor:
            text.appendFixed(real, unit.digits);
            return text.append("x");
        case UnitKind::seconds:
        case UnitKind::hertz:
            return appendSignificant(text, unit, real);
    }
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool sameLetters(const char* a, const char* aEnd, const char* b) {
    for (; a != aEnd; ++a, ++b) {
        if (*b == '\0') return false;
        const char lower = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        if (lower != *b) return false;
    }
    return *b == '\0';
}

// How many of the stored unit one of `suffix` (lower case, trimmed) is, or 0
// for a suffix this kind of parameter does not take. A bare number is in the
// unit shown for most of the range: ms, Hz, percent.
double suffixScale(UnitKind kind, const char* suffix, const char* end) {
    auto is = [&](const char* text) { return sameLetters(suffix, end, text); };
    switch (kind) {
        case UnitKind::percent: return is("") || is("%") ? 1 : 0;
        case UnitKind::plain: return is("") ? 1 : 0;
        case UnitKind::factor: return is("") || is("x") ? 1 : 0;
        case UnitKind::seconds: return is("") || is("ms") ? 0.001 : is("s") ? 1 : 0;
        case UnitKind::hertz: return is("") || is("hz") ? 1 : is("khz") ? 1000 : 0;
    }
    return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool parse(const ParameterUnit& unit, const char* text, double* value) {
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p != end && isSpace(*p)) ++p;
    while (end != p && isSpace(end[-1])) --end;
    if (unit.zeroText != nullptr && sameLetters(p, end, unit.zeroText)) {
        *value = 0;
        return true;
    }
    // Sign, digits with at most one point, an optional exponent: nothing
    // else (no "inf", "nan" or hexadecimal numbers).
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* numberStart = p;
    int digits = 0;
    while (p != end && isDigit(*p)) ++p, ++digits;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && isDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent != end && (*exponent == '-' || *exponent == '+')) ++exponent;
        if (exponent != end && isDigit(*exponent)) {
            p = exponent;
            while (p != end && isDigit(*p)) ++p;
        }
    }
    double number = 0;
    const auto result = std::from_chars(numberStart, p, number);
    if (result.ec != std::errc() || result.ptr != p || !std::isfinite(number)) return false;
    while (p != end && isSpace(*p)) ++p;
    const double scale = suffixScale(unit.kind, p, end);
    if (scale == 0) return false;
    *value = normalisedValue(unit, (negative ? -number : number) * scale);
    return true;
}

}  // namespace

template <class Effect>
bool parameterValueText(uint32_t index, double value, char* text, size_t size) {
    if (index >= uint32_t(Effect::kNumParams) || text == nullptr || size == 0) return false;
    Text made;
    made.chars[0] = '\0';
    format(made, ParameterUnits<Effect>::kUnits[index], value);
    const size_t length = std::min(made.length, size - 1);
    std::memcpy(text, made.chars, length);
    text[length] = '\0';
    return true;
}

template <class Effect>
bool parameterTextValue(uint32_t index, const char* text, double* value) {
    if (index >= uint32_t(Effect::kNumParams) || text == nullptr || value == nullptr) return false;
    return parse(ParameterUnits<Effect>::kUnits[index], text, value);
}

#define INSTANTIATE(E)                                                    \
    template bool parameterValueText<E>(uint32_t, double, char*, size_t); \
    template bool parameterTextValue<E>(uint32_t, const char*, double*);
INSTANTIATE(Murkwell)
INSTANTIATE(Corvane)
INSTANTIATE(Tessary)
INSTANTIATE(Pamblet)
