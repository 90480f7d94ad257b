// `vsthost bench PLUGIN`: processing cost per frame on white noise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "signals.h"

// Opens the plug-in at 44.1 kHz, applies the settings, times one discarded warm-up pass and then
// `passes` timed passes of the same noise, and prints the median cost per frame along with the
// fastest and slowest passes.
int runBench(const std::string& pluginPath, const PluginSettings& settings, double seconds,
             int passes, int32_t blockSize) {
    constexpr double kRate = 44100.0;
    const std::unique_ptr<Plugin> instance = openPlugin(pluginPath, settings, kRate, blockSize);
    Plugin& plugin = *instance;
    applySettings(plugin, settings);
    const Audio noise = makeNoise(seconds, 0.5, 7, kRate);
    // A length that rounds to zero frames throws here, so the per-frame division in each pass
    // never divides by zero.
    const size_t frames = noise.frames();
    if (frames == 0) throw HostError("--seconds gives no frames to process");

    std::vector<float> left(blockSize), right(blockSize), outLeft(blockSize), outRight(blockSize);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    auto pass = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t done = 0; done < frames; done += blockSize) {
            // The last block may be short: 44100 frames in blocks of 512 give 86 full blocks and
            // one of 68 frames.
            const auto n = static_cast<int32_t>(std::min<size_t>(blockSize, frames - done));
            // The noise is read one sample per frame, so both inputs get the same values.
            std::copy_n(noise.samples.begin() + done, n, left.begin());
            std::copy_n(noise.samples.begin() + done, n, right.begin());
            plugin.process(inputs, outputs, n, ProcessMode::replacing);
        }
        const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
        return ns.count() / frames;
    };

    pass();  // warm-up: caches, page faults of the delay line
    std::vector<double> perFrame;
    for (int i = 0; i < passes; ++i) perFrame.push_back(pass());
    std::sort(perFrame.begin(), perFrame.end());
    // With an even count the two middle values are averaged: for 4 passes, the mean of sorted
    // entries 1 and 2.
    const double median = perFrame.size() % 2 ? perFrame[perFrame.size() / 2]
                                              : (perFrame[perFrame.size() / 2 - 1] + perFrame[perFrame.size() / 2]) / 2;
    // One frame lasts 1e9 / 44100 ≈ 22676 ns, so a median of 100 ns per frame prints as about 227x
    // real time.
    const double realTime = 1e9 / kRate / median;
    std::printf("%s (%s): %.1f ns per frame, %.0fx real time at 44100 Hz "
                "(median of %d passes of %.1f s, block %d; fastest %.1f, slowest %.1f ns)\n",
                pluginBaseName(pluginPath).c_str(), describeSettings(plugin, settings).c_str(),
                median, realTime, passes, seconds, blockSize, perFrame.front(), perFrame.back());
    return 0;
}
