// Builds without FFTW and gnuplot: no plots.
#include "plot.h"

// Callers can check this first, because in this build both drawing functions below throw HostError
// instead of drawing.
bool plotAvailable() { return false; }

void plotImpulseResponse(Plugin&, double, const std::string&, const std::string&) {
    throw HostError("plot is not available in this build");
}

void plotSpectrograms(const std::vector<SpectrogramPanel>&, const std::string&, const std::string&) {
    throw HostError("spectrogram is not available in this build");
}
