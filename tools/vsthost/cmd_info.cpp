// `vsthost info PLUGIN`: what the plug-in says about itself. VST 2: the
// record, parameters, programs and answers; VST3: the factory's classes, the
// chosen class, its buses and parameters; CLAP: the file's plug-ins, the
// chosen one's descriptor, ports and parameters.
#include <cinttypes>
#include <functional>
#include <cstdio>
#include <string>

#include "clap_plugin.h"
#include "commands.h"
#include "vst2_plugin.h"
#include "vst3_plugin.h"

namespace {

// Names every known flag bit that is set, prefixed with "effFlags", and prints any bits left over
// as "unknown 0x…" in hex. A zero value gives "none".
std::string flagsText(int32_t flags) {
    static const struct {
        int32_t bit;
        const char* name;
    } known[] = {{effFlagsHasEditor, "HasEditor"},         {effFlagsHasClip, "HasClip"},
                 {effFlagsHasVu, "HasVu"},                 {effFlagsCanMono, "CanMono"},
                 {effFlagsCanReplacing, "CanReplacing"},   {effFlagsProgramChunks, "ProgramChunks"},
                 {effFlagsIsSynth, "IsSynth"},             {effFlagsNoSoundInStop, "NoSoundInStop"},
                 {effFlagsExtIsAsync, "ExtIsAsync"},       {effFlagsExtHasBuffer, "ExtHasBuffer"}};
    std::string text;
    int32_t rest = flags;
    for (const auto& flag : known) {
        if ((flags & flag.bit) == 0) continue;
        text += (text.empty() ? "" : " ") + std::string("effFlags") + flag.name;
        rest &= ~flag.bit;
    }
    if (rest != 0) {
        char unknown[32];
        std::snprintf(unknown, sizeof unknown, "0x%X", static_cast<unsigned>(rest));
        text += (text.empty() ? "unknown " : " unknown ") + std::string(unknown);
    }
    return text.empty() ? "none" : text;
}

const char* categoryName(VstIntPtr category) {
    static const char* const names[] = {"unknown", "effect", "synth", "analysis", "mastering",
                                        "spacializer", "room effect", "surround effect",
                                        "restoration", "offline process", "shell", "generator"};
    // The answer indexes the table directly, so any value below 0 or past its 12 names prints "?".
    if (category < 0 || category >= static_cast<VstIntPtr>(sizeof names / sizeof names[0]))
        return "?";
    return names[category];
}

// Only the sign matters: positive is yes, negative is no, zero is don't know.
const char* canDoMeaning(VstIntPtr answer) {
    if (answer > 0) return "yes";
    if (answer < 0) return "no";
    return "don't know";
}


void showVst2(Vst2Plugin& plugin, const std::string& pluginPath) {
    const AEffect& r = plugin.record();

    std::printf("Plug-in        %s\n", pluginPath.c_str());
    std::printf("Format         VST 2\n");
    std::printf("Entry point    %s\n", plugin.entryName().c_str());
    std::printf("\nEffect record\n");
    std::printf("  magic          0x%08X %s\n", static_cast<unsigned>(r.magic), fourCharText(r.magic).c_str());
    std::printf("  numPrograms    %d\n", r.numPrograms);
    std::printf("  numParams      %d\n", r.numParams);
    std::printf("  numInputs      %d\n", r.numInputs);
    std::printf("  numOutputs     %d\n", r.numOutputs);
    std::printf("  flags          0x%08X %s\n", static_cast<unsigned>(r.flags), flagsText(r.flags).c_str());
    std::printf("  uniqueID       %s 0x%08X\n", fourCharText(r.uniqueID).c_str(), static_cast<unsigned>(r.uniqueID));
    std::printf("  version        %d\n", r.version);
    std::printf("  initialDelay   %d\n", r.initialDelay);
    std::printf("  ioRatio        %g\n", static_cast<double>(r.ioRatio));

    std::printf("\nParameters (index, name, label, display, value)\n");
    for (int32_t i = 0; i < plugin.numParams(); ++i) {
        std::printf("  %3d  %-18s %-14s %-12s %.6f\n", i, quotedText(plugin.parameterName(i)).c_str(),
                    quotedText(plugin.parameterLabel(i)).c_str(),
                    quotedText(plugin.parameterDisplay(i)).c_str(),
                    static_cast<double>(plugin.parameter(i)));
    }

    std::printf("\nPrograms\n");
    // The current program is read before the loop, because the loop selects every program in turn
    // to read its name.
    const VstIntPtr current = plugin.dispatch(effGetProgram);
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        plugin.dispatch(effSetProgram, 0, p);
        std::printf("  %3d  %s\n", p, quotedText(plugin.programName()).c_str());
    }
    // Program 0 is left selected, not the earlier current one. The line below reports the earlier
    // one, and with no programs nothing is selected.
    if (plugin.numPrograms() > 0) plugin.dispatch(effSetProgram, 0, 0);
    std::printf("  (program 0 selected again; the current program was %ld)\n", static_cast<long>(current));

    std::printf("\nAnswers\n");
    const VstIntPtr category = plugin.dispatch(effGetPlugCategory);
    std::printf("  effGetPlugCategory    %ld (%s)\n", static_cast<long>(category), categoryName(category));
    std::printf("  effGetVstVersion      %ld\n", static_cast<long>(plugin.dispatch(effGetVstVersion)));
    std::printf("  effGetEffectName      %s\n", quotedText(plugin.text(effGetEffectName)).c_str());
    std::printf("  effGetVendorString    %s\n", quotedText(plugin.text(effGetVendorString)).c_str());
    std::printf("  effGetProductString   %s\n", quotedText(plugin.text(effGetProductString)).c_str());
    std::printf("  effGetVendorVersion   %ld\n", static_cast<long>(plugin.dispatch(effGetVendorVersion)));
    std::printf("  effGetTailSize        %ld\n", static_cast<long>(plugin.dispatch(effGetTailSize)));

    std::printf("\nCan do\n");
    // Each word is put to the plug-in's canDo, and the raw answer is printed beside its meaning.
    for (const char* word : {"1in1out", "1in2out", "2in1out", "2in2out", "2in4out", "4in4out",
                             "plugAsChannelInsert", "plugAsSend", "mixDryWet", "bypass",
                             "noRealTime", "offline", "receiveVstEvents", "receiveVstMidiEvent",
                             "receiveVstTimeInfo", "sendVstEvents", "sendVstMidiEvent"}) {
        const VstIntPtr answer = plugin.canDo(word);
        std::printf("  %-22s %2ld (%s)\n", word, static_cast<long>(answer), canDoMeaning(answer));
    }

    std::printf("\nHost requests received\n");
    // These are the host opcodes the plug-in sent during opening and the calls above, each with
    // its count.
    if (plugin.requests().empty()) std::printf("  none\n");
    for (const auto& [opcode, count] : plugin.requests())
        std::printf("  %-40s %d\n", hostOpcodeName(opcode), count);
}

// Parameters of a VST3 or CLAP plug-in: position, id, name, unit, the
// plug-in's text for the current value, and the value (normalized).
void showParameters(Plugin& plugin, const std::function<std::string(int32_t)>& extra) {
    // The last column's heading depends on the format: CLAP shows each parameter's range, VST3 its
    // steps and flags.
    std::printf("\nParameters (index, id, name, units, display, value%s)\n",
                plugin.format() == PluginFormat::clap ? ", range" : ", flags");
    if (plugin.numParams() == 0) std::printf("  none\n");
    for (int32_t i = 0; i < plugin.numParams(); ++i) {
        // `extra` is called twice per row. A negative argument -1 - i asks for parameter i's id
        // column, and i itself asks for the trailing column, so parameter 2 makes calls with -3
        // and 2.
        std::printf("  %3d  %s %-18s %-8s %-14s %.6f  %s\n", i, extra(-1 - i).c_str(),
                    quotedText(plugin.parameterName(i)).c_str(), quotedText(plugin.parameterLabel(i)).c_str(),
                    quotedText(plugin.parameterDisplay(i)).c_str(), plugin.parameter(i), extra(i).c_str());
    }
}

void showVst3(Vst3Plugin& plugin, const std::string& pluginPath) {
    const Vst3ClassInfo& c = plugin.chosen();
    std::printf("Plug-in        %s\n", pluginPath.c_str());
    std::printf("Format         VST3\n");
    std::printf("Module         %s\n", plugin.modulePath().c_str());
    std::string entries;
    for (const std::string& e : plugin.entryPoints()) entries += (entries.empty() ? "" : ", ") + e;
    std::printf("Entry points   %s\n", entries.c_str());
    std::printf("Factory vendor %s\n", quotedText(plugin.factoryVendor()).c_str());

    std::printf("\nClasses (id, category, name; * the one loaded)\n");
    for (const Vst3ClassInfo& k : plugin.classes())
        std::printf("  %c %s  %-20s %s\n", &k == &c ? '*' : ' ', k.id.c_str(), quotedText(k.category).c_str(),
                    quotedText(k.name).c_str());

    std::printf("\nClass\n");
    std::printf("  id             %s\n", c.id.c_str());
    std::printf("  name           %s\n", quotedText(c.name).c_str());
    std::printf("  vendor         %s\n", quotedText(c.vendor).c_str());
    std::printf("  version        %s\n", quotedText(c.version).c_str());
    std::printf("  category       %s\n", quotedText(c.category).c_str());
    std::printf("  subcategories  %s\n", quotedText(c.subCategories).c_str());
    std::printf("  SDK version    %s\n", quotedText(c.sdkVersion).c_str());
    std::printf("  controller     %s\n", plugin.controllerText().c_str());
    std::printf("  latency        %u samples\n", static_cast<unsigned>(plugin.latencySamples()));
    const uint32_t tail = plugin.tailSamples();
    // A tail of UINT32_MAX is printed as infinite instead of as a sample count.
    if (tail == UINT32_MAX) std::printf("  tail           infinite\n");
    else std::printf("  tail           %u samples\n", static_cast<unsigned>(tail));

    std::printf("\nBuses (direction, kind, name, channels)\n");
    for (const Vst3BusInfo& b : plugin.buses())
        std::printf("  %-6s %-5s %-20s %d%s%s\n", b.input ? "in" : "out", b.event ? "event" : "audio",
                    quotedText(b.name).c_str(), b.channels, b.main ? " main" : " aux",
                    b.defaultActive ? " default-active" : "");

    // A negative i is turned back into index -1 - i for the id. Otherwise the step count, default
    // and flags fill the trailing column.
    showParameters(plugin, [&](int32_t i) {
        char text[64];
        if (i < 0) {
            std::snprintf(text, sizeof text, "%-6u", static_cast<unsigned>(plugin.parameterInfo(-1 - i).id));
        } else {
            const Vst3ParameterInfo& p = plugin.parameterInfo(i);
            std::snprintf(text, sizeof text, "steps %d, default %g, flags 0x%X", p.stepCount, p.defaultValue,
                          static_cast<unsigned>(p.flags));
        }
        return std::string(text);
    });
}

void showClap(ClapPlugin& plugin, const std::string& pluginPath) {
    const ClapDescriptorInfo& d = plugin.chosen();
    std::printf("Plug-in        %s\n", pluginPath.c_str());
    std::printf("Format         CLAP %s\n", plugin.entryVersion().c_str());

    std::printf("\nPlug-ins (id, name; * the one loaded)\n");
    for (const ClapDescriptorInfo& k : plugin.plugins())
        std::printf("  %c %-36s %s\n", &k == &d ? '*' : ' ', k.id.c_str(), quotedText(k.name).c_str());

    std::printf("\nPlug-in\n");
    std::printf("  id             %s\n", d.id.c_str());
    std::printf("  name           %s\n", quotedText(d.name).c_str());
    std::printf("  vendor         %s\n", quotedText(d.vendor).c_str());
    std::printf("  version        %s\n", quotedText(d.version).c_str());
    std::printf("  url            %s\n", quotedText(d.url).c_str());
    std::printf("  description    %s\n", quotedText(d.description).c_str());
    std::string features;
    for (const std::string& f : d.features) features += (features.empty() ? "" : " ") + f;
    std::printf("  features       %s\n", features.c_str());
    const int64_t latency = plugin.latency();
    if (latency < 0) std::printf("  latency        (no latency extension)\n");
    else std::printf("  latency        %" PRId64 " samples\n", latency);

    std::printf("\nAudio ports (direction, id, name, channels, type)\n");
    for (const ClapPortInfo& p : plugin.ports())
        std::printf("  %-4s %-4u %-20s %u %s%s\n", p.input ? "in" : "out", static_cast<unsigned>(p.id),
                    quotedText(p.name).c_str(), static_cast<unsigned>(p.channels), p.portType.c_str(),
                    (p.flags & 1u) != 0 ? " main" : "");

    showParameters(plugin, [&](int32_t i) {
        char text[96];
        if (i < 0) {
            // The 96-character buffer is cut short by snprintf if the range text is longer.
            std::snprintf(text, sizeof text, "%-6u", static_cast<unsigned>(plugin.parameterInfo(-1 - i).id));
        } else {
            const ClapParameterInfo& p = plugin.parameterInfo(i);
            std::snprintf(text, sizeof text, "%g..%g, default %g, flags 0x%X", p.minValue, p.maxValue,
                          p.defaultValue, static_cast<unsigned>(p.flags));
        }
        return std::string(text);
    });

    std::printf("\nHost extensions asked for\n");
    if (plugin.extensionsAsked().empty()) std::printf("  none\n");
    // Each extension appears once, in the order the plug-in first asked for it.
    for (const std::string& e : plugin.extensionsAsked()) std::printf("  %s\n", e.c_str());
}

}  // namespace

int runInfo(const std::string& pluginPath, const PluginSettings& settings) {
    // The settings are applied before printing, so the values and displays shown are the ones they
    // produce.
    const std::unique_ptr<Plugin> plugin = openPlugin(pluginPath, settings, 44100.0, 512);
    applySettings(*plugin, settings);
    // The dynamic casts pick the format's printer. A Plugin of none of the three types prints
    // nothing and still returns 0.
    if (auto* vst2 = dynamic_cast<Vst2Plugin*>(plugin.get())) showVst2(*vst2, pluginPath);
    if (auto* vst3 = dynamic_cast<Vst3Plugin*>(plugin.get())) showVst3(*vst3, pluginPath);
    if (auto* clap = dynamic_cast<ClapPlugin*>(plugin.get())) showClap(*clap, pluginPath);
    return 0;
}
