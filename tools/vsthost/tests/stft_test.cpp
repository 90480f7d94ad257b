// The analysis behind the spectrogram pictures, on signals made here: where
// a tone lands and how loud it reads, what silence reads, how frames line up
// with time, and how the analysis becomes pixels.
#include "stft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr double kBinWidth = kRate / 2048.0;  // of the default 2048-point frames

// `frames` samples, silent before `start` and a sine of the given
// frequency and amplitude from there on, on one channel.
Audio tone(double frequency, double amplitude, size_t frames, size_t start = 0) {
    Audio audio;
    audio.sampleRate = kRate;
    audio.channels = 1;
    audio.samples.assign(frames, 0.0f);
    for (size_t i = start; i < frames; ++i)
        audio.samples[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * (i - start) / kRate));
    return audio;
}

Audio interleaved(const Audio& left, const Audio& right) {
    Audio audio;
    audio.sampleRate = kRate;
    audio.channels = 2;
    for (size_t i = 0; i < left.frames(); ++i) {
        audio.samples.push_back(left.samples[i]);
        audio.samples.push_back(right.samples[i]);
    }
    return audio;
}

size_t loudestBin(const Spectrogram& s, size_t frame) {
    size_t best = 0;
    for (size_t k = 1; k < s.bins; ++k)
        if (s.at(frame, k) > s.at(frame, best)) best = k;
    return best;
}

// Frames whose whole window lies within samples [first, end).
std::vector<size_t> framesWithin(const Spectrogram& s, size_t first, size_t end) {
    std::vector<size_t> frames;
    const size_t half = s.frameSize / 2;
    for (size_t f = 0; f < s.frames; ++f) {
        const size_t centre = f * s.hop;
        if (centre >= first + half && centre + half <= end) frames.push_back(f);
    }
    return frames;
}

double decibels(double amplitude) { return 20.0 * std::log10(amplitude); }

// --- short-time analysis ----------------------------------------------------

struct ToneCase {
    const char* name;
    double frequency;
    double amplitude;
    double levelTolerance;  // dB; up to 1.42 dB lower between two bins (Hann)
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class SineAnalysis : public ::testing::TestWithParam<ToneCase> {};

// In every frame: the loudest bin is the one nearest the tone and reads its
// amplitude; everything ten bins or more away lies at least 60 dB below.
TEST_P(SineAnalysis, ReadsAsOneLineAtItsFrequencyAndAmplitude) {
    const ToneCase& c = GetParam();
    const Audio audio = tone(c.frequency, c.amplitude, 44100);
    const Spectrogram s = computeSpectrogram(audio, 0);
    ASSERT_EQ(s.bins, 1025u);
    const auto frames = framesWithin(s, 0, audio.frames());
    ASSERT_GT(frames.size(), 70u);
    const double position = c.frequency / kBinWidth;
    for (size_t f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const size_t peak = loudestBin(s, f);
        ASSERT_LE(std::fabs(static_cast<double>(peak) - position), 0.5);
        EXPECT_NEAR(s.at(f, peak), decibels(c.amplitude), c.levelTolerance);
        for (size_t k = 0; k < s.bins; ++k) {
            if (k + 10 <= peak || k >= peak + 10) {
                ASSERT_LT(s.at(f, k), s.at(f, peak) - 60.0f) << "bin " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, SineAnalysis,
    ::testing::Values(ToneCase{"OnBin47", 47 * kBinWidth, 0.5, 0.01}, ToneCase{"Between1kHz", 1000.0, 0.5, 1.5},
                      ToneCase{"Low60Hz", 60.0, 0.25, 1.5}, ToneCase{"FullScale15kHz", 15000.0, 1.0, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrogramAnalysis, SilenceReadsAsTheFloorInEveryBin) {
    for (size_t length : {size_t(0), size_t(5000)}) {
        SCOPED_TRACE("padded to " + std::to_string(length));
        SpectrogramOptions options;
        options.length = length;
        const Spectrogram s = computeSpectrogram(tone(440.0, 0.0, 10000), 0, options);
        ASSERT_EQ(s.db.size(), s.frames * s.bins);
        for (float level : s.db) ASSERT_EQ(level, kSpectrogramFloorDb);
    }
}

// Frame f is centred on sample f x hop: a tone switched on at 0.5 s leaves
// every frame that ends before it silent and lights every frame after it.
TEST(SpectrogramAnalysis, FramesAreCentredOnMultiplesOfTheHop) {
    const size_t onset = 22050;
    const Spectrogram s = computeSpectrogram(tone(1000.0, 0.5, 44100, onset), 0);
    ASSERT_EQ(s.hop, 512u);
    for (size_t f = 0; f < s.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_DOUBLE_EQ(s.frameTime(f), f * 512 / kRate);
        const size_t centre = f * s.hop;
        if (centre + 1024 <= onset) {
            ASSERT_EQ(s.at(f, loudestBin(s, f)), kSpectrogramFloorDb);
        } else if (centre >= onset + 1024 && centre + 1024 <= 44100) {
            ASSERT_EQ(loudestBin(s, f), 46u);
            ASSERT_GT(s.at(f, 46), -10.0f);
        }
    }
}

TEST(SpectrogramAnalysis, CoversTheSignalOrTheRequestedLengthWithSilenceAfterIt) {
    const struct {
        size_t frames, length, expected;
    } cases[] = {
        {0, 0, 0}, {1, 0, 1}, {512, 0, 1}, {513, 0, 2}, {44100, 0, 87}, {1000, 5000, 10}, {5000, 1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, length " + std::to_string(c.length));
        SpectrogramOptions options;
        options.length = c.length;
        EXPECT_EQ(computeSpectrogram(tone(1000.0, 0.5, c.frames), 0, options).frames, c.expected);
    }

    // A tone of 0.5 s analysed over 1 s: frames past its end are silent.
    SpectrogramOptions options;
    options.length = 44100;
    const Spectrogram s = computeSpectrogram(tone(1000.0, 0.5, 22050), 0, options);
    ASSERT_EQ(s.frames, 87u);
    for (size_t f : framesWithin(s, 22050, 44100)) ASSERT_EQ(s.at(f, loudestBin(s, f)), kSpectrogramFloorDb);
    for (size_t f : framesWithin(s, 0, 22050)) ASSERT_EQ(loudestBin(s, f), 46u);
}

TEST(SpectrogramAnalysis, ReadsTheChannelItIsGiven) {
    const Audio audio = interleaved(tone(1000.0, 0.5, 8192), tone(5000.0, 0.5, 8192));
    const size_t expected[] = {46, 232};  // nearest bins to 1 kHz and 5 kHz
    for (int channel : {0, 1}) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const Spectrogram s = computeSpectrogram(audio, channel);
        for (size_t f : framesWithin(s, 0, audio.frames())) ASSERT_EQ(loudestBin(s, f), expected[channel]);
    }
}

TEST(SpectrogramAnalysis, RefusesFramesItCannotTakeAndChannelsThatAreNotThere) {
    const Audio mono = tone(1000.0, 0.5, 4096);
    SpectrogramOptions odd;
    odd.frameSize = 2047;
    SpectrogramOptions noHop;
    noHop.hop = 0;
    EXPECT_THROW(computeSpectrogram(mono, 0, odd), HostError);
    EXPECT_THROW(computeSpectrogram(mono, 0, noHop), HostError);
    EXPECT_THROW(computeSpectrogram(mono, 1, {}), HostError);
    EXPECT_THROW(computeSpectrogram(mono, -1, {}), HostError);

    const Spectrogram s = computeSpectrogram(mono, 0);
    EXPECT_THROW(spectrogramImage(computeSpectrogram(tone(1.0, 0.0, 0), 0), 10, 10, 20.0, 20000.0), HostError);
    EXPECT_THROW(spectrogramImage(s, 0, 10, 20.0, 20000.0), HostError);
    EXPECT_THROW(spectrogramImage(s, 10, 0, 20.0, 20000.0), HostError);
    EXPECT_THROW(spectrogramImage(s, 10, 10, 0.0, 20000.0), HostError);
    EXPECT_THROW(spectrogramImage(s, 10, 10, 20000.0, 20.0), HostError);
}

// --- pixels -----------------------------------------------------------------

class SineImage : public ::testing::TestWithParam<double> {};

// On the logarithmic rows (narrower than a bin low down, several bins wide
// high up) the loudest row of every column is the tone's, to within half a
// bin, at the tone's level; rows ten bins or more away are 60 dB darker.
TEST_P(SineImage, LightsTheRowsAtTheToneAndDarkensTheRest) {
    const double frequency = GetParam();
    const Spectrogram s = computeSpectrogram(tone(frequency, 0.5, 44100), 0);
    const SpectrogramImage image = spectrogramImage(s, 1000, 360, 20.0, 22000.0);
    ASSERT_EQ(image.columns, s.frames);
    ASSERT_EQ(image.rows, 360u);
    ASSERT_DOUBLE_EQ(image.rowEdge(0), 20.0);
    ASSERT_NEAR(image.rowEdge(360), 22000.0, 1e-6);
    for (size_t c = 3; c + 3 < image.columns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        size_t best = 0;
        for (size_t r = 1; r < image.rows; ++r)
            if (image.at(r, c) > image.at(best, c)) best = r;
        EXPECT_GE(frequency, image.rowEdge(best) - kBinWidth / 2);
        EXPECT_LE(frequency, image.rowEdge(best + 1) + kBinWidth / 2);
        EXPECT_NEAR(image.at(best, c), decibels(0.5), 1.5);
        for (size_t r = 0; r < image.rows; ++r) {
            if (image.rowEdge(r + 1) < frequency - 10 * kBinWidth || image.rowEdge(r) > frequency + 10 * kBinWidth) {
                ASSERT_LT(image.at(r, c), image.at(best, c) - 60.0f) << "row " << r;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tones, SineImage, ::testing::Values(50.0, 440.0, 3000.0, 15000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "Hz"; });

// With more frames than columns, each column keeps the loudest of its frames,
// so a burst shorter than a column still shows, in the column of its time.
TEST(SpectrogramPixels, ColumnsKeepTheLoudestOfTheirFramesAtTheirTime) {
    Audio audio = tone(1000.0, 0.0, 88200);
    const size_t burst = 66150;  // 1.5 s
    for (size_t i = 0; i < 2048; ++i)
        audio.samples[burst + i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * i / kRate));
    const Spectrogram s = computeSpectrogram(audio, 0);
    const SpectrogramImage image = spectrogramImage(s, 20, 100, 20.0, 22000.0);
    ASSERT_EQ(image.columns, 20u);
    EXPECT_NEAR(image.timeStep * 20, s.frames * 512 / kRate, 1e-9);

    const double burstMiddle = (burst + 1024) / kRate;
    for (size_t c = 0; c < image.columns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const double centre = image.firstTime + c * image.timeStep;
        float loudest = kSpectrogramFloorDb;
        for (size_t r = 0; r < image.rows; ++r) loudest = std::max(loudest, image.at(r, c));
        if (std::fabs(centre - burstMiddle) < image.timeStep / 2) {
            EXPECT_GT(loudest, -10.0f);
        } else if (std::fabs(centre - burstMiddle) > image.timeStep + 0.05) {
            EXPECT_EQ(loudest, kSpectrogramFloorDb);
        }
    }
}

}  // namespace
