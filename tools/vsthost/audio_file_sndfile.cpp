// Audio files through libsndfile: every format it reads; the output format
// follows the file name's extension.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "audio_file.h"
#include "plugin_host.h"

namespace {

// Each byte goes through unsigned char because tolower needs a non-negative value; "Mix.FLAC"
// gives ".flac" and a name with no dot gives "".
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The major and sub format for an output file: floating point where the
// container holds it, the usual encoding where it does not.
int formatForPath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".w64") return SF_FORMAT_W64 | SF_FORMAT_FLOAT;
    if (ext == ".rf64") return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    if (ext == ".au" || ext == ".snd") return SF_FORMAT_AU | SF_FORMAT_FLOAT;
    if (ext == ".caf") return SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    if (ext == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == ".ogg" || ext == ".oga") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (ext == ".opus") return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (ext == ".mp3") return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    // Anything not matched above, including ".wav" and a name with no extension, is written as
    // 32-bit float WAV.
    return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

// Closes an open handle on every way out of a function, including the throws; code that closes the
// handle itself sets it to null so it is not closed twice.
struct SndFile {
    SNDFILE* handle = nullptr;
    ~SndFile() {
        if (handle != nullptr) sf_close(handle);
    }
};

}  // namespace

Audio readAudioFile(const std::string& path) {
    SF_INFO info{};
    SndFile file;
    // A failed sf_open has no handle to ask, so its message comes from sf_strerror with a null
    // handle.
    file.handle = sf_open(path.c_str(), SFM_READ, &info);
    if (file.handle == nullptr)
        throw HostError("cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0)
        throw HostError("cannot read '" + path + "': no audio channels");
    Audio audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    // Some formats do not know their length in advance: read until the end.
    std::vector<float> block(static_cast<size_t>(4096) * info.channels);
    sf_count_t got;
    while ((got = sf_readf_float(file.handle, block.data(), 4096)) > 0)
        audio.samples.insert(audio.samples.end(), block.begin(), block.begin() + got * info.channels);
    // A read loop that stops at zero may have hit the end or an error; sf_error tells the two
    // apart.
    if (sf_error(file.handle) != SF_ERR_NO_ERROR)
        throw HostError("cannot read '" + path + "': " + sf_strerror(file.handle));
    return audio;
}

void writeAudioFile(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    // Adding 0.5 before the cast rounds the rate to nearest: 44099.6 becomes 44100.
    info.samplerate = static_cast<int>(audio.sampleRate + 0.5);
    info.channels = audio.channels;
    info.format = formatForPath(path);
    // Checked before sf_open, so a combination this libsndfile rejects throws before the output
    // file is created.
    if (!sf_format_check(&info))
        throw HostError("cannot write '" + path + "': this libsndfile cannot write that format");
    SndFile file;
    file.handle = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file.handle == nullptr)
        throw HostError("cannot write '" + path + "': " + sf_strerror(nullptr));
    // Integer encodings clip instead of wrapping around.
    sf_command(file.handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(audio.frames());
    if (sf_writef_float(file.handle, audio.samples.data(), frames) != frames)
        throw HostError("cannot write '" + path + "': " + sf_strerror(file.handle));
    // Closing can still fail while finishing the file, so its result is checked; the handle is
    // cleared on both paths so the destructor does not close it again.
    if (sf_close(file.handle) != 0) {
        file.handle = nullptr;
        throw HostError("cannot write '" + path + "': error while closing");
    }
    file.handle = nullptr;
}

// SFC_GET_LIB_VERSION fills the buffer with the library's version text, which is returned
// unchanged.
std::string audioBackendName() {
    char version[128];
    sf_command(nullptr, SFC_GET_LIB_VERSION, version, sizeof version);
    return version;
}
