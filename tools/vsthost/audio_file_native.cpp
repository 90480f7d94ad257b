// Audio files through the built-in WAV codec (builds without libsndfile).
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "audio_file.h"
#include "plugin_host.h"
#include "wav_file.h"

// Every file is handed to the WAV codec whatever its extension; only writing checks the extension.
Audio readAudioFile(const std::string& path) { return wav::read(path); }

void writeAudioFile(const std::string& path, const Audio& audio) {
    // The extension is lowered first, so "OUT.WAV" and "x.Wave" pass as ".wav" and ".wave"; a path
    // with no extension gives an empty string and is refused.
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext != ".wav" && ext != ".wave")
        throw HostError("cannot write '" + path + "': this build writes WAV files only");
    wav::write(path, audio);
}

std::string audioBackendName() { return "built-in WAV codec"; }
