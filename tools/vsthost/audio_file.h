// Sample data in memory and the files it comes from and goes to. Linux
// builds use libsndfile; Windows builds use the small WAV codec of
// wav_file.h, behind the same two functions.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Audio {
    double sampleRate = 44100.0;
    int channels = 0;
    std::vector<float> samples;  // interleaved, frames × channels

    size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    float at(size_t frame, int channel) const { return samples[frame * channels + channel]; }
    float& at(size_t frame, int channel) { return samples[frame * channels + channel]; }
};

// Reads any file the backend can read. Throws HostError naming the problem.
Audio readAudioFile(const std::string& path);

// Writes 32-bit float WAV unless the file's extension names another format
// the backend can write. Throws HostError naming the problem.
void writeAudioFile(const std::string& path, const Audio& audio);

// "libsndfile 1.2.0" or "built-in WAV codec".
std::string audioBackendName();
