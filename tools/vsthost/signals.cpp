#include "signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift32: the same numbers on every platform and library.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
    // Uniform in [-1, 1).
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

Audio silence(double seconds, double sampleRate) {
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels = 1;
    audio.samples.assign(static_cast<size_t>(std::max(0.0, seconds) * sampleRate + 0.5), 0.0f);
    return audio;
}

// Adds a plucked string (Karplus-Strong: a noise burst circulating through
// a lowpassed delay of one period) starting at `start`.
void addPluck(std::vector<double>& mix, size_t start, double frequency, double seconds,
              double level, double sampleRate, Noise& noise) {
    const auto period = static_cast<size_t>(sampleRate / frequency + 0.5);
    std::vector<double> loop(period);
    for (double& x : loop) x = noise.next();
    const auto length = static_cast<size_t>(seconds * sampleRate);
    size_t at = 0;
    for (size_t i = 0; i < length && start + i < mix.size(); ++i) {
        const size_t next = at + 1 == period ? 0 : at + 1;
        const double out = loop[at];
        loop[at] = 0.996 * 0.5 * (loop[at] + loop[next]);
        at = next;
        // Short fade at the end so a cut note does not click.
        const double fade = std::min(1.0, (length - i) / (0.01 * sampleRate));
        mix[start + i] += level * out * fade;
    }
}

// A kick: a sine falling from 150 to 50 Hz under a fast decay, with a click.
void addKick(std::vector<double>& mix, size_t start, double level, double sampleRate) {
    const auto length = static_cast<size_t>(0.35 * sampleRate);
    double phase = 0.0;
    for (size_t i = 0; i < length && start + i < mix.size(); ++i) {
        const double t = i / sampleRate;
        const double frequency = 50.0 + 100.0 * std::exp(-t * 30.0);
        phase += 2.0 * kPi * frequency / sampleRate;
        mix[start + i] += level * std::sin(phase) * std::exp(-t * 9.0);
    }
}

// A snare-like burst: noise and a 190 Hz tone, both decaying fast.
void addSnare(std::vector<double>& mix, size_t start, double level, double sampleRate,
              Noise& noise) {
    const auto length = static_cast<size_t>(0.2 * sampleRate);
    for (size_t i = 0; i < length && start + i < mix.size(); ++i) {
        const double t = i / sampleRate;
        const double body = std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t * 40.0);
        mix[start + i] += level * (0.6 * noise.next() * std::exp(-t * 25.0) + 0.4 * body);
    }
}

}  // namespace

Audio makeDemoInput(double sampleRate) {
    const double beat = 0.25;  // 120 beats per minute, eighth notes
    const double musicSeconds = 5.0;
    const double sweepSeconds = 3.0;
    const double noiseSeconds = 3.0;
    std::vector<double> mix(
        static_cast<size_t>((musicSeconds + sweepSeconds + 0.5 + noiseSeconds + 0.5) * sampleRate));
    Noise noise(12345);

    // A minor / F major / C major / G major arpeggios, one note per eighth.
    const double notes[] = {220.00, 261.63, 329.63, 440.00, 174.61, 220.00, 261.63, 349.23,
                            130.81, 196.00, 261.63, 329.63, 196.00, 246.94, 293.66, 392.00};
    const int noteCount = static_cast<int>(sizeof notes / sizeof notes[0]);
    for (int i = 0; i < noteCount; ++i) {
        const auto start = static_cast<size_t>(i * beat * sampleRate);
        addPluck(mix, start, notes[i], 0.9, 0.55, sampleRate, noise);
    }
    // Drums under the notes: kick and snare alternating every quarter note.
    for (int b = 0; b < 10; ++b) {
        const auto start = static_cast<size_t>(b * 2 * beat * sampleRate);
        if (b % 2 == 0) addKick(mix, start, 0.8, sampleRate);
        else addSnare(mix, start, 0.45, sampleRate, noise);
    }
    // Sweep 40 Hz to 12 kHz after the music, faded in and out.
    const auto sweepStart = static_cast<size_t>(musicSeconds * sampleRate);
    const auto sweepLength = static_cast<size_t>(sweepSeconds * sampleRate);
    const double ratio = std::log(12000.0 / 40.0);
    for (size_t i = 0; i < sweepLength; ++i) {
        const double t = i / sampleRate;
        const double phase = 2.0 * kPi * 40.0 * sweepSeconds / ratio *
                             (std::exp(t / sweepSeconds * ratio) - 1.0);
        const double fade = std::min({1.0, t / 0.05, (sweepSeconds - t) / 0.05});
        mix[sweepStart + i] += 0.35 * std::sin(phase) * fade;
    }
    // Steady white noise after a short gap: every frequency at once, so
    // filters and combs that move show their shape over time.
    const auto noiseStart = static_cast<size_t>((musicSeconds + sweepSeconds + 0.5) * sampleRate);
    const auto noiseLength = static_cast<size_t>(noiseSeconds * sampleRate);
    for (size_t i = 0; i < noiseLength; ++i) {
        const double t = i / sampleRate;
        const double fade = std::min({1.0, t / 0.05, (noiseSeconds - t) / 0.05});
        mix[noiseStart + i] += 0.2 * noise.next() * fade;
    }

    double peak = 0.0;
    for (double x : mix) peak = std::max(peak, std::fabs(x));
    const double gain = peak > 0.0 ? 0.7 / peak : 1.0;
    Audio audio = silence(0.0, sampleRate);
    audio.samples.reserve(mix.size());
    for (double x : mix) audio.samples.push_back(static_cast<float>(x * gain));
    return audio;
}

Audio makeImpulse(double seconds, double sampleRate) {
    Audio audio = silence(seconds, sampleRate);
    if (!audio.samples.empty()) audio.samples[0] = 1.0f;
    return audio;
}

Audio makeNoise(double seconds, double amplitude, uint32_t seed, double sampleRate) {
    Audio audio = silence(seconds, sampleRate);
    Noise noise(seed);
    for (float& x : audio.samples) x = static_cast<float>(amplitude * noise.next());
    return audio;
}

Audio makeSweep(double seconds, double from, double to, double amplitude, double sampleRate) {
    Audio audio = silence(seconds, sampleRate);
    const double ratio = std::log(to / from);
    for (size_t i = 0; i < audio.samples.size(); ++i) {
        const double t = i / sampleRate;
        const double phase = 2.0 * kPi * from * seconds / ratio * (std::exp(t / seconds * ratio) - 1.0);
        audio.samples[i] = static_cast<float>(amplitude * std::sin(phase));
    }
    return audio;
}

std::vector<ChannelLevel> measureLevels(const Audio& audio) {
    std::vector<ChannelLevel> levels(static_cast<size_t>(std::max(audio.channels, 0)));
    std::vector<double> energy(levels.size(), 0.0);
    const size_t frames = audio.frames();
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < audio.channels; ++c) {
            const double x = audio.at(f, c);
            levels[c].peak = std::max(levels[c].peak, std::fabs(x));
            energy[c] += x * x;
        }
    }
    for (size_t c = 0; c < levels.size(); ++c)
        levels[c].rms = frames > 0 ? std::sqrt(energy[c] / frames) : 0.0;
    return levels;
}

std::string decibelText(double level) {
    if (!(level > 0.0)) return "-inf dB";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(level));
    return text;
}
