/*
 * Turns one audio channel into a grid of dB levels, one row of frequency bins per time frame, then
 * resamples that grid into a picture whose frequency rows are spaced logarithmically.
 * computeSpectrogram applies a periodic Hann window to each centred frame and runs it through a
 * RealFft, which holds FFTW's real-to-complex buffers and plan and frees them on destruction. Each
 * bin's power is stored in dB, never below kSpectrogramFloorDb. spectrogramImage then merges
 * frames into at most maxColumns columns by keeping the loudest value per bin. It fills each row
 * from the bins around its band's centre and inside the band.
 */
#include "stft.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "plugin_host.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Level of a bin from its power (magnitude squared): no square root needed.
float decibels(double power) {
    // Ten times log10 of power equals twenty times log10 of magnitude. Zero power goes straight to
    // the floor rather than through log10(0).
    return power > 0.0 ? std::max(kSpectrogramFloorDb, static_cast<float>(10.0 * std::log10(power)))
                       : kSpectrogramFloorDb;
}

}  // namespace

// fftw_alloc gives the alignment FFTW's plans expect. A real input of n samples needs only n/2+1
// complex outputs. If either allocation fails, both are freed before the throw, because the
// destructor does not run for a constructor that throws.
RealFft::RealFft(size_t n) : in(fftw_alloc_real(n)), out(fftw_alloc_complex(n / 2 + 1)) {
    if (in == nullptr || out == nullptr) {
        fftw_free(in);
        fftw_free(out);
        throw HostError("out of memory for a Fourier transform");
    }
    // FFTW_ESTIMATE picks a plan without timing trial transforms, so planning does not overwrite
    // the buffers.
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
}

RealFft::~RealFft() {
    if (plan != nullptr) fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

Spectrogram computeSpectrogram(const Audio& audio, int channel, const SpectrogramOptions& options) {
    const size_t n = options.frameSize;
    if (n < 2 || n % 2 != 0) throw HostError("spectrogram frames need an even size of at least 2");
    if (options.hop == 0) throw HostError("spectrogram frames need a hop of at least one sample");
    if (channel < 0 || channel >= audio.channels)
        throw HostError("the audio has no channel " + std::to_string(channel + 1));

    Spectrogram result;
    result.sampleRate = audio.sampleRate;
    result.frameSize = n;
    result.hop = options.hop;
    result.bins = n / 2 + 1;
    const size_t available = audio.frames();
    // A nonzero options.length sets the span that is analysed. A span longer than the audio adds
    // frames that see silence; a shorter one cuts reading off early.
    const size_t length = options.length > 0 ? options.length : available;
    // One frame starts every hop samples. Example: length 1000 and hop 256 give frames at 0, 256,
    // 512 and 768, that is (999/256)+1 = 4.
    result.frames = length > 0 ? (length - 1) / options.hop + 1 : 0;
    result.db.assign(result.frames * result.bins, kSpectrogramFloorDb);
    if (result.frames == 0) return result;

    // Periodic Hann window. Scaling by 2 / sum(w) (1 / sum(w) for the DC and
    // Nyquist bins, which have no mirror image) reads a sine's amplitude.
    std::vector<double> window(n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // The division by n, not n−1, makes the window periodic, so its sum is exactly n/2.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        windowSum += window[i];
    }

    RealFft frame(n);
    const size_t half = n / 2;
    for (size_t f = 0; f < result.frames; ++f) {
        // Frame f is centred on sample f·hop and covers centre−n/2 to centre+n/2−1, so frame 0
        // reaches half a frame before the signal starts.
        const size_t centre = f * options.hop;
        for (size_t i = 0; i < n; ++i) {
            // Sample centre - half + i, zero before the start and past the end.
            const bool inside = centre + i >= half && centre + i - half < std::min(available, length);
            frame.in[i] = inside ? window[i] * audio.at(centre + i - half, channel) : 0.0;
        }
        fftw_execute(frame.plan);
        // db is laid out frame after frame, each frame holding `bins` values.
        float* row = &result.db[f * result.bins];
        for (size_t k = 0; k < result.bins; ++k) {
            // Example: a sine of amplitude A centred on bin k has magnitude A·sum(w)/2. Times
            // 2/sum(w) that is A, so a full-scale sine reads 0 dB.
            const double scale = (k == 0 || k == half ? 1.0 : 2.0) / windowSum;
            const double re = frame.out[k][0] * scale, im = frame.out[k][1] * scale;
            row[k] = decibels(re * re + im * im);
        }
    }
    return result;
}

// Lower edge of row r on a geometric scale: row 0 starts at lowHz and edge `rows` is highHz.
// Example: 20 to 20000 Hz over 3 rows gives edges 20, 200, 2000 and 20000.
double SpectrogramImage::rowEdge(size_t row) const {
    return lowHz * std::pow(highHz / lowHz, static_cast<double>(row) / static_cast<double>(rows));
}

SpectrogramImage spectrogramImage(const Spectrogram& spectrogram, size_t maxColumns, size_t rows,
                                  double lowHz, double highHz) {
    if (spectrogram.frames == 0 || spectrogram.bins < 2) throw HostError("the signal is too short for a spectrogram");
    if (maxColumns == 0 || rows == 0 || !(lowHz > 0.0) || !(highHz > lowHz))
        throw HostError("a spectrogram picture needs rows, columns and a frequency range");

    SpectrogramImage image;
    // There are never more columns than frames, so every column gets at least one frame.
    image.columns = std::min(maxColumns, spectrogram.frames);
    image.rows = rows;
    image.lowHz = lowHz;
    image.highHz = highHz;
    // Example: 1000 frames in 300 columns give 3.33 frames per column. timeStep is one column's
    // length in seconds, and firstTime lies halfway across column 0's frames, frame 0 being
    // centred at time 0.
    const double framesPerColumn = static_cast<double>(spectrogram.frames) / static_cast<double>(image.columns);
    const double frameStep = static_cast<double>(spectrogram.hop) / spectrogram.sampleRate;
    image.timeStep = framesPerColumn * frameStep;
    image.firstTime = (framesPerColumn - 1.0) / 2.0 * frameStep;

    std::vector<double> edges(image.rows + 1);
    for (size_t r = 0; r <= image.rows; ++r) edges[r] = image.rowEdge(r);

    // Each time column: the loudest of its frames, bin by bin.
    std::vector<float> column(spectrogram.bins);
    image.db.assign(image.rows * image.columns, kSpectrogramFloorDb);
    // Bin k is treated as sitting at k·binWidth Hz in the row lookups below.
    const double binWidth = spectrogram.binFrequency(1);
    const size_t lastBin = spectrogram.bins - 1;
    for (size_t c = 0; c < image.columns; ++c) {
        const auto first = static_cast<size_t>(c * framesPerColumn);
        // The max guarantees each column at least one frame when rounding would leave it none.
        const auto end = std::max(first + 1, static_cast<size_t>((c + 1) * framesPerColumn));
        std::fill(column.begin(), column.end(), kSpectrogramFloorDb);
        for (size_t f = first; f < end && f < spectrogram.frames; ++f)
            for (size_t k = 0; k < spectrogram.bins; ++k) column[k] = std::max(column[k], spectrogram.at(f, k));

        for (size_t r = 0; r < image.rows; ++r) {
            const double low = edges[r], high = edges[r + 1];
            // Level at the band's centre, between the two nearest bins.
            const double position = std::min(std::sqrt(low * high) / binWidth, static_cast<double>(lastBin));
            const auto below = std::min(static_cast<size_t>(position), lastBin - 1);
            const double fraction = position - static_cast<double>(below);
            float level = static_cast<float>(column[below] + fraction * (column[below + 1] - column[below]));
            // Any bin inside the band.
            for (auto k = static_cast<size_t>(std::ceil(low / binWidth)); k <= lastBin && k * binWidth < high; ++k)
                level = std::max(level, column[k]);
            // The picture is stored row by row, each row holding one value per column.
            image.db[r * image.columns + c] = level;
        }
    }
    return image;
}
