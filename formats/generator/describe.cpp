// Writes, at build time, what the LV2 and LADSPA editions describe outside
// their code, from the effects' own parameter name tables (so the names
// cannot drift from what the VST 2 libraries show), their unit tables
// (formats/common/parameter_units.h: the ports' units, ranges and defaults)
// and the factory presets:
//   LV2_DIR/<Name>.lv2/manifest.ttl, <Name>.ttl and presets.ttl for each
//   effect, and
//   HEADER, the LADSPA port names and range hints of each effect as a C++
//   header.
// Every preset value and default must come back from its port value bit for
// bit (portRoundTrips), or nothing is written.
// usage: format_describe LV2_DIR HEADER
// Also the conversion the editions use, for scripts that drive hosts:
//   format_describe --ports EFFECT INDEX=VALUE...       parameter values -> port values
//   format_describe --parameters EFFECT INDEX=VALUE...  port values -> parameter values
//   format_describe --clamped EFFECT INDEX=VALUE...     the same, clamped to 0..1 (NaN as 0), as
//                                                       the effect takes them
// print "INDEX=VALUE ..." on one line, each value with 9 significant digits
// (which read back as the same float).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "effects/factory_presets.h"
#include "formats/common/descriptions.h"
#include "formats/common/parameter_units.h"

namespace {

struct Control {
    std::string name;    // without the padding spaces
    std::string symbol;  // lower case, underscores
    std::string comment;
    ParameterUnit unit;
    PortRange range;
};

struct Preset {
    std::string name, uri, description;
    std::vector<float> values;  // port values, one per control; parameter value 0 where the preset names none
};

struct Described {
    std::string name, uri, lv2Class, summary;
    std::vector<Control> controls;
    std::vector<Preset> presets;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "format_describe: %s\n", message.c_str());
    std::exit(1);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "LP Freq" -> "lp_freq": letters and digits in lower case, every other run
// of characters one underscore.
std::string symbolOf(const std::string& name) {
    std::string symbol;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) symbol += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!symbol.empty() && symbol.back() != '_') symbol += '_';
    }
    while (!symbol.empty() && symbol.back() == '_') symbol.pop_back();
    return symbol;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

template <class Effect>
Described describe() {
    using Info = Description<Effect>;
    Described d{Info::kName, Info::kUri, Info::kLv2Class, Info::kSummary, {}, {}};
    const std::unique_ptr<Effect> effect(new Effect(nullptr));
    std::set<std::string> symbols;
    for (const AudioPort& port : kAudioPortTable) symbols.insert(port.symbol);
    for (int32_t i = 0; i < Effect::kNumParams; ++i) {
        char text[256] = {};
        effect->getParameterName(i, text);
        const ParameterUnit& unit = ParameterUnits<Effect>::kUnits[i];
        Control control{trimmed(text), "", Info::kUnits[i] != nullptr ? Info::kUnits[i] : "", unit, portRange(unit)};
        control.symbol = symbolOf(control.name);
        if (!portRoundTrips(unit, float(unit.defaultValue)))
            fail(d.name + ": the default of parameter " + std::to_string(i) + " has no exact port value");
        if (control.name.empty() || control.comment.empty())
            fail(d.name + ": parameter " + std::to_string(i) + " has no name or no description");
        if (control.symbol.empty() || std::isdigit(static_cast<unsigned char>(control.symbol[0])) ||
            !symbols.insert(control.symbol).second)
            fail(d.name + ": parameter '" + control.name + "' gives no unique symbol");
        d.controls.push_back(control);
    }
    for (const FactoryPreset& factory : kFactoryPresets) {
        if (d.name != factory.effect) continue;
        // Preset URIs are what saved sessions refer to: the plug-in's URI,
        // ":preset:" and the preset's name, which must stay as it is.
        Preset preset{factory.name, d.uri + ":preset:" + factory.name, factory.description, {}};
        for (const Control& control : d.controls) {
            if (!portRoundTrips(control.unit, 0.0f)) fail(d.name + ": parameter value 0 has no exact port value");
            preset.values.push_back(portFromParameter(control.unit, 0.0f));
        }
        for (const char c : preset.name)
            if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-')
                fail(d.name + ": preset name '" + preset.name + "' is not lower case letters, digits and dashes");
        for (int32_t k = 0; k < factory.count; ++k) {
            const PresetValue& value = factory.values[k];
            if (value.index < 0 || value.index >= Effect::kNumParams || !(value.value >= 0 && value.value <= 1))
                fail(d.name + ": preset '" + preset.name + "' holds a bad parameter index or value");
            const ParameterUnit& unit = ParameterUnits<Effect>::kUnits[value.index];
            if (!portRoundTrips(unit, value.value))
                fail(d.name + ": preset '" + preset.name + "' holds a value with no exact port value");
            preset.values[value.index] = portFromParameter(unit, value.value);
        }
        d.presets.push_back(preset);
    }
    return d;
}

// Rewrites a file only when its text changes, so what depends on it is not
// rebuilt for nothing.
void write(const std::filesystem::path& path, const std::string& text) {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
        std::ostringstream old;
        old << existing.rdbuf();
        if (old.str() == text) return;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) fail("cannot write " + path.string());
}

const char* const kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// The plug-ins' version. Minor version 2 is the first stable one, with the
// control ports in real units; the unversioned bundles before it (0.0, a
// development version by LV2's rule, with no compatibility promised and no
// release) had ports from 0 to 1. From here on a change that breaks saved
// settings needs new URIs; compatible additions raise the minor version,
// fixes the micro version.
const char* const kVersion = "    lv2:minorVersion 2 ;\n    lv2:microVersion 0 ;\n";

// The shortest text that reads back as the same float, always with a point
// or an exponent, so that Turtle reads it as a decimal and not an integer.
std::string floatText(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string manifest(const Described& d) {
    std::string t = std::string(kPrefixes) + "<" + d.uri + ">\n    a lv2:Plugin ;\n" + kVersion +
                    "    lv2:binary <" + d.name + ".so> ;\n    rdfs:seeAlso <" + d.name + ".ttl> .\n";
    for (const Preset& p : d.presets)
        t += "\n<" + p.uri + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + d.uri +
             "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return t;
}

std::string presetsTurtle(const Described& d) {
    std::string t = kPrefixes;
    for (const Preset& p : d.presets) {
        t += "<" + p.uri + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + d.uri + "> ;\n    rdfs:label " +
             quoted(p.name) + " ;\n    rdfs:comment " + quoted(p.description) + " ;\n    lv2:port ";
        for (size_t i = 0; i < d.controls.size(); ++i) {
            t += "[\n        lv2:symbol " + quoted(d.controls[i].symbol) + " ;\n        pset:value " +
                 floatText(p.values[i]) + "\n    ]";
            t += i + 1 < d.controls.size() ? " , " : " .\n\n";
        }
    }
    return t;
}

// The units:unit line of a control port: the units extension's own units,
// and a unit of our own for the read head's speed factor ("-1.0x").
std::string unitTurtle(PortUnit unit) {
    switch (unit) {
        case PortUnit::percent: return "        units:unit units:pc ;\n";
        case PortUnit::milliseconds: return "        units:unit units:ms ;\n";
        case PortUnit::hertz: return "        units:unit units:hz ;\n";
        case PortUnit::factor:
            return "        units:unit [\n            a units:Unit ;\n            rdfs:label \"speed factor\" ;\n"
                   "            units:symbol \"x\" ;\n            units:render \"%.1fx\"\n        ] ;\n";
        case PortUnit::none: break;
    }
    return "";
}

std::string pluginTurtle(const Described& d) {
    std::string t = kPrefixes;
    t += "<" + d.uri + ">\n    a lv2:Plugin , " + d.lv2Class + " ;\n" + kVersion;
    t += "    doap:name " + quoted(d.name) + " ;\n";
    t += "    rdfs:comment " + quoted(d.summary + ". Mono in (left input), stereo out; times assume 44,100 "
                                      "samples per second at any sample rate.") + " ;\n";
    t += "    lv2:optionalFeature lv2:hardRTCapable ;\n    lv2:port ";
    int index = 0;
    for (const AudioPort& port : kAudioPortTable) {
        t += "[\n        a lv2:AudioPort , " + std::string(port.input ? "lv2:InputPort" : "lv2:OutputPort") +
             " ;\n        lv2:index " + std::to_string(index++) + " ;\n        lv2:symbol " +
             quoted(port.symbol) + " ;\n        lv2:name " + quoted(port.name) + "\n    ] , ";
    }
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const Control& c = d.controls[i];
        t += "[\n        a lv2:ControlPort , lv2:InputPort ;\n        lv2:index " + std::to_string(index++) +
             " ;\n        lv2:symbol " + quoted(c.symbol) + " ;\n        lv2:name " + quoted(c.name) +
             " ;\n        lv2:default " + floatText(c.range.defaultValue) + " ;\n        lv2:minimum " +
             floatText(c.range.minimum) + " ;\n        lv2:maximum " + floatText(c.range.maximum) + " ;\n" +
             unitTurtle(portUnit(c.unit));
        if (c.range.logarithmic) t += "        lv2:portProperty pprops:logarithmic ;\n";
        t += "        rdfs:comment " + quoted(c.comment) + "\n    ]";
        t += i + 1 < d.controls.size() ? " , " : " .\n";
    }
    return t;
}

// The LADSPA default hint whose value (by LADSPA's rules for the port's
// range) lies nearest the default, measured along the slider (in ratios on a
// logarithmic one): the minimum or maximum, the points a quarter, half and
// three quarters along, or 0, 1, 100 or 440 where the range holds them.
std::string ladspaDefault(const PortRange& r) {
    const bool log = r.logarithmic;
    const double lo = r.minimum, hi = r.maximum;
    auto along = [&](double f) { return log ? std::exp(std::log(lo) * (1 - f) + std::log(hi) * f) : lo * (1 - f) + hi * f; };
    const std::pair<const char*, double> candidates[] = {
        {"LADSPA_HINT_DEFAULT_MINIMUM", lo}, {"LADSPA_HINT_DEFAULT_MAXIMUM", hi},
        {"LADSPA_HINT_DEFAULT_0", 0},        {"LADSPA_HINT_DEFAULT_1", 1},
        {"LADSPA_HINT_DEFAULT_100", 100},    {"LADSPA_HINT_DEFAULT_440", 440},
        {"LADSPA_HINT_DEFAULT_LOW", along(0.25)}, {"LADSPA_HINT_DEFAULT_MIDDLE", along(0.5)},
        {"LADSPA_HINT_DEFAULT_HIGH", along(0.75)},
    };
    auto distance = [&](double x) {
        return log ? std::abs(std::log(x / r.defaultValue)) : std::abs(x - double(r.defaultValue));
    };
    const char* best = nullptr;
    double bestDistance = INFINITY;
    for (const auto& [name, value] : candidates) {
        if (value < lo || value > hi || (log && value <= 0)) continue;
        if (distance(value) < bestDistance) {
            best = name;
            bestDistance = distance(value);
        }
    }
    return best;
}

std::string portNames(const Described& d) {
    std::string h = "template <>\nstruct PortNames<" + d.name + "> {\n    static constexpr const char* kNames[] = {\n";
    for (const AudioPort& port : kAudioPortTable) h += "        " + quoted(port.name) + ",\n";
    for (const Control& c : d.controls) h += "        " + quoted(c.name) + ",\n";
    h += "    };\n    // The control ports' range hints, in real units.\n"
         "    static constexpr LADSPA_PortRangeHint kControlHints[] = {\n";
    for (const Control& c : d.controls)
        h += "        {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | " +
             std::string(c.range.logarithmic ? "LADSPA_HINT_LOGARITHMIC | " : "") + ladspaDefault(c.range) + ", " +
             floatText(c.range.minimum) + "f, " + floatText(c.range.maximum) + "f},  // " + c.name + "\n";
    return h + "    };\n};\n\n";
}

}  // namespace

template <class Effect>
const ParameterUnit* unitsOf(const std::string& name) {
    return name == Description<Effect>::kName ? ParameterUnits<Effect>::kUnits : nullptr;
}

enum class Conversion { ports, parameters, clamped };

int convert(Conversion conversion, const std::string& effect, int count, char** pairs) {
    const ParameterUnit* units = nullptr;
    int numParams = 0;
    if ((units = unitsOf<Murkwell>(effect))) numParams = Murkwell::kNumParams;
    else if ((units = unitsOf<Corvane>(effect))) numParams = Corvane::kNumParams;
    else if ((units = unitsOf<Tessary>(effect))) numParams = Tessary::kNumParams;
    else if ((units = unitsOf<Pamblet>(effect))) numParams = Pamblet::kNumParams;
    else fail("no effect named '" + effect + "'");
    std::string line;
    for (int k = 0; k < count; ++k) {
        const std::string pair = pairs[k];
        const auto equals = pair.find('=');
        int index = -1;
        float value = 0;
        const char* first = pair.c_str();
        const char* last = first + pair.size();
        if (equals == std::string::npos || std::from_chars(first, first + equals, index).ptr != first + equals ||
            index < 0 || index >= numParams)
            fail("'" + pair + "' is not INDEX=VALUE with a parameter index of " + effect);
        // from_chars takes "inf", "nan" and "-0" too, but no leading '+'.
        const char* number = first + equals + 1;
        if (std::from_chars(number, last, value).ptr != last || number == last)
            fail("'" + pair + "': the value is no number");
        float out = conversion == Conversion::ports ? portFromParameter(units[index], value)
                                                    : parameterFromPort(units[index], value);
        if (conversion == Conversion::clamped) out = out > 0 ? std::min(out, 1.0f) : 0.0f;
        char text[64];
        std::snprintf(text, sizeof text, "%s%d=%.9g", line.empty() ? "" : " ", index, double(out));
        line += text;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3) {
        const std::string option = argv[1];
        if (option == "--ports") return convert(Conversion::ports, argv[2], argc - 3, argv + 3);
        if (option == "--parameters") return convert(Conversion::parameters, argv[2], argc - 3, argv + 3);
        if (option == "--clamped") return convert(Conversion::clamped, argv[2], argc - 3, argv + 3);
    }
    if (argc != 3) fail("usage: format_describe LV2_DIR HEADER");
    const std::filesystem::path lv2Dir = argv[1];
    const std::vector<Described> effects = {describe<Murkwell>(), describe<Corvane>(), describe<Tessary>(),
                                            describe<Pamblet>()};
    std::string header =
        "// Written by format_describe from the effects' parameter name and unit tables.\n#pragma once\n\n"
        "#include <ladspa.h>\n\n#include \"formats/common/descriptions.h\"\n\ntemplate <class Effect>\nstruct PortNames;\n\n";
    for (const Described& d : effects) {
        const std::filesystem::path bundle = lv2Dir / (d.name + ".lv2");
        write(bundle / "manifest.ttl", manifest(d));
        write(bundle / (d.name + ".ttl"), pluginTurtle(d));
        if (d.presets.empty()) fail(d.name + ": no factory preset");
        write(bundle / "presets.ttl", presetsTurtle(d));
        header += portNames(d);
    }
    write(argv[2], header);
    return 0;
}
