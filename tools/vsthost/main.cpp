// vsthost: an offline host for VST 2, VST3 and CLAP effects. Loads a plug-in
// the way a sequencer does and runs files, plots, spectrograms, benchmarks
// and the demo through it.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "audio_file.h"
#include "commands.h"
#include "plot.h"

namespace {

// Help text shared by the PLUGIN argument of every subcommand that loads a plug-in.
constexpr const char* kPluginHelp =
    "Plug-in: VST 2 library, VST3 bundle (.vst3) or CLAP file (.clap)";

// The option writes straight into the caller's PluginSettings, so that object must still exist
// when app.parse runs. `info` uses this alone, without presets or parameters.
void addPluginIdOption(CLI::App* command, PluginSettings& settings) {
    command->add_option("--plugin-id", settings.pluginId,
                        "Which plug-in of a VST3 or CLAP file: VST3 class id (32 hex digits) or class "
                        "name, CLAP plug-in id (default: the first audio effect)");
}

// Added to info, render, plot and spectrogram; bench does not get these, so it cannot load or save
// a state.
void addStateOptions(CLI::App* command, PluginSettings& settings) {
    command->add_option("--state", settings.stateFile,
                        "Load this saved state (VST3, CLAP) before the other settings");
    command->add_option("--save-state", settings.saveStateFile,
                        "Save the plug-in's state (VST3, CLAP) to this file once all settings are applied");
}

// Already includes --plugin-id, so a command given these settings must not also get
// addPluginIdOption.
void addSettingOptions(CLI::App* command, PluginSettings& settings) {
    addPluginIdOption(command, settings);
    command->add_option("--preset", settings.preset,
                        "Apply the effect's factory preset of this name before --program and --param: every "
                        "parameter, 0 where the preset names none");
    // Bound to a vector: each repeated -p appends one entry, kept in command-line order.
    command->add_option("--param,-p", settings.params,
                        "Set a parameter before processing: INDEX=VALUE or NAME=VALUE, value in 0..1 "
                        "(repeatable)")
        ->type_name("INDEX=VALUE");
    // The check rejects negative values, so the -1 meaning "leave the current program" only
    // remains when the option is absent.
    command->add_option("--program", settings.program, "Select this program first")
        ->check(CLI::NonNegativeNumber);
}

// Allows 0 to 3600 seconds; capture_default_str shows the struct's default (2) in the help.
void addTailOption(CLI::App* command, double& tailSeconds) {
    command->add_option("--tail", tailSeconds, "Seconds of silence appended to the input")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
}

}  // namespace

// Each subcommand binds its options to its own local variables; after parsing, the one subcommand
// that was parsed is dispatched to its run function. Usage errors exit with 2, failures while
// running exit with 1, and otherwise the run function's result is the exit code.
int main(int argc, char** argv) {
    CLI::App app{"vsthost: offline host for VST 2, VST3 and CLAP effect plug-ins (audio files: " +
                 audioBackendName() + ")"};
    // Exactly one subcommand: none, or a second one, is a parse error and leads to exit code 2
    // below.
    app.require_subcommand(1);
    // Arguments starting with '/' are paths here, on Windows too.
    app.allow_windows_style_options(false);

    // Separate variables per subcommand keep a value given to one command from reaching another.
    std::string infoPlugin;
    PluginSettings infoSettings;
    auto* info = app.add_subcommand("info", "Show what a plug-in says about itself: classes, buses or ports, "
                                            "parameters, programs, answers");
    info->add_option("PLUGIN", infoPlugin, kPluginHelp)->required();
    addPluginIdOption(info, infoSettings);
    addStateOptions(info, infoSettings);

    RenderCommand renderCommand;
    // Kept as text so the IsMember check can test it; it is turned into a ProcessMode only after
    // parsing, once render is known to be the chosen command.
    std::string mode = "replacing";
    auto* render = app.add_subcommand("render", "Process an audio file through a plug-in");
    render->add_option("PLUGIN", renderCommand.plugin, kPluginHelp)->required();
    render->add_option("IN", renderCommand.input, "Input audio file (mono feeds both inputs)")->required();
    render->add_option("OUT", renderCommand.output,
                       "Output file; 32-bit float WAV unless the extension names another format")
        ->required();
    addSettingOptions(render, renderCommand.settings);
    addStateOptions(render, renderCommand.settings);
    render->add_option("--block", renderCommand.blockSize, "Frames per process call")
        ->check(CLI::Range(1, 65536))
        ->capture_default_str();
    render->add_option("--mode", mode, "processReplacing or accumulating process")
        ->check(CLI::IsMember({"replacing", "accumulating"}))
        ->capture_default_str();
    addTailOption(render, renderCommand.tailSeconds);

    std::string plotPlugin, plotOutput;
    PluginSettings plotSettings;
    // Length of the rendered impulse response; the check below keeps it within 0.001 to 60
    // seconds.
    double plotSeconds = 1.0;
    auto* plot = app.add_subcommand("plot", "Draw impulse response and magnitude spectrum as PNG");
    plot->add_option("PLUGIN", plotPlugin, kPluginHelp)->required();
    addSettingOptions(plot, plotSettings);
    addStateOptions(plot, plotSettings);
    plot->add_option("--seconds", plotSeconds, "Length of the impulse response")
        ->check(CLI::Range(0.001, 60.0))
        ->capture_default_str();
    plot->add_option("-o,--output", plotOutput, "PNG file to write")->required();

    SpectrogramCommand spectrogramCommand;
    auto* spectrogram = app.add_subcommand(
        "spectrogram", "Draw spectrograms of the input and of each output over time as PNG");
    spectrogram->add_option("PLUGIN", spectrogramCommand.plugin, kPluginHelp)->required();
    // Not required: left empty, runSpectrogram renders the demo input instead of reading a file.
    spectrogram->add_option("IN", spectrogramCommand.input,
                            "Input audio file (mono feeds both inputs; default: the demo's input)");
    addSettingOptions(spectrogram, spectrogramCommand.settings);
    addStateOptions(spectrogram, spectrogramCommand.settings);
    addTailOption(spectrogram, spectrogramCommand.tailSeconds);
    spectrogram->add_option("-o,--output", spectrogramCommand.output, "PNG file to write")->required();

    std::string benchPlugin;
    PluginSettings benchSettings;
    double benchSeconds = 3.0;
    int benchPasses = 7;
    int32_t benchBlock = 512;
    auto* bench = app.add_subcommand("bench", "Measure processing time per frame on white noise");
    bench->add_option("PLUGIN", benchPlugin, kPluginHelp)->required();
    addSettingOptions(bench, benchSettings);
    bench->add_option("--seconds", benchSeconds, "Seconds of noise per pass")
        ->check(CLI::Range(0.01, 600.0))
        ->capture_default_str();
    bench->add_option("--passes", benchPasses, "Timed passes (the median is reported)")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    bench->add_option("--block", benchBlock, "Frames per process call")
        ->check(CLI::Range(1, 65536))
        ->capture_default_str();

    std::string compareFirst, compareSecond;
    // Relative tolerance per sample pair; the 1e-3 floor stated in the help keeps near-silent
    // samples from turning tiny absolute differences into large relative ones.
    double tolerance = 1e-6;
    auto* compare = app.add_subcommand(
        "compare", "Compare two audio files sample by sample; exit 1 when they differ beyond the tolerance");
    compare->add_option("A", compareFirst, "First file")->required();
    compare->add_option("B", compareSecond, "Second file")->required();
    compare->add_option("--tolerance", tolerance,
                        "Largest accepted difference relative to the larger sample of each pair "
                        "(samples below 1e-3 count as 1e-3)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();

    std::string generateKind, generateOutput;
    double generateSeconds = 1.0;
    auto* generate = app.add_subcommand("generate", "Write a test signal: demo, impulse, noise or sweep");
    generate->add_option("SIGNAL", generateKind, "demo, impulse, noise or sweep")
        ->required()
        ->check(CLI::IsMember({"demo", "impulse", "noise", "sweep"}));
    generate->add_option("OUT", generateOutput, "Output file")->required();
    generate->add_option("--seconds", generateSeconds, "Length (not for demo)")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();

    // An empty demoPlugins leaves the search for plug-in libraries to runDemo.
    std::string demoOutput = "demo-output", demoPlugins;
    // A flag that switches plots off; it is inverted when runDemo is called.
    bool noPlots = false;
    auto* demo = app.add_subcommand("demo", "Render a made-up piece through each effect at a few settings");
    demo->add_option("--out", demoOutput, "Folder for the WAVs and plots")->capture_default_str();
    demo->add_option("--plugins", demoPlugins, "Folder holding the plug-in libraries (default: found next to the program)");
    demo->add_flag("--no-plots", noPlots, "Skip the PNG plots");

    // An unknown command word would otherwise be reported as a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        // Only a first argument that is not an option is checked, so `vsthost --help` still
        // reaches the parser.
        bool known = false;
        std::string names;
        // The empty filter returns every subcommand; the loop both matches argv[1] and builds the
        // list, e.g. "unknown command 'rendr' (info, render, plot, spectrogram, bench, compare,
        // generate, demo)".
        for (const CLI::App* command : app.get_subcommands({})) {
            known = known || command->get_name() == argv[1];
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        if (!known) {
            std::fprintf(stderr, "vsthost: error: unknown command '%s' (%s)\n", argv[1], names.c_str());
            return 2;
        }
    }

    // Help requests arrive as exceptions; app.exit prints the help and returns its exit code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Any other parse error is flattened to one line by oneLine and ends with exit code 2.
        std::fprintf(stderr, "vsthost: error: %s (see --help)\n", oneLine(e.what()).c_str());
        return 2;
    }

    // require_subcommand(1) means that at most one of these branches matches.
    try {
        if (info->parsed()) return runInfo(infoPlugin, infoSettings);
        if (render->parsed()) {
            // The string was already checked against the two accepted words, so anything but
            // "accumulating" is "replacing".
            renderCommand.mode = mode == "accumulating" ? ProcessMode::accumulating : ProcessMode::replacing;
            return runRender(renderCommand);
        }
        if (plot->parsed()) return runPlot(plotPlugin, plotSettings, plotSeconds, plotOutput);
        if (spectrogram->parsed()) return runSpectrogram(spectrogramCommand);
        if (bench->parsed()) return runBench(benchPlugin, benchSettings, benchSeconds, benchPasses, benchBlock);
        if (compare->parsed()) return runCompare(compareFirst, compareSecond, tolerance);
        if (generate->parsed()) return runGenerate(generateKind, generateOutput, generateSeconds);
        if (demo->parsed()) return runDemo(demoOutput, demoPlugins, !noPlots);
    } catch (const HostError& e) {
        std::fprintf(stderr, "vsthost: error: %s\n", oneLine(e.what()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vsthost: error: %s\n", oneLine(e.what()).c_str());
        return 1;
    }
    // Reached only when no subcommand reports being parsed.
    return 1;
}
