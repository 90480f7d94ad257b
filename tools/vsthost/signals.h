// Test and demo signals the host makes itself, and level measurements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_file.h"

// A few seconds of music-like material, mono at `sampleRate`: plucked notes
// (Karplus-Strong strings) over a drum-like pulse, then a logarithmic sine
// sweep, then white noise. Peak about -3 dBFS.
Audio makeDemoInput(double sampleRate = 44100.0);
// A unit impulse at frame 0 followed by silence.
Audio makeImpulse(double seconds, double sampleRate = 44100.0);
// Uniform white noise in [-amplitude, amplitude), repeatable for one seed.
Audio makeNoise(double seconds, double amplitude = 0.5, uint32_t seed = 1, double sampleRate = 44100.0);
// A logarithmic sine sweep from `from` to `to` Hz at the given amplitude.
Audio makeSweep(double seconds, double from, double to, double amplitude = 0.5,
                double sampleRate = 44100.0);

struct ChannelLevel {
    double peak = 0.0;
    double rms = 0.0;
};
std::vector<ChannelLevel> measureLevels(const Audio& audio);
// Level in dB relative to full scale, "-inf" for silence.
std::string decibelText(double level);
