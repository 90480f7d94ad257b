// `render`, `compare` and `generate`, and the settings helpers they share
// with the other commands.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <io.h>
// Maps the POSIX names to their underscore forms on Windows, so the terminal check in runRender
// compiles on both.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "commands.h"
#include "effects/factory_presets.h"
#include "render.h"
#include "signals.h"

namespace {
// Longer renders than this get a progress bar when stderr is a terminal.
constexpr double kProgressSeconds = 20.0;
}  // namespace

// Fills OpenOptions from the rate, the block size and the settings' pluginId. Every other option
// keeps its default.
std::unique_ptr<Plugin> openPlugin(const std::string& path, const PluginSettings& settings,
                                   double sampleRate, int32_t blockSize) {
    OpenOptions options;
    options.sampleRate = sampleRate;
    options.blockSize = blockSize;
    options.pluginId = settings.pluginId;
    return openPlugin(path, options);
}

namespace {

std::vector<uint8_t> readStateFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError("cannot read the state file '" + path + "'");
    // Reads the whole file as raw bytes. An empty file gives an empty vector, which is left to
    // loadState to judge.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeStateFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    // The stream is checked after close, so a failure while flushing the last bytes also throws.
    if (!out) throw HostError("cannot write the state file '" + path + "'");
}

// The effect's factory preset of that name; the error lists the names it has.
const FactoryPreset& findPreset(Plugin& plugin, const std::string& name) {
    // Effects are matched by name ignoring case, but preset names must match exactly. The error
    // lists only the matching effect's presets, in table order.
    const std::string effect = plugin.effectName();
    std::string names;
    for (const FactoryPreset& preset : kFactoryPresets) {
        if (!equalIgnoringCase(preset.effect, effect)) continue;
        if (preset.name == name) return preset;
        names += (names.empty() ? "" : ", ") + std::string(preset.name);
    }
    if (names.empty()) throw HostError("--preset '" + name + "': '" + effect + "' has no factory presets");
    throw HostError("--preset '" + name + "': " + effect + " has no such preset (" + names + ")");
}

}  // namespace

// Steps run in a fixed order: state file, preset, program, single parameters, then saving. A later
// step overrides an earlier one, so with a preset and "2=0.7" parameter 2 ends at 0.7, and the
// saved state holds the result of all of them.
void applySettings(Plugin& plugin, const PluginSettings& settings) {
    if (!settings.stateFile.empty()) {
        const std::vector<uint8_t> state = readStateFile(settings.stateFile);
        try {
            plugin.loadState(state);
        } catch (const HostError& e) {
            // A HostError from loadState is thrown again with the state file's name in front.
            throw HostError("--state '" + settings.stateFile + "': " + e.what());
        }
    }
    if (!settings.preset.empty()) {
        // Every parameter is set, 0 where the preset names none: editions
        // whose new instances start elsewhere than at 0 (VST3, CLAP) then
        // sound as the VST 2 library does with the preset.
        const FactoryPreset& preset = findPreset(plugin, settings.preset);
        std::vector<float> values(size_t(plugin.numParams()), 0.0f);
        for (int32_t i = 0; i < preset.count; ++i) {
            // Every index is checked before any parameter is set, so a bad preset throws and
            // leaves the plug-in's parameters untouched.
            if (preset.values[i].index < 0 || preset.values[i].index >= plugin.numParams())
                throw HostError("--preset '" + settings.preset + "': the plug-in has no parameter " +
                                std::to_string(preset.values[i].index));
            values[size_t(preset.values[i].index)] = preset.values[i].value;
        }
        for (int32_t i = 0; i < plugin.numParams(); ++i) plugin.setParameter(i, values[size_t(i)]);
    }
    // A negative program number means none was given.
    if (settings.program >= 0) plugin.setProgram(settings.program);
    for (const std::string& setting : settings.params) {
        const auto [index, value] = parseParameterSetting(plugin, setting);
        plugin.setParameter(index, value);
    }
    if (!settings.saveStateFile.empty()) writeStateFile(settings.saveStateFile, plugin.saveState());
}

// Lists the settings in the order applySettings applies them. Parameter texts are parsed again to
// print a trimmed name with a %g value, for example "Mix=0.25". With no settings the text is
// "defaults".
std::string describeSettings(Plugin& plugin, const PluginSettings& settings) {
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (!settings.stateFile.empty()) add("state " + pluginBaseName(settings.stateFile));
    if (!settings.preset.empty()) add("preset " + settings.preset);
    if (settings.program >= 0) add("program " + std::to_string(settings.program));
    for (const std::string& setting : settings.params) {
        const auto [index, value] = parseParameterSetting(plugin, setting);
        char number[32];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
        add(trimmed(plugin.parameterName(index)) + "=" + number);
    }
    return text.empty() ? "defaults" : text;
}

std::string pluginBaseName(const std::string& path) {
    // Only the stem is kept: "plugins/Murkwell.so" gives "Murkwell".
    return std::filesystem::path(path).stem().string();
}

Audio readInputFile(const std::string& path) {
    Audio input = readAudioFile(path);
    if (input.frames() == 0) throw HostError("'" + path + "' holds no audio");
    // Any rate other than 44100 Hz only gets a note. The audio is passed on unchanged.
    if (input.sampleRate != 44100.0)
        std::fprintf(stderr, "note: '%s' runs at %g Hz; the effects' times assume 44100 Hz\n",
                     path.c_str(), input.sampleRate);
    return input;
}

int runRender(const RenderCommand& command) {
    const Audio input = readInputFile(command.input);

    // The global mode is set before openPlugin, so it is in place when the instance is created.
    hostSettings().mode = command.mode;
    const std::unique_ptr<Plugin> instance =
        openPlugin(command.plugin, command.settings, input.sampleRate, command.blockSize);
    Plugin& plugin = *instance;
    applySettings(plugin, command.settings);

    RenderOptions options;
    options.blockSize = command.blockSize;
    options.mode = command.mode;
    options.tailSeconds = command.tailSeconds;
    // The progress bar needs both a terminal on stderr and more than 20 s of total output. A 15 s
    // input with a 2 s tail gets none.
    options.progress = isatty(fileno(stderr)) != 0 &&
                       input.frames() / input.sampleRate + command.tailSeconds > kProgressSeconds;
    const auto start = std::chrono::steady_clock::now();
    // The timing covers rendering only, not opening the plug-in or writing the output file.
    const Audio output = render(plugin, input, options);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writeAudioFile(command.output, output);

    std::printf("%s -> %s: %zu frames (%.2f s, of which %.2f s tail), %s, %.3f s\n",
                command.input.c_str(), command.output.c_str(), output.frames(),
                output.frames() / output.sampleRate, command.tailSeconds,
                describeSettings(plugin, command.settings).c_str(), elapsed);
    const auto levels = measureLevels(output);
    for (size_t c = 0; c < levels.size(); ++c)
        std::printf("  output %zu: peak %.6f (%s), RMS %.6f (%s)\n", c + 1, levels[c].peak,
                    decibelText(levels[c].peak).c_str(), levels[c].rms,
                    decibelText(levels[c].rms).c_str());
    return 0;
}

// Returns 0 when every sample is within tolerance and 1 otherwise. Files that differ in channels
// or frames throw before any sample is read.
int runCompare(const std::string& first, const std::string& second, double tolerance) {
    const Audio a = readAudioFile(first);
    const Audio b = readAudioFile(second);
    if (a.channels != b.channels)
        throw HostError("'" + first + "' has " + std::to_string(a.channels) + " channels, '" +
                        second + "' " + std::to_string(b.channels));
    if (a.frames() != b.frames())
        throw HostError("'" + first + "' has " + std::to_string(a.frames()) + " frames, '" +
                        second + "' " + std::to_string(b.frames()));

    // Relative to the larger magnitude of the pair, but never to less than
    // 1e-3 (-60 dBFS): quieter samples are held to tolerance x 1e-3 absolute,
    // so a last-bit difference passes at any level and a real one does not.
    constexpr double kFloor = 1e-3;
    size_t differing = 0, worstIndex = 0;
    double largest = 0.0, largestRelative = 0.0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const double x = a.samples[i], y = b.samples[i];
        // Equal samples, or two NaNs, count as the same. A NaN against a number counts as an
        // infinite difference, which fails any finite tolerance.
        if (x == y || (std::isnan(x) && std::isnan(y))) continue;
        ++differing;
        const double difference = std::isnan(x) || std::isnan(y) ? INFINITY : std::fabs(x - y);
        // At x = 0.5, y = 0.501 the relative difference is 0.001 / 0.501 ≈ 0.002. At x = 1e-5, y =
        // 2e-5 the floor applies: 1e-5 / 1e-3 = 0.01.
        const double relative = difference / std::max({std::fabs(x), std::fabs(y), kFloor});
        if (difference > largest) largest = difference;
        if (relative > largestRelative) {
            largestRelative = relative;
            worstIndex = i;
        }
    }
    const bool same = largestRelative <= tolerance;
    std::printf("%s vs %s: %zu frames x %d channels, %zu samples differ, largest difference %.3g, "
                "largest relative difference %.3g%s -> %s\n",
                first.c_str(), second.c_str(), a.frames(), a.channels, differing, largest,
                largestRelative,
                differing > 0 ? (" (frame " + std::to_string(worstIndex / a.channels) + ", channel " +
                                 std::to_string(worstIndex % a.channels + 1) + ")").c_str()
                              : "",
                same ? "within tolerance" : "DIFFERENT");
    return same ? 0 : 1;
}

int runGenerate(const std::string& kind, const std::string& output, double seconds) {
    Audio audio;
    // The length in seconds is ignored for "demo", which makes its own fixed input.
    if (kind == "demo") audio = makeDemoInput();
    else if (kind == "impulse") audio = makeImpulse(seconds);
    else if (kind == "noise") audio = makeNoise(seconds);
    else if (kind == "sweep") audio = makeSweep(seconds, 20.0, 20000.0);
    else throw HostError("unknown signal '" + kind + "' (demo, impulse, noise, sweep)");
    writeAudioFile(output, audio);
    std::printf("%s: %s, %zu frames at %g Hz\n", output.c_str(), kind.c_str(), audio.frames(),
                audio.sampleRate);
    return 0;
}
