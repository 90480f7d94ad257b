// `vsthost info PLUGIN`: the record, parameters, programs and answers.
#include <cstdio>
#include <string>

#include "commands.h"

namespace {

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
    if (category < 0 || category >= static_cast<VstIntPtr>(sizeof names / sizeof names[0]))
        return "?";
    return names[category];
}

const char* canDoMeaning(VstIntPtr answer) {
    if (answer > 0) return "yes";
    if (answer < 0) return "no";
    return "don't know";
}

}  // namespace

int runInfo(const std::string& pluginPath) {
    Plugin plugin(pluginPath, 44100.0, 512);
    const AEffect& r = plugin.record();

    std::printf("Plug-in        %s\n", pluginPath.c_str());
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
    const VstIntPtr current = plugin.dispatch(effGetProgram);
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        plugin.dispatch(effSetProgram, 0, p);
        std::printf("  %3d  %s\n", p, quotedText(plugin.programName()).c_str());
    }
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
    for (const char* word : {"1in1out", "1in2out", "2in1out", "2in2out", "2in4out", "4in4out",
                             "plugAsChannelInsert", "plugAsSend", "mixDryWet", "bypass",
                             "noRealTime", "offline", "receiveVstEvents", "receiveVstMidiEvent",
                             "receiveVstTimeInfo", "sendVstEvents", "sendVstMidiEvent"}) {
        const VstIntPtr answer = plugin.canDo(word);
        std::printf("  %-22s %2ld (%s)\n", word, static_cast<long>(answer), canDoMeaning(answer));
    }

    std::printf("\nHost requests received\n");
    if (plugin.requests().empty()) std::printf("  none\n");
    for (const auto& [opcode, count] : plugin.requests())
        std::printf("  %-40s %d\n", hostOpcodeName(opcode), count);
    return 0;
}
