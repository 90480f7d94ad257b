// `vsthost demo`: makes its own input, runs it through each effect at a few
// settings that show what the effect does, and writes the results, plots of
// each setting's impulse response, spectrograms of input and outputs and a
// table of levels and times.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "commands.h"
#include "effects/factory_presets.h"
#include "plot.h"
#include "render.h"
#include "signals.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr const char* kLibraryExtension = ".dll";
// Asks Windows for the running program's path. A result of 0 means the call failed, and MAX_PATH
// means the path filled the buffer and may be cut short. Both fall back to the current folder.
fs::path executableDirectory() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? fs::path(path).parent_path() : fs::current_path();
}
#else
constexpr const char* kLibraryExtension = ".so";
fs::path executableDirectory() {
    std::error_code error;
    // Reads the symlink that names the running program, and falls back to the current folder when
    // it cannot be read.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}
#endif

// Where the plug-ins are when no folder is given: next to the program, one
// level up (program in a subfolder of the build), or below the current folder.
fs::path findPluginDirectory() {
    const fs::path here = executableDirectory();
    // A folder counts only if it holds this one library, so a folder of other plug-ins is passed
    // over.
    const std::string probe = std::string("Murkwell") + kLibraryExtension;
    // The candidates are tried in this order and the first hit wins, so the program's own folder
    // is tried last.
    for (const fs::path& candidate : {here / "plugins", here.parent_path() / "plugins",
                                      fs::current_path() / "plugins", here})
        if (fs::exists(candidate / probe)) return candidate;
    throw HostError("cannot find the plug-ins (looked for plugins/" + probe +
                    " near the program); give --plugins DIR");
}

std::string levelPair(const std::vector<ChannelLevel>& levels, bool peak) {
    std::string text;
    for (const auto& level : levels) {
        char part[24];
        const double value = peak ? level.peak : level.rms;
        std::snprintf(part, sizeof part, "%s%6.2f", text.empty() ? "" : " ", value);
        text += part;
    }
    return text;
}

}  // namespace

int runDemo(const std::string& outputDir, const std::string& pluginDir, bool plots) {
    // An empty --plugins value means searching near the program, which throws when nothing is
    // found.
    const fs::path plugins = pluginDir.empty() ? findPluginDirectory() : fs::path(pluginDir);
    const fs::path out = outputDir;
    std::error_code error;
    // The error-code form of create_directories lets the failure be reported as a HostError naming
    // the folder, instead of as a filesystem exception.
    fs::create_directories(out, error);
    if (error) throw HostError("cannot create '" + out.string() + "': " + error.message());

    const Audio input = makeDemoInput();
    const fs::path inputPath = out / "input.wav";
    writeAudioFile(inputPath.string(), input);
    const auto inputLevels = measureLevels(input);
    std::printf("Input: %s, %.2f s of plucked notes, drums, a sine sweep and noise, peak %.2f, RMS %.2f\n",
                inputPath.string().c_str(), input.frames() / input.sampleRate,
                inputLevels[0].peak, inputLevels[0].rms);
    RenderOptions options;
    options.tailSeconds = 2.0;
    std::printf("Plug-ins: %s\n", plugins.string().c_str());
    if (plots && !plotAvailable()) {
        std::printf("Plots: not available in this build\n");
        plots = false;
    }
    if (plots) {
        // As long as the outputs, so its time axis lines up with theirs.
        Audio padded = input;
        // The tail adds tailSeconds × rate frames, rounded: 2.0 × 44100 = 88200 samples.
        padded.samples.resize(padded.samples.size() +
                              static_cast<size_t>(options.tailSeconds * input.sampleRate + 0.5));
        const fs::path picture = out / "input-spectrogram.png";
        plotSpectrograms({{"input", &padded, 0}},
                         "Demo input: plucked notes over kick and snare, a sine sweep from 40 Hz to 12 kHz, "
                         "white noise",
                         picture.string());
        std::printf("Input spectrogram: %s\n", picture.string().c_str());
    }
    std::printf("\n%-9s %-26s %-50s %-13s %-13s %8s%s\n", "Effect", "Setting", "Output file",
                "Peak L  R", "RMS L  R", "Time", plots ? "  Spectrogram (beside the output file)" : "");

    bool clipped = false;
    std::vector<std::pair<std::string, std::string>> settingTexts;
    // Each factory preset becomes one row. Its values are written as "index=value" texts and go
    // through the same parameter parsing as command-line settings in applySettings. %.9g keeps
    // enough digits for a float to read back unchanged.
    for (const FactoryPreset& setting : kFactoryPresets) {
        const std::string library = (plugins / (std::string(setting.effect) + kLibraryExtension)).string();
        PluginSettings values;
        for (int32_t i = 0; i < setting.count; ++i) {
            char text[48];
            std::snprintf(text, sizeof text, "%d=%.9g", setting.values[i].index,
                          static_cast<double>(setting.values[i].value));
            values.params.push_back(text);
        }
        std::string stem = setting.effect;
        // The file stem is the effect name in lower case, a dash and the setting name, so effect
        // "Murkwell" with setting "x" gives "murkwell-x".
        for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        stem += "-" + std::string(setting.name);
        const fs::path wavPath = out / (stem + ".wav");

        double seconds;
        Audio output;
        std::string described;
        {
            const std::unique_ptr<Plugin> plugin = openPlugin(library, values, input.sampleRate, options.blockSize);
            applySettings(*plugin, values);
            described = describeSettings(*plugin, values);
            const auto start = std::chrono::steady_clock::now();
            output = render(*plugin, input, options);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        writeAudioFile(wavPath.string(), output);
        const std::string spectrogramName = stem + "-spectrogram.png";
        if (plots) {
            const std::string title = std::string(setting.effect) + " " + setting.name + ": " + described;
            // A fresh instance: the response of the setting, not of the music's echoes.
            const std::unique_ptr<Plugin> plugin = openPlugin(library, values, input.sampleRate, options.blockSize);
            applySettings(*plugin, values);
            plotImpulseResponse(*plugin, 1.0, title, (out / (stem + ".png")).string());
            plotSpectrograms(renderPanels(input, output), title, (out / spectrogramName).string());
        }
        settingTexts.emplace_back(stem, described);
        const auto levels = measureLevels(output);
        // One channel above 1.0 anywhere is enough to add the over-full-scale note at the end.
        for (const auto& level : levels) clipped = clipped || level.peak > 1.0;
        std::printf("%-9s %-26s %-50s %-13s %-13s %6.0f ms%s\n", setting.effect, setting.name,
                    wavPath.string().c_str(), levelPair(levels, true).c_str(),
                    levelPair(levels, false).c_str(), seconds * 1000.0,
                    plots ? ("  " + spectrogramName).c_str() : "");
        // Flushing shows each row as its setting finishes, even when stdout is a pipe or file.
        std::fflush(stdout);
    }
    std::printf("\nLevels are linear (1.0 = full scale)%s; times are for rendering %.2f s.\n",
                clipped ? "; some outputs exceed full scale" : "",
                input.frames() / input.sampleRate + options.tailSeconds);
    std::printf("\nSettings%s:\n", plots ? " (also in the title of each .png)" : "");
    for (const auto& [stem, text] : settingTexts) std::printf("  %-36s %s\n", stem.c_str(), text.c_str());
    return 0;
}
