// A self-contained WAV codec: reads PCM 8/16/24/32-bit and IEEE float 32/64
// (plain or extensible format headers), writes IEEE float 32-bit or PCM
// 16/24-bit. Enough for the host where libsndfile is not available.
#pragma once

#include <string>

#include "audio_file.h"

namespace wav {

enum class SampleFormat { float32, pcm16, pcm24 };

Audio read(const std::string& path);
void write(const std::string& path, const Audio& audio, SampleFormat format = SampleFormat::float32);

}  // namespace wav
