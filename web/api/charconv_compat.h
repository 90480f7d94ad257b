// The floating-point to_chars and from_chars that the real-unit parameter
// texts and the port values use, for an older libc++ (emscripten 3.1.6 ships libc++ 13, which
// has neither). The WebAssembly build includes this before every source.
//
// to_chars with a precision is printf's %.*f / %.*e, which musl rounds
// exactly as to_chars does; from_chars accepts what from_chars accepts in
// the general format (no leading '+', space or hexadecimal) and converts
// with strtod, correctly rounded. The C library runs in the "C" locale here,
// so the decimal point is always '.'.
#pragma once

#include <ciso646>  // defines _LIBCPP_VERSION when the library is libc++

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 200000
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace std {

#if _LIBCPP_VERSION < 14000
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
    if (precision < 0) precision = 6;
    const char* pattern = format == chars_format::scientific ? "%.*e" : "%.*f";
    char text[512];
    const int length = std::snprintf(text, sizeof text, pattern, precision, value);
    if (length < 0 || length >= static_cast<int>(sizeof text) || length > last - first)
        return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc()};
}

// The shortest decimal that reads back as the same float: the fewest
// significant digits of %.*g (correctly rounded, so the nearest decimal of
// that length) that strtof turns back into value.
inline to_chars_result to_chars(char* first, char* last, float value) {
    char text[64];
    int length = 0;
    for (int digits = 1; digits <= 9; ++digits) {
        length = std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::isnan(value) || std::strtof(text, nullptr) == value) break;
    }
    if (length < 0 || length > last - first) return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc()};
}
#endif

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto startsWith = [&](const char* p, const char* word) {
        for (; *word != '\0'; ++p, ++word)
            if (p == last || lower(*p) != *word) return false;
        return true;
    };
    const char* p = first;
    if (p != last && *p == '-') ++p;
    const char* end = nullptr;
    if (startsWith(p, "inf")) {
        end = p + (startsWith(p, "infinity") ? 8 : 3);
    } else if (startsWith(p, "nan")) {
        end = p + 3;
    } else {
        const char* q = p;
        bool anyDigit = false;
        while (q != last && digit(*q)) ++q, anyDigit = true;
        if (q != last && *q == '.') {
            ++q;
            while (q != last && digit(*q)) ++q, anyDigit = true;
        }
        if (!anyDigit) return {first, errc::invalid_argument};
        end = q;
        if (q != last && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e != last && (*e == '+' || *e == '-')) ++e;
            if (e != last && digit(*e)) {
                while (e != last && digit(*e)) ++e;
                end = e;
            }
        }
    }
    if (end - first >= 512) return {first, errc::invalid_argument};
    char text[512];
    std::memcpy(text, first, static_cast<size_t>(end - first));
    text[end - first] = '\0';
    errno = 0;
    const double converted = std::strtod(text, nullptr);
    if (errno == ERANGE && (std::isinf(converted) || converted == 0.0)) return {end, errc::result_out_of_range};
    value = converted;
    return {end, errc()};
}

}  // namespace std
#endif
