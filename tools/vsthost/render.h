// Running audio through a plug-in instance block by block.
#pragma once

#include <cstdint>

#include "audio_file.h"
#include "plugin_host.h"

struct RenderOptions {
    int32_t blockSize = 512;
    ProcessMode mode = ProcessMode::replacing;
    double tailSeconds = 0.0;   // silence appended after the input
    bool progress = false;      // progress bar on stderr
};

// Feeds `input` (mono to both inputs; of more channels the first two) and
// the tail through the plug-in and returns its numOutputs output channels.
Audio render(Plugin& plugin, const Audio& input, const RenderOptions& options);
