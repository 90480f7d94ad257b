// Impulse response and magnitude spectrum of a plug-in instance as a PNG,
// drawn by gnuplot. Not part of builds without FFTW (plotAvailable false).
#pragma once

#include <string>

#include "plugin_host.h"

bool plotAvailable();

// Renders a unit impulse and `seconds` of silence through `plugin` (as it
// is set now) and draws, for each output, the response over time and its
// magnitude in dB over a logarithmic frequency axis.
void plotImpulseResponse(Plugin& plugin, double seconds, const std::string& title,
                         const std::string& pngPath);
