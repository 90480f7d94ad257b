// What each parameter's 0..1 value means in real units, one table per
// effect, in parameter order: the unit, the linear map the effect computes
// with (all times at 44,100 samples per second), the ranges where the effect
// holds the value (so several values act alike and a text cannot tell them
// apart), how precisely the value is shown, and where a new instance starts
// (each effect's first factory preset, at 50 % Mix). The parameter texts
// (parameter_texts.cpp) are made from these tables; so can port ranges and
// defaults of editions whose ports carry real units.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>

#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"

enum class UnitKind {
    percent,  // "60 %"
    plain,    // a bare number: "0.30", "2.60"
    factor,   // a speed factor: "-1.0x"
    seconds,  // shown in ms below 1 s, else in s: "375 ms", "1.00 s"
    hertz,    // shown in Hz below 1 kHz, else in kHz: "440 Hz", "2.40 kHz"
};

struct ParameterUnit {
    UnitKind kind;
    // The real value is offset + scale * v, v being the value the effect
    // works with (see heldValue); seconds for times, Hz for frequencies,
    // percent for percentages.
    double offset;
    double scale;
    // Shown with `digits` decimals always (fixed), or else with `digits`
    // significant digits and at most `maxDecimals` decimals in the smaller
    // unit (ms, Hz; three more in s and kHz).
    bool fixed;
    int digits;
    int maxDecimals;
    // The effect works with at least heldBelow and at most heldAbove.
    double heldBelow = 0;
    double heldAbove = 1;
    // The value the effect works with when the parameter is exactly 0, when
    // it replaces 0 by another (0 means none).
    double zeroAs = 0;
    // The text shown for exactly 0 when 0 switches the feature off, or null.
    const char* zeroText = nullptr;
    // The parameter value (0..1) a new instance starts with in the editions
    // other than VST 2 (whose programs start at 0): a setting that sounds.
    double defaultValue = 0;

    constexpr ParameterUnit held(double below, double above) const {
        ParameterUnit unit = *this;
        unit.heldBelow = below;
        unit.heldAbove = above;
        return unit;
    }
    constexpr ParameterUnit zeroActsAs(double value) const {
        ParameterUnit unit = *this;
        unit.zeroAs = value;
        return unit;
    }
    constexpr ParameterUnit startsAt(double value) const {
        ParameterUnit unit = *this;
        unit.defaultValue = value;
        return unit;
    }
    constexpr ParameterUnit offAtZero() const {
        ParameterUnit unit = *this;
        unit.zeroText = "off";
        return unit;
    }
};

namespace units {
constexpr ParameterUnit percent() { return {UnitKind::percent, 0, 100, true, 0, 0}; }
constexpr ParameterUnit plain(double scale, int decimals) { return {UnitKind::plain, 0, scale, true, decimals, decimals}; }
constexpr ParameterUnit factor(double offset, double scale) { return {UnitKind::factor, offset, scale, true, 1, 1}; }
constexpr ParameterUnit seconds(double scale, int msDecimals) { return {UnitKind::seconds, 0, scale, false, 3, msDecimals}; }
constexpr ParameterUnit hertz(double scale, int hzDecimals) { return {UnitKind::hertz, 0, scale, false, 3, hzDecimals}; }
}  // namespace units

template <class Effect>
struct ParameterUnits;

template <>
struct ParameterUnits<Murkwell> {
    static constexpr ParameterUnit kUnits[Murkwell::kNumParams] = {
        units::percent().startsAt(0.5),                       // Mix
        units::plain(1, 2).startsAt(0.3),                     // LP Freq: normalised cutoff
        units::plain(4, 2).startsAt(0.65),                    // LP Res: resonance factor
        units::seconds(1, 1),                                 // E Attack: time constant, 1 s at 1
        units::seconds(1, 1),                                 // E Release
        units::plain(1, 2),                                   // E Amount
        units::hertz(50, 2).startsAt(0.012),                  // LFO Speed: 882 / v samples a period
        units::plain(0.5, 2).startsAt(0.5),                   // LFO Depth: cutoff sweep
        units::seconds(0.5, 1).offAtZero().startsAt(0.75),    // Delay Time: 22,050 samples at 1
        units::percent().startsAt(0.4),                       // FeedBack
    };
};

template <>
struct ParameterUnits<Corvane> {
    static constexpr ParameterUnit kUnits[Corvane::kNumParams] = {
        units::percent().startsAt(0.5),                  // Mix
        units::plain(20, 1).offAtZero().startsAt(0.1),   // Distortion: waveshaper drive
        units::seconds(0.04, 2).startsAt(0.25),          // Delay Time: 1,764 samples at 1
        units::percent(),                                // Feedback
        units::hertz(22050, 1).startsAt(0.24),           // Band Freq: centre of both bands
        units::plain(1, 3).held(0, 0.9).startsAt(0.9),   // Band Res: pole radius
        units::hertz(10, 2).startsAt(0.05),              // LFO Speed: 4,410 / v samples a period
        units::hertz(44100, 1).startsAt(0.11),           // LFO Depth: sweep range
    };
};

template <>
struct ParameterUnits<Tessary> {
    static constexpr ParameterUnit kUnits[Tessary::kNumParams] = {
        units::percent().startsAt(0.5),                       // Mix
        units::factor(5, -10).startsAt(0.6),                  // Delay Time: read-head speed
        units::percent(),                                     // Feedback
        units::seconds(0.5, 1).held(0.01, 1).startsAt(0.5),   // Step Size: loop length, 220.5 samples at least
        units::hertz(5, 2),                     // LFO speed: 8,820 / v samples a period
        units::seconds(0.001, 2),               // LFO depth: 44.1 samples at 1
    };
};

template <>
struct ParameterUnits<Pamblet> {
    static constexpr ParameterUnit kUnits[Pamblet::kNumParams] = {
        units::percent().startsAt(0.5),                           // Mix
        units::seconds(0.04, 2).zeroActsAs(0.001).startsAt(0.2),  // Delay Time: 1,764 samples at 1
        units::percent().startsAt(0.1),                           // Feedback
        units::hertz(5, 2).startsAt(0.2),                         // LFO speed
        units::seconds(0.001, 2).startsAt(1),                     // LFO depth
    };
};

// Where parameter `index` of a new instance starts in the editions other
// than VST 2, as the 32-bit value it is held as (0 beyond the parameters).
template <class Effect>
inline float startingValue(uint32_t index) {
    return index < Effect::kNumParams ? float(ParameterUnits<Effect>::kUnits[index].defaultValue) : 0.0f;
}

// The value the effect works with for parameter value v: v clamped to 0..1
// (NaN as 0), 0 replaced where the effect replaces it, then held.
inline double heldValue(const ParameterUnit& unit, double v) {
    v = v > 0 ? std::min(v, 1.0) : 0.0;
    if (v == 0 && unit.zeroAs != 0) v = unit.zeroAs;
    return std::clamp(v, unit.heldBelow, unit.heldAbove);
}

// The real value (seconds, Hz, percent, factor or plain number) of v.
inline double unitValue(const ParameterUnit& unit, double v) { return unit.offset + unit.scale * heldValue(unit, v); }

// The parameter value whose real value is `real`, within the values the
// effect works with (never -0.0).
inline double normalisedValue(const ParameterUnit& unit, double real) {
    return std::clamp((real - unit.offset) / unit.scale, unit.heldBelow, unit.heldAbove) + 0.0;
}

// The LV2 and LADSPA editions carry real units on their control ports: ms for
// times, Hz for frequencies, percent, the speed factor, and the plain numbers
// as they are. A port value p means the parameter value
//     v = (p - portOffset) / portScale,
// computed in double and rounded to float (parameterFromPort, the one place
// every edition converts). The ranges are the values the effect tells apart:
// they end where it holds the value (or where 0 acts as another value).
enum class PortUnit { none, percent, factor, milliseconds, hertz };

inline PortUnit portUnit(const ParameterUnit& unit) {
    switch (unit.kind) {
        case UnitKind::percent: return PortUnit::percent;
        case UnitKind::factor: return PortUnit::factor;
        case UnitKind::seconds: return PortUnit::milliseconds;
        case UnitKind::hertz: return PortUnit::hertz;
        case UnitKind::plain: break;
    }
    return PortUnit::none;
}

// Port units per real unit: 1000 ms a second, 1 otherwise.
inline double portPerReal(const ParameterUnit& unit) { return unit.kind == UnitKind::seconds ? 1000.0 : 1.0; }
inline double portOffset(const ParameterUnit& unit) { return unit.offset * portPerReal(unit); }
inline double portScale(const ParameterUnit& unit) { return unit.scale * portPerReal(unit); }

// The parameter value (0..1 within the port range) a port value means. Port
// values beyond the range give values beyond the parameter's (infinite ones
// infinite, NaN stays NaN), which the effect clamps as it clamps any
// parameter value; the mapping is monotonic (falling where portScale is
// negative, as for the speed factor), and never gives -0.0.
inline float parameterFromPort(const ParameterUnit& unit, float port) {
    return float((double(port) - portOffset(unit)) / portScale(unit)) + 0.0f;
}

// The port value that means parameter value v: the port value of v's
// shortest decimal text (0.012 -> 0.6 Hz, not 0.60000002 Hz), else the
// nearest float that parameterFromPort turns back into v bit for bit. Not
// every float v has one (ports of wider units are coarser in places); the
// presets and defaults do, which format_describe and the tests check with
// portRoundTrips.
inline float portFromParameter(const ParameterUnit& unit, float v) {
    // to_chars and from_chars ignore the locale a host may have set.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, v);
    double decimal = v;
    std::from_chars(text, written.ptr, decimal);
    const float first = float(portOffset(unit) + portScale(unit) * decimal);
    if (parameterFromPort(unit, first) == v) return first;
    // The neighbours of the first guess, nearest first.
    float up = first, down = first;
    for (int step = 0; step < 8; ++step) {
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
        if (parameterFromPort(unit, up) == v) return up;
        if (parameterFromPort(unit, down) == v) return down;
    }
    return first;
}

inline bool portRoundTrips(const ParameterUnit& unit, float v) {
    const float back = parameterFromPort(unit, portFromParameter(unit, v));
    return back == v && std::signbit(back) == std::signbit(v);
}

struct PortRange {
    float minimum, maximum, defaultValue;
    bool logarithmic;  // a logarithmic slider serves: times and frequencies whose range starts above 0
};

inline PortRange portRange(const ParameterUnit& unit) {
    // Where the parameter range starts for the effect: at the held minimum,
    // or at what 0 acts as.
    const double low = unit.heldBelow == 0 && unit.zeroAs != 0 ? unit.zeroAs : unit.heldBelow;
    const float a = portFromParameter(unit, float(low)), b = portFromParameter(unit, float(unit.heldAbove));
    PortRange range{std::min(a, b), std::max(a, b), portFromParameter(unit, float(unit.defaultValue)), false};
    range.logarithmic =
        (unit.kind == UnitKind::seconds || unit.kind == UnitKind::hertz) && range.minimum > 0;
    return range;
}
