// Short-time Fourier analysis behind the spectrogram pictures, and its
// reduction to a grid of pixels on a logarithmic frequency axis; also the
// FFTW transform the impulse-response plot uses. Needs FFTW: not part of
// builds without it.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <vector>

#include "audio_file.h"

// FFTW buffers and plan for the real transform of `n` samples: fill `in`,
// run `plan`, read the n / 2 + 1 bins of `out`. Released on every exit path.
struct RealFft {
    double* in;
    fftw_complex* out;
    fftw_plan plan = nullptr;
    explicit RealFft(size_t n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
};

// Level given to bins with no energy at all.
constexpr float kSpectrogramFloorDb = -200.0f;

struct SpectrogramOptions {
    size_t frameSize = 2048;  // samples per Hann-windowed frame
    size_t hop = 512;         // 75 % overlap
    size_t length = 0;        // frames of audio to cover; 0: the whole signal, more: zeros after it
};

// Levels in dB relative to a full-scale sine: a sine of amplitude A centred
// on a bin reads 20 log10(A) there. Frame f is centred on sample f × hop
// (the signal counts as zero outside itself), so frame times start at 0.
struct Spectrogram {
    double sampleRate = 44100.0;
    size_t frameSize = 0, hop = 0;
    size_t frames = 0, bins = 0;  // bins = frameSize / 2 + 1, from 0 Hz to Nyquist
    std::vector<float> db;        // frames × bins, one frame after another

    float at(size_t frame, size_t bin) const { return db[frame * bins + bin]; }
    double frameTime(size_t frame) const { return static_cast<double>(frame * hop) / sampleRate; }
    double binFrequency(size_t bin) const { return bin * sampleRate / static_cast<double>(frameSize); }
};

// The spectrogram of one channel of `audio`. Throws HostError for a frame
// size that is not even or a hop of 0.
Spectrogram computeSpectrogram(const Audio& audio, int channel, const SpectrogramOptions& options = {});

// A spectrogram as pixels: columns along time (runs of frames reduced to
// their loudest value when there are more frames than `maxColumns`), rows
// along a logarithmic frequency axis from `lowHz` to `highHz`. Each row
// holds the loudest bin within its band, or, where the band falls between
// two bins, the level interpolated at its centre.
struct SpectrogramImage {
    size_t columns = 0, rows = 0;
    double firstTime = 0.0, timeStep = 0.0;  // centre of column 0, seconds between columns
    double lowHz = 0.0, highHz = 0.0;        // outer edges of the lowest and highest rows
    std::vector<float> db;                   // rows × columns, lowest frequency first

    float at(size_t row, size_t column) const { return db[row * columns + column]; }
    // The band of a row: [rowEdge(r), rowEdge(r + 1)).
    double rowEdge(size_t row) const;
};

SpectrogramImage spectrogramImage(const Spectrogram& spectrogram, size_t maxColumns, size_t rows,
                                  double lowHz, double highHz);
