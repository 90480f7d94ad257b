// The built-in WAV codec (used where libsndfile is not available) against
// libsndfile: what one writes the other reads, and broken files are refused.
#include "wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// Full-scale extremes, zero, small values and noise, several channels.
Audio testSignal(int channels, size_t frames) {
    // The sample rate is fixed at 48000 for every signal.
    Audio audio;
    audio.sampleRate = 48000;
    audio.channels = channels;
    // A linear congruential step from a fixed seed, so every run and every encoding gets the same
    // noise.
    uint32_t state = 99;
    for (size_t i = 0; i < frames * channels; ++i) {
        state = state * 1664525u + 1013904223u;
        // (state >> 8) keeps the top 24 bits, 0 to 16777215; dividing by 8388608 gives 0 to just
        // under 2, minus 1 gives [-1, 1), and 0.9 keeps the noise inside full scale. For example
        // 8388608 maps to 0.0.
        audio.samples.push_back(static_cast<float>((state >> 8) / 8388608.0 - 1.0) * 0.9f);
    }
    const float specials[] = {1.0f, -1.0f, 0.0f, 1e-6f, -0.5f};
    // The first five samples become the edge values; the size check keeps a signal shorter than
    // five samples from being written past its end.
    for (size_t i = 0; i < 5 && i < audio.samples.size(); ++i) audio.samples[i] = specials[i];
    return audio;
}

Audio readWithSndfile(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT rather than ASSERT, since ASSERT cannot return a value; on failure an empty Audio
    // comes back and the size checks in expectSame fail.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    Audio audio;
    if (file == nullptr) return audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    // Samples are interleaved, so the buffer holds frames times channels floats.
    audio.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

void writeWithSndfile(const fs::path& path, const Audio& audio, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = audio.channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT returns from this void helper, so nothing is written through a null handle.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

// Stops at the first mismatch, naming the sample index; a tolerance of 0 demands equal values.
void expectSame(const Audio& expected, const Audio& actual, float tolerance) {
    ASSERT_EQ(actual.channels, expected.channels);
    ASSERT_EQ(actual.sampleRate, expected.sampleRate);
    ASSERT_EQ(actual.samples.size(), expected.samples.size());
    for (size_t i = 0; i < expected.samples.size(); ++i)
        ASSERT_NEAR(actual.samples[i], expected.samples[i], tolerance) << "sample " << i;
}

struct Encoding {
    const char* name;
    int format;
};

// Lets gtest print a parameter by its name in failure messages instead of as raw bytes.
void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

class ReadsWhatLibsndfileWrites : public ::testing::TestWithParam<Encoding> {};

// Both decoders must give the same numbers for the same file.
TEST_P(ReadsWhatLibsndfileWrites, SameSamplesAsLibsndfileReads) {
    const fs::path dir = testDir();
    // Mono and three channels, so interleaving is checked with an odd channel count too.
    for (int channels : {1, 3}) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        const fs::path path = dir / ("in" + std::to_string(channels) + ".wav");
        // 1001 frames give an odd sample count, and for 8-bit mono an odd-sized data chunk.
        writeWithSndfile(path, testSignal(channels, 1001), GetParam().format);
        // libsndfile's own decoding is the reference, compared with zero tolerance.
        expectSame(readWithSndfile(path), wav::read(path.string()), 0.0f);
    }
}

// The last argument names each instance after Encoding::name, so a failing test name ends with,
// e.g., pcm24.
INSTANTIATE_TEST_SUITE_P(
    Encodings, ReadsWhatLibsndfileWrites,
    ::testing::Values(Encoding{"pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                      Encoding{"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      Encoding{"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                      Encoding{"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
                      Encoding{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                      Encoding{"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
                      Encoding{"extensible_pcm24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                      Encoding{"extensible_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavWrite, LibsndfileReadsWhatTheCodecWrites) {
    const fs::path dir = testDir();
    // Stereo with an odd frame count of 777.
    const Audio signal = testSignal(2, 777);
    const struct {
        const char* name;
        wav::SampleFormat format;
        float tolerance;
    } cases[] = {
        {"float32", wav::SampleFormat::float32, 0.0f},
        // Written as x * 32767 (full scale stays inside the range), read as
        // n / 32768, as libsndfile does: up to 1.5 steps apart.
        {"pcm16", wav::SampleFormat::pcm16, 1.5f / 32768},
        {"pcm24", wav::SampleFormat::pcm24, 1.5f / 8388608},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".wav");
        wav::write(path.string(), signal, c.format);
        // Checked from both sides: libsndfile must read the file, and the codec must read back
        // what it wrote, within the same tolerance.
        expectSame(signal, readWithSndfile(path), c.tolerance);
        expectSame(signal, wav::read(path.string()), c.tolerance);
    }
}

TEST(WavWrite, ClipsPcmAndKeepsFloatBeyondFullScale) {
    const fs::path dir = testDir();
    Audio loud;
    loud.channels = 1;
    // NAN has no integer form; the pcm16 checks below expect it written as 0.
    loud.samples = {1.5f, -2.0f, NAN, 0.25f};
    wav::write((dir / "f.wav").string(), loud, wav::SampleFormat::float32);
    const Audio asFloat = wav::read((dir / "f.wav").string());
    // Float output keeps values beyond full scale as they were.
    EXPECT_EQ(asFloat.samples[0], 1.5f);
    EXPECT_EQ(asFloat.samples[1], -2.0f);
    wav::write((dir / "p.wav").string(), loud, wav::SampleFormat::pcm16);
    const Audio asPcm = wav::read((dir / "p.wav").string());
    // 1.5 clips to 32767, read back as 32767 / 32768.
    EXPECT_FLOAT_EQ(asPcm.samples[0], 32767.0f / 32768);
    // -2.0 clips to -32767, not -32768, matching the x * 32767 scaling.
    EXPECT_FLOAT_EQ(asPcm.samples[1], -32767.0f / 32768);
    EXPECT_EQ(asPcm.samples[2], 0.0f);
    // 0.25 * 32767 = 8191.75 rounds to 8192, which reads back as 8192 / 32768 = 0.25.
    EXPECT_FLOAT_EQ(asPcm.samples[3], 8192.0f / 32768);
}

// --- broken files -----------------------------------------------------------

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
// Little-endian, lowest byte first: 16 becomes 10 00 00 00.
void add32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void add16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// A 16-byte fmt body at a fixed 44100 Hz; the byte rate is derived from blockAlign, so channels,
// bits and blockAlign can be set to disagree.
std::vector<uint8_t> formatChunk(uint32_t tag, uint32_t channels, uint32_t bits, uint32_t blockAlign) {
    std::vector<uint8_t> b = bytesOf("fmt ");
    add32(b, 16);
    add16(b, tag);
    add16(b, channels);
    add32(b, 44100);
    add32(b, 44100 * blockAlign);
    add16(b, blockAlign);
    add16(b, bits);
    return b;
}
// Declared and present sizes are separate so a chunk can claim more than it holds; filler bytes
// are i * 37 truncated to 8 bits: 0, 37, 74, ...
std::vector<uint8_t> dataChunk(uint32_t declared, size_t present) {
    std::vector<uint8_t> b = bytesOf("data");
    add32(b, declared);
    for (size_t i = 0; i < present; ++i) b.push_back(static_cast<uint8_t>(i * 37));
    return b;
}
std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> b = bytesOf("RIFF");
    // The RIFF size counts the four bytes of WAVE plus every chunk; no pad bytes are added, so an
    // odd-sized chunk must carry its own.
    size_t size = 4;
    for (const auto& c : chunks) size += c.size();
    add32(b, static_cast<uint32_t>(size));
    for (const char c : std::string("WAVE")) b.push_back(static_cast<uint8_t>(c));
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

TEST(WavRead, RefusesBrokenAndUnsupportedFiles) {
    const fs::path dir = testDir();
    // Stereo 16-bit PCM: 2 channels times 2 bytes gives a block align of 4.
    const auto pcm16 = formatChunk(1, 2, 16, 4);
    // The short format chunk is built with an explicit length of 16 because its bytes hold zeros
    // that would end a string built from the literal alone; it declares an 8-byte body. Zero
    // channels, and a block align of 3 where stereo 16-bit needs 4, are refused as inconsistent.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"other RIFF", bytesOf("RIFF\x04\0\0\0AVI "), "not a RIFF/WAVE file"},
        {"no format", riff({dataChunk(8, 8)}), "no format chunk"},
        {"no data", riff({pcm16}), "no data chunk"},
        {"short format", riff({bytesOf(std::string("fmt \x08\0\0\0\x01\0\x02\0\0\0\0\0", 16)), dataChunk(4, 4)}),
         "format chunk too short"},
        {"adpcm", riff({formatChunk(2, 1, 4, 256), dataChunk(4, 4)}), "unsupported sample format"},
        {"12 bits", riff({formatChunk(1, 1, 12, 2), dataChunk(4, 4)}), "unsupported sample format"},
        {"no channels", riff({formatChunk(1, 0, 16, 0), dataChunk(4, 4)}), "inconsistent format chunk"},
        {"wrong block align", riff({formatChunk(1, 2, 16, 3), dataChunk(6, 6)}), "inconsistent format chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "broken.wav";
        // The temporary stream is flushed and closed at the end of this statement, before read
        // opens the file; every case reuses the same path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        try {
            wav::read(path.string());
            // Reached only when read returns normally; an exception other than HostError is not
            // caught and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const HostError& e) {
            // Only a substring is required, so the message may carry more, such as the path.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that does not exist must raise HostError too.
    EXPECT_THROW(wav::read((dir / "missing.wav").string()), HostError);
}

// A data chunk cut short (a recorder that stopped) keeps its whole frames;
// an odd-sized chunk before the data is skipped with its pad byte.
TEST(WavRead, KeepsWhatATruncatedFileHolds) {
    const fs::path dir = testDir();
    std::vector<uint8_t> odd = bytesOf("junk");
    // The junk chunk declares 3 bytes and is followed by a zero pad byte, so the reader must skip
    // 4 bytes to reach the data chunk.
    add32(odd, 3);
    odd.insert(odd.end(), {1, 2, 3, 0});
    // The data chunk claims 4000 bytes but holds 23: five 4-byte stereo frames and 3 bytes of a
    // sixth, which must be dropped.
    const auto bytes = riff({formatChunk(1, 2, 16, 4), odd, dataChunk(4000, 4 * 5 + 3)});
    const fs::path path = dir / "cut.wav";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const Audio audio = wav::read(path.string());
    EXPECT_EQ(audio.channels, 2);
    // 23 bytes over a block align of 4 is 5 whole frames; the first left sample is int16 0x2500 =
    // 9472, so 9472 / 32768.
    EXPECT_EQ(audio.frames(), 5u);
    // Frame 0, left: bytes 0 and 37 little-endian.
    EXPECT_EQ(audio.samples[0], static_cast<float>(int16_t(0 | (37 << 8)) / 32768.0));
}

}  // namespace
