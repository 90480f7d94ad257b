#include "render.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class ProgressBar {
public:
    ProgressBar(bool enabled, size_t total) : enabled_(enabled && total > 0), total_(total) {}
    ~ProgressBar() {
        if (enabled_ && shown_ >= 0) std::fputc('\n', stderr);
    }
    void update(size_t done) {
        if (!enabled_) return;
        const int percent = static_cast<int>(done * 100 / total_);
        if (percent == shown_) return;
        shown_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     40 - filled, "", percent);
        std::fflush(stderr);
    }

private:
    bool enabled_;
    size_t total_;
    int shown_ = -1;
};

}  // namespace

Audio render(Plugin& plugin, const Audio& input, const RenderOptions& options) {
    if (plugin.numOutputs() < 1) throw HostError("the plug-in has no audio outputs");
    if (input.channels < 1) throw HostError("the input has no audio channels");
    const int32_t block = options.blockSize;
    // Every plug-in gets at least two buffers each way: many assume stereo.
    const int inputCount = std::max(2, plugin.numInputs());
    const int outputCount = std::max(2, plugin.numOutputs());
    std::vector<std::vector<float>> inputBuffers(inputCount, std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> outputBuffers(outputCount, std::vector<float>(block, 0.0f));
    std::vector<float*> inputs, outputs;
    for (auto& b : inputBuffers) inputs.push_back(b.data());
    for (auto& b : outputBuffers) outputs.push_back(b.data());

    const size_t inputFrames = input.frames();
    const size_t tailFrames = static_cast<size_t>(options.tailSeconds * input.sampleRate + 0.5);
    const size_t total = inputFrames + tailFrames;

    Audio output;
    output.sampleRate = input.sampleRate;
    output.channels = plugin.numOutputs();
    output.samples.assign(total * output.channels, 0.0f);

    ProgressBar bar(options.progress, total);
    for (size_t done = 0; done < total;) {
        const auto frames = static_cast<int32_t>(std::min<size_t>(block, total - done));
        // Input channel c of the plug-in takes file channel c; a mono file
        // feeds every input, extra plug-in inputs of a stereo file get silence.
        for (int c = 0; c < inputCount; ++c) {
            float* buffer = inputBuffers[c].data();
            const int source = input.channels == 1 ? 0 : c;
            for (int32_t i = 0; i < frames; ++i) {
                const size_t frame = done + i;
                buffer[i] = frame < inputFrames && source < input.channels && source < 2
                                ? input.at(frame, source)
                                : 0.0f;
            }
        }
        // Accumulating adds onto the buffers, so they start from zero; the
        // replacing call gets the same zeros so both modes see equal buffers.
        for (auto& b : outputBuffers) std::fill(b.begin(), b.begin() + frames, 0.0f);
        plugin.process(inputs.data(), outputs.data(), frames, options.mode);
        for (int c = 0; c < output.channels; ++c)
            for (int32_t i = 0; i < frames; ++i) output.at(done + i, c) = outputBuffers[c][i];
        done += frames;
        bar.update(done);
    }
    return output;
}
