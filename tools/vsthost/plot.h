// Pictures drawn by gnuplot: impulse response and magnitude spectrum of a
// plug-in instance, and spectrograms of signals. Not part of builds without
// FFTW (plotAvailable false).
#pragma once

#include <string>
#include <vector>

#include "audio_file.h"
#include "plugin_host.h"

bool plotAvailable();

// Renders a unit impulse and `seconds` of silence through `plugin` (as it
// is set now) and draws, for each output, the response over time and its
// magnitude in dB over a logarithmic frequency axis.
void plotImpulseResponse(Plugin& plugin, double seconds, const std::string& title,
                         const std::string& pngPath);

// One channel of a signal and the name it is shown under.
struct SpectrogramPanel {
    std::string label;
    const Audio* audio;
    int channel;
};

// Colour scale of every spectrogram, in dB relative to a full-scale sine.
constexpr double kSpectrogramTopDb = 0.0;
constexpr double kSpectrogramBottomDb = -100.0;

// Draws the spectrogram of each panel, stacked over one time axis as long as
// the longest signal, with the same colour scale in all of them.
void plotSpectrograms(const std::vector<SpectrogramPanel>& panels, const std::string& title,
                      const std::string& pngPath);
