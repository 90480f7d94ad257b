// `vsthost spectrogram PLUGIN [IN] -o FILE.png`: the input and each output
// of a render, as spectrograms over one time axis.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "plot.h"
#include "render.h"
#include "signals.h"

std::vector<SpectrogramPanel> renderPanels(const Audio& input, const Audio& output) {
    // The effects read the left input only; a stereo file shows that one.
    std::vector<SpectrogramPanel> panels = {{input.channels == 1 ? "input" : "left input", &input, 0}};
    for (int c = 0; c < output.channels; ++c) {
        const std::string name = output.channels == 2 ? (c == 0 ? "left output" : "right output")
                                 : output.channels == 1 ? "output"
                                                        : "output " + std::to_string(c + 1);
        panels.push_back({name, &output, c});
    }
    return panels;
}

int runSpectrogram(const SpectrogramCommand& command) {
    if (!plotAvailable()) throw HostError("spectrogram is not available in this build");
    const Audio input = command.input.empty() ? makeDemoInput() : readInputFile(command.input);

    const std::unique_ptr<Plugin> instance = openPlugin(command.plugin, command.settings, input.sampleRate, 512);
    Plugin& plugin = *instance;
    applySettings(plugin, command.settings);
    RenderOptions options;
    options.tailSeconds = command.tailSeconds;
    const Audio output = render(plugin, input, options);

    const std::string title = pluginBaseName(command.plugin) + ": " + describeSettings(plugin, command.settings);
    plotSpectrograms(renderPanels(input, output), title, command.output);
    std::printf("%s: spectrograms of %s and output, %s\n", command.output.c_str(),
                command.input.empty() ? "the demo input" : ("'" + command.input + "'").c_str(), title.c_str());
    return 0;
}
