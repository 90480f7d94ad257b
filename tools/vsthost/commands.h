// The subcommands of vsthost. Each returns the process exit code and throws
// HostError for failures that end the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_file.h"
#include "plot.h"
#include "plugin_host.h"

// Which plug-in of a file, and the state, preset, program and parameter
// values given on the command line.
struct PluginSettings {
    std::string pluginId;              // VST3 class or CLAP plug-in; empty: the first effect
    std::string stateFile;             // a saved state to load first
    std::string preset;                // a factory preset of the effect
    int32_t program = -1;              // -1: leave the plug-in's current program
    std::vector<std::string> params;   // "INDEX=VALUE" or "NAME=VALUE"
    std::string saveStateFile;         // where to save the state once all is set
};
// Opens the plug-in the settings choose in the file at `path`.
std::unique_ptr<Plugin> openPlugin(const std::string& path, const PluginSettings& settings,
                                   double sampleRate, int32_t blockSize);
// Loads the state file, applies the preset, selects the program, sets the
// parameters (checking each), then saves the state file.
void applySettings(Plugin& plugin, const PluginSettings& settings);
// "preset chorus, program 1, Mix=0.5, Delay Time=0.25" (names trimmed),
// with "state FILE" first when one was loaded, or "defaults".
std::string describeSettings(Plugin& plugin, const PluginSettings& settings);
// The file name without directories and extension.
std::string pluginBaseName(const std::string& path);
// An audio file to run through a plug-in: throws HostError when it holds no
// frames, and notes on stderr a sample rate other than 44100 Hz.
Audio readInputFile(const std::string& path);

int runInfo(const std::string& pluginPath, const PluginSettings& settings);

struct RenderCommand {
    std::string plugin, input, output;
    PluginSettings settings;
    int32_t blockSize = 512;
    ProcessMode mode = ProcessMode::replacing;
    double tailSeconds = 2.0;
};
int runRender(const RenderCommand& command);

int runPlot(const std::string& pluginPath, const PluginSettings& settings, double seconds,
            const std::string& pngPath);

struct SpectrogramCommand {
    std::string plugin, input, output;  // no input: the demo's signal
    PluginSettings settings;
    double tailSeconds = 2.0;
};
int runSpectrogram(const SpectrogramCommand& command);
// The input of a render and each of its output channels, named for the
// spectrogram pictures.
std::vector<SpectrogramPanel> renderPanels(const Audio& input, const Audio& output);

int runBench(const std::string& pluginPath, const PluginSettings& settings, double seconds,
             int passes, int32_t blockSize);

int runCompare(const std::string& first, const std::string& second, double tolerance);

int runGenerate(const std::string& kind, const std::string& output, double seconds);

int runDemo(const std::string& outputDir, const std::string& pluginDir, bool plots);
