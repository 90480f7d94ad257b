// The LV2 and LADSPA control ports in real units: the ports every edition
// shows (unit, range, default, slider scale), the one conversion from port
// value to parameter value, monotonic everywhere, and every factory preset
// and default surviving parameter -> port value -> parameter bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects/factory_presets.h"
#include "effects/test_support/effect_test_support.h"
#include "formats/common/descriptions.h"
#include "formats/common/parameter_units.h"

namespace {

struct Table {
    const char* effect;
    std::vector<ParameterUnit> units;
    std::vector<std::string> names;
};

template <class Effect>
Table table() {
    Table t{Description<Effect>::kName, {}, {}};
    Effect effect(nullptr);
    for (int i = 0; i < Effect::kNumParams; ++i) {
        char name[64] = {};
        effect.getParameterName(i, name);
        std::string n(name);
        n.erase(n.find_last_not_of(' ') + 1);
        t.names.push_back(n.substr(n.find_first_not_of(' ')));
        t.units.push_back(ParameterUnits<Effect>::kUnits[i]);
    }
    return t;
}

const std::vector<Table>& tables() {
    static const std::vector<Table> all = {table<Murkwell>(), table<Corvane>(), table<Tessary>(), table<Pamblet>()};
    return all;
}

const char* unitName(PortUnit unit) {
    switch (unit) {
        case PortUnit::percent: return "%";
        case PortUnit::factor: return "x";
        case PortUnit::milliseconds: return "ms";
        case PortUnit::hertz: return "Hz";
        case PortUnit::none: break;
    }
    return "-";
}

// What a generic panel shows, one line per port: the interface saved
// sessions and presets hold values for, so a change here is deliberate.
TEST(PortUnits, PortsShowRealUnitsRangesAndDefaults) {
    std::string shown;
    for (const Table& t : tables()) {
        for (size_t i = 0; i < t.units.size(); ++i) {
            const PortRange r = portRange(t.units[i]);
            char line[160];
            std::snprintf(line, sizeof line, "%s %s: %s %.9g..%.9g default %.9g%s\n", t.effect, t.names[i].c_str(),
                          unitName(portUnit(t.units[i])), double(r.minimum), double(r.maximum),
                          double(r.defaultValue), r.logarithmic ? " log" : "");
            shown += line;
        }
    }
    EXPECT_EQ(shown,
              "Murkwell Mix: % 0..100 default 50\n"
              "Murkwell LP Freq: - 0..1 default 0.300000012\n"
              "Murkwell LP Res: - 0..4 default 2.5999999\n"
              "Murkwell E Attack: ms 0..1000 default 0\n"
              "Murkwell E Release: ms 0..1000 default 0\n"
              "Murkwell E Amount: - 0..1 default 0\n"
              "Murkwell LFO Speed: Hz 0..50 default 0.600000024\n"
              "Murkwell LFO Depth: - 0..0.5 default 0.25\n"
              "Murkwell Delay Time: ms 0..500 default 375\n"
              "Murkwell FeedBack: % 0..100 default 40\n"
              "Corvane Mix: % 0..100 default 50\n"
              "Corvane Distortion: - 0..20 default 2\n"
              "Corvane Delay Time: ms 0..40 default 10\n"
              "Corvane Feedback: % 0..100 default 0\n"
              "Corvane Band Freq: Hz 0..22050 default 5292\n"
              "Corvane Band Res: - 0..0.899999976 default 0.899999976\n"
              "Corvane LFO Speed: Hz 0..10 default 0.5\n"
              "Corvane LFO Depth: Hz 0..44100 default 4851\n"
              "Tessary Mix: % 0..100 default 50\n"
              "Tessary Delay Time: x -5..5 default -1\n"
              "Tessary Feedback: % 0..100 default 0\n"
              "Tessary Step Size: ms 5..500 default 250 log\n"
              "Tessary LFO speed: Hz 0..5 default 0\n"
              "Tessary LFO depth: ms 0..1 default 0\n"
              "Pamblet Mix: % 0..100 default 50\n"
              "Pamblet Delay Time: ms 0.0400000028..40 default 8 log\n"
              "Pamblet Feedback: % 0..100 default 10\n"
              "Pamblet LFO speed: Hz 0..5 default 1\n"
              "Pamblet LFO depth: ms 0..1 default 1\n");
}

// Ranges end where the effect stops telling values apart: the port value at
// each end means the parameter value where holding begins.
TEST(PortUnits, RangesEndWhereTheEffectHoldsTheValue) {
    for (const Table& t : tables()) {
        for (size_t i = 0; i < t.units.size(); ++i) {
            SCOPED_TRACE(std::string(t.effect) + " " + t.names[i]);
            const ParameterUnit& u = t.units[i];
            const PortRange r = portRange(u);
            const float low = float(u.heldBelow == 0 && u.zeroAs != 0 ? u.zeroAs : u.heldBelow);
            const float ends[2] = {parameterFromPort(u, r.minimum), parameterFromPort(u, r.maximum)};
            const float wanted[2] = {u.scale > 0 ? low : float(u.heldAbove), u.scale > 0 ? float(u.heldAbove) : low};
            EXPECT_EQ(ends[0], wanted[0]);
            EXPECT_EQ(ends[1], wanted[1]);
            EXPECT_LT(r.minimum, r.maximum);
            EXPECT_TRUE(r.defaultValue >= r.minimum && r.defaultValue <= r.maximum);
        }
    }
}

// Port value -> parameter value never turns back, across the range, beyond
// it, and float by float around the ends, the default and every tenth.
TEST(PortUnits, ConversionIsMonotonic) {
    for (const Table& t : tables()) {
        for (size_t i = 0; i < t.units.size(); ++i) {
            SCOPED_TRACE(std::string(t.effect) + " " + t.names[i]);
            const ParameterUnit& u = t.units[i];
            const PortRange r = portRange(u);
            const double sign = u.scale > 0 ? 1 : -1, span = double(r.maximum) - r.minimum;
            auto expectOrdered = [&](float a, float b) {  // a < b
                const float va = parameterFromPort(u, a), vb = parameterFromPort(u, b);
                ASSERT_GE(sign * (double(vb) - va), 0) << "ports " << a << " and " << b << " give " << va << ", " << vb;
            };
            std::vector<float> coarse;
            for (int k = -20000; k <= 120000; ++k) coarse.push_back(float(r.minimum + span * k / 100000.0));
            coarse.insert(coarse.begin(), -INFINITY);
            coarse.push_back(INFINITY);
            for (size_t k = 1; k < coarse.size(); ++k)
                if (coarse[k - 1] < coarse[k]) expectOrdered(coarse[k - 1], coarse[k]);
            std::vector<float> centres = {r.minimum, r.maximum, r.defaultValue};
            for (int tenth = 1; tenth < 10; ++tenth) centres.push_back(float(r.minimum + span * tenth / 10));
            for (const float centre : centres) {
                float a = centre;
                for (int k = 0; k < 3000; ++k) a = std::nextafter(a, -INFINITY);
                for (int k = 0; k < 6000; ++k) {
                    const float b = std::nextafter(a, INFINITY);
                    expectOrdered(a, b);
                    a = b;
                }
            }
            // NaN means what NaN means to the effect: 0.
            EXPECT_TRUE(std::isnan(parameterFromPort(u, NAN)));
        }
    }
}

// The parameter values of every factory preset (0 where it names none) and
// of every default come back from their port values bit for bit, and lie in
// the port range.
TEST(PortUnits, PresetsAndDefaultsSurviveTheRoundTripBitForBit) {
    int presets = 0;
    for (const Table& t : tables()) {
        std::vector<std::vector<float>> settings;
        std::vector<float> defaults;
        for (const ParameterUnit& u : t.units) defaults.push_back(float(u.defaultValue));
        settings.push_back(defaults);
        for (const FactoryPreset& preset : kFactoryPresets) {
            if (std::strcmp(preset.effect, t.effect) != 0) continue;
            std::vector<float> values(t.units.size(), 0.0f);
            for (int32_t k = 0; k < preset.count; ++k) values[size_t(preset.values[k].index)] = preset.values[k].value;
            settings.push_back(values);
            ++presets;
        }
        for (size_t s = 0; s < settings.size(); ++s) {
            for (size_t i = 0; i < t.units.size(); ++i) {
                const ParameterUnit& u = t.units[i];
                const float v = settings[s][i], port = portFromParameter(u, v);
                SCOPED_TRACE(testing::Message() << t.effect << " " << (s == 0 ? "defaults" : "preset") << " "
                                                << t.names[i] << " = " << v << " at port value " << port);
                EXPECT_EQ(effect_test::bitsOf(parameterFromPort(u, port)), effect_test::bitsOf(v));
                EXPECT_TRUE(portRoundTrips(u, v));
                const PortRange r = portRange(u);
                EXPECT_TRUE(port >= r.minimum && port <= r.maximum);
            }
        }
    }
    EXPECT_EQ(presets, int(std::size(kFactoryPresets)));
}

// Port values are read in the shortest decimals that mean the parameter
// value: 0.6 Hz for 0.012, not 0.600000024 Hz.
TEST(PortUnits, PortValuesOfDecimalSettingsAreThoseDecimals) {
    const struct {
        ParameterUnit unit;
        float parameter, port;
    } cases[] = {
        {ParameterUnits<Murkwell>::kUnits[6], 0.012f, 0.6f},   // LFO Speed, Hz
        {ParameterUnits<Murkwell>::kUnits[8], 0.75f, 375.0f},  // Delay Time, ms
        {ParameterUnits<Corvane>::kUnits[4], 0.24f, 5292.0f},  // Band Freq, Hz
        {ParameterUnits<Tessary>::kUnits[1], 0.6f, -1.0f},     // speed factor
        {ParameterUnits<Pamblet>::kUnits[1], 0.02f, 0.8f},     // Delay Time, ms
        {ParameterUnits<Murkwell>::kUnits[9], 0.55f, 55.0f},   // FeedBack, %
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portFromParameter(c.unit, c.parameter), c.port) << c.parameter;
        EXPECT_EQ(parameterFromPort(c.unit, c.port), c.parameter) << c.port;
    }
}

}  // namespace
