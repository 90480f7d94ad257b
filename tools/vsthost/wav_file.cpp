/*
 * Reads a whole RIFF/WAVE file into memory, walks its chunks for the format chunk and the first
 * data chunk, and converts every sample to a float. It also writes Audio back as float32 or PCM
 * 16/24-bit: the complete file is built in a byte vector and stored with one fwrite. All byte
 * order goes through the little-endian helpers u16/u32 and put16/put32, so results do not depend
 * on the host's byte order. Errors throw HostError naming the path, and a failed write removes the
 * file.
 */
#include "wav_file.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin_host.h"

namespace wav {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Assembles little-endian values byte by byte, so bytes 0x34 0x12 give 0x1234.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes the low half first, so 0x12345678 becomes 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw HostError("cannot read '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw HostError("cannot read '" + path + "': read error");
    return bytes;
}

// NaN fails both comparisons and is the only value where x != x, so it maps to 0. For example, -2
// becomes -1 and 1.5 becomes 1.
float clampUnit(float x) {
    if (!(x >= -1.0f)) return x != x ? 0.0f : -1.0f;  // NaN becomes silence
    return x > 1.0f ? 1.0f : x;
}

}  // namespace

Audio read(const std::string& path) {
    const std::vector<uint8_t> bytes = readWholeFile(path);
    const size_t size = bytes.size();
    if (size < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw HostError("cannot read '" + path + "': not a RIFF/WAVE file");

    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t sampleRate = 0;
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;

    uint64_t pos = 12;
    // A chunk needs an 8-byte header (id and size); trailing bytes shorter than that are ignored.
    while (pos + 8 <= size) {
        const uint8_t* header = bytes.data() + pos;
        const uint64_t body = pos + 8;
        uint64_t chunkSize = u32(header + 4);
        // A truncated last chunk (or a streaming writer's placeholder size)
        // keeps what is there.
        if (chunkSize > size - body) chunkSize = size - body;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (chunkSize < 16) throw HostError("cannot read '" + path + "': format chunk too short");
            const uint8_t* f = bytes.data() + body;
            tag = u16(f);
            channels = u16(f + 2);
            sampleRate = u32(f + 4);
            blockAlign = u16(f + 12);
            bits = u16(f + 14);
            if (tag == kFormatExtensible) {
                if (chunkSize < 40)
                    throw HostError("cannot read '" + path + "': extensible format chunk too short");
                tag = u16(f + 24);  // the sub-format GUID starts with the plain tag
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && data == nullptr) {
            data = bytes.data() + body;
            dataSize = chunkSize;
        }
        // Chunk bodies are padded to even length, so a 7-byte chunk puts the next header 8 bytes
        // after its body start.
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat) throw HostError("cannot read '" + path + "': no format chunk");
    if (data == nullptr) throw HostError("cannot read '" + path + "': no data chunk");
    const bool pcm = tag == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floating = tag == kFormatFloat && (bits == 32 || bits == 64);
    if (!pcm && !floating)
        throw HostError("cannot read '" + path + "': unsupported sample format (tag " +
                        std::to_string(tag) + ", " + std::to_string(bits) + " bits)");
    // This check makes the frame stride exactly channels times sample width, so sample i sits at
    // data + i*width. Because channels is nonzero and bits is at least 8, blockAlign is nonzero,
    // which the division below relies on.
    if (channels == 0 || sampleRate == 0 || blockAlign != channels * (bits / 8))
        throw HostError("cannot read '" + path + "': inconsistent format chunk");

    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels = channels;
    // A trailing partial frame is dropped: dataSize 10 with blockAlign 4 gives 2 frames.
    const size_t frames = static_cast<size_t>(dataSize / blockAlign);
    audio.samples.resize(frames * channels);
    const size_t width = bits / 8;
    for (size_t i = 0; i < audio.samples.size(); ++i) {
        const uint8_t* p = data + i * width;
        float v;
        if (floating && bits == 32) {
            uint32_t raw = u32(p);
            std::memcpy(&v, &raw, 4);
        } else if (floating) {
            const uint64_t raw = u32(p) | (uint64_t(u32(p + 4)) << 32);
            double d;
            std::memcpy(&d, &raw, 8);
            v = static_cast<float>(d);
        } else if (bits == 8) {
            // 8-bit PCM is unsigned with 128 as zero, so 0 maps to -1 and 255 to about 0.992.
            v = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<float>(static_cast<int16_t>(u16(p)) / 32768.0);
        } else if (bits == 24) {
            int32_t s = int32_t(p[0]) | (int32_t(p[1]) << 8) | (int32_t(p[2]) << 16);
            // Sign-extends the 24-bit value, so 0xFFFFFF becomes -1.
            if (s & 0x800000) s -= 0x1000000;
            v = static_cast<float>(s / 8388608.0);
        } else {
            v = static_cast<float>(static_cast<int32_t>(u32(p)) / 2147483648.0);
        }
        audio.samples[i] = v;
    }
    return audio;
}

void write(const std::string& path, const Audio& audio, SampleFormat format) {
    if (audio.channels <= 0 || audio.channels > 0xFFFF)
        throw HostError("cannot write '" + path + "': bad channel count");
    const uint32_t width = format == SampleFormat::float32 ? 4 : format == SampleFormat::pcm24 ? 3 : 2;
    const uint64_t frames = audio.frames();
    const uint64_t dataSize = frames * audio.channels * width;
    const bool floating = format == SampleFormat::float32;
    // The float format chunk carries the 2-byte extension-size field, which is written as 0 below.
    const uint32_t formatSize = floating ? 18 : 16;
    // Counts everything after the RIFF size field: "WAVE", the fmt chunk, a 12-byte fact chunk for
    // float, the data header, the data and a pad byte. For example, PCM16 stereo with 100 frames
    // gives dataSize 400 and riffSize 4 + 24 + 8 + 400 = 436.
    const uint64_t riffSize = 4 + (8 + formatSize) + (floating ? 12 : 0) + 8 + dataSize + (dataSize & 1);
    if (riffSize > 0xFFFFFFFFull) throw HostError("cannot write '" + path + "': too long for a WAV file");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(riffSize + 8));
    putId(out, "RIFF");
    put32(out, static_cast<uint32_t>(riffSize));
    putId(out, "WAVE");
    putId(out, "fmt ");
    put32(out, formatSize);
    put16(out, floating ? kFormatFloat : kFormatPcm);
    put16(out, static_cast<uint32_t>(audio.channels));
    const auto rate = static_cast<uint32_t>(std::lround(audio.sampleRate));
    put32(out, rate);
    // Byte rate and block align follow from rate, channels and width; 44100 Hz stereo PCM16 gives
    // 176400 and 4.
    put32(out, rate * audio.channels * width);
    put16(out, audio.channels * width);
    put16(out, width * 8);
    if (floating) {
        put16(out, 0);  // no extension
        putId(out, "fact");
        put32(out, 4);
        put32(out, static_cast<uint32_t>(frames));
    }
    putId(out, "data");
    put32(out, static_cast<uint32_t>(dataSize));
    for (float x : audio.samples) {
        if (floating) {
            uint32_t raw;
            std::memcpy(&raw, &x, 4);
            put32(out, raw);
        } else if (format == SampleFormat::pcm16) {
            // Scaling by 32767 maps 1.0 to 32767 and -1.0 to -32767. Going through int32 to uint32
            // keeps two's complement, and put16 stores the low 16 bits.
            put16(out, static_cast<uint32_t>(static_cast<int32_t>(std::lrint(clampUnit(x) * 32767.0))));
        } else {
            // Same scheme for 24 bits: only the low three bytes of the two's-complement value are
            // written.
            const auto s = static_cast<uint32_t>(static_cast<int32_t>(std::lrint(clampUnit(x) * 8388607.0)));
            out.push_back(static_cast<uint8_t>(s));
            out.push_back(static_cast<uint8_t>(s >> 8));
            out.push_back(static_cast<uint8_t>(s >> 16));
        }
    }
    // This pad byte matches the (dataSize & 1) counted in riffSize.
    if (dataSize & 1) out.push_back(0);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw HostError("cannot write '" + path + "': " + std::strerror(errno));
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose is checked too, because buffered data may only fail to reach the file when it is
    // closed.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        throw HostError("cannot write '" + path + "': write error");
    }
}

}  // namespace wav
