// `vsthost plot PLUGIN -o FILE.png`.
#include <cstdio>

#include "commands.h"
#include "plot.h"

int runPlot(const std::string& pluginPath, const PluginSettings& settings, double seconds,
            const std::string& pngPath) {
    // Plot support is checked before the plug-in is opened, so a build without plots fails at
    // once.
    if (!plotAvailable()) throw HostError("plot is not available in this build");
    const std::unique_ptr<Plugin> instance = openPlugin(pluginPath, settings, 44100.0, 512);
    Plugin& plugin = *instance;
    applySettings(plugin, settings);
    // The title joins the plug-in file's stem with the settings text, or "defaults" when nothing
    // was set.
    const std::string title = pluginBaseName(pluginPath) + ": " + describeSettings(plugin, settings);
    plotImpulseResponse(plugin, seconds, title, pngPath);
    std::printf("%s: impulse response and spectrum, %s\n", pngPath.c_str(), title.c_str());
    return 0;
}
