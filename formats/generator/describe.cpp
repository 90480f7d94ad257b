// Writes, at build time, what the LV2 and LADSPA editions describe outside
// their code, from the effects' own parameter name tables (so the names
// cannot drift from what the VST 2 libraries show) and the factory presets:
//   LV2_DIR/<Name>.lv2/manifest.ttl, <Name>.ttl and presets.ttl for each
//   effect, and
//   HEADER, the LADSPA port names of each effect as a C++ header.
// usage: format_describe LV2_DIR HEADER
#include <cctype>
#include <charconv>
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

namespace {

struct Control {
    std::string name;    // without the padding spaces
    std::string symbol;  // lower case, underscores
    std::string comment;
};

struct Preset {
    std::string name, uri, description;
    std::vector<float> values;  // one per control, 0 where the preset names none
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
        Control control{trimmed(text), "", Info::kUnits[i] != nullptr ? Info::kUnits[i] : ""};
        control.symbol = symbolOf(control.name);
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
        Preset preset{factory.name, d.uri + ":preset:" + factory.name, factory.description,
                      std::vector<float>(d.controls.size(), 0.0f)};
        for (const char c : preset.name)
            if (!std::islower(static_cast<unsigned char>(c)) && !std::isdigit(static_cast<unsigned char>(c)) && c != '-')
                fail(d.name + ": preset name '" + preset.name + "' is not lower case letters, digits and dashes");
        for (int32_t k = 0; k < factory.count; ++k) {
            const PresetValue& value = factory.values[k];
            if (value.index < 0 || value.index >= Effect::kNumParams || !(value.value >= 0 && value.value <= 1))
                fail(d.name + ": preset '" + preset.name + "' holds a bad parameter index or value");
            preset.values[value.index] = value.value;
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
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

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
    std::string t = std::string(kPrefixes) + "<" + d.uri + ">\n    a lv2:Plugin ;\n    lv2:binary <" + d.name +
                    ".so> ;\n    rdfs:seeAlso <" + d.name + ".ttl> .\n";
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

std::string pluginTurtle(const Described& d) {
    std::string t = kPrefixes;
    t += "<" + d.uri + ">\n    a lv2:Plugin , " + d.lv2Class + " ;\n";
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
             " ;\n        lv2:default 0.0 ;\n        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n"
             "        rdfs:comment " + quoted(c.comment) + "\n    ]";
        t += i + 1 < d.controls.size() ? " , " : " .\n";
    }
    return t;
}

std::string portNames(const Described& d) {
    std::string h = "template <>\nstruct PortNames<" + d.name + "> {\n    static constexpr const char* kNames[] = {\n";
    for (const AudioPort& port : kAudioPortTable) h += "        " + quoted(port.name) + ",\n";
    for (const Control& c : d.controls) h += "        " + quoted(c.name) + ",\n";
    return h + "    };\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: format_describe LV2_DIR HEADER");
    const std::filesystem::path lv2Dir = argv[1];
    const std::vector<Described> effects = {describe<Murkwell>(), describe<Corvane>(), describe<Tessary>(),
                                            describe<Pamblet>()};
    std::string header =
        "// Written by format_describe from the effects' parameter name tables.\n#pragma once\n\n"
        "#include \"formats/common/descriptions.h\"\n\ntemplate <class Effect>\nstruct PortNames;\n\n";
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
