// RIFF WAVE files of 16-bit PCM: the 44-byte header the WAV sink writes and
// keeps up to date, and a bounded reader of such files (the kit's voice
// builder takes espeak-ng's output through sox; tests read what the sink
// wrote). Only the "fmt " and "data" chunks are looked at; other chunks are
// stepped over. Every size and offset in the file is checked before use.
//
// Here: 16-bit PCM WAV header and a bounded reader (ParseWav, ReadWavFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat
{
constexpr uint32_t kWavHeaderSize = 44;
// The largest data chunk a header can describe (its RIFF size must fit too).
constexpr uint32_t kWavMaxDataBytes = 0xFFFFFFFFu - (kWavHeaderSize - 8);

// The header of a PCM file with dataBytes bytes of samples.
std::string WavHeader(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t dataBytes);

struct WavData
{
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    std::vector<int16_t> samples; // interleaved, 16-bit PCM only
};

// Parses a whole file image. False (with a reason) for anything but
// uncompressed 16-bit PCM, a missing chunk, or a chunk running past the end;
// a data chunk cut short by the file's end (a file still being written, or
// one whose writer stopped) gives the whole samples present.
bool ParseWav(const std::string& bytes, WavData& out, std::string* error = nullptr);
// ParseWav of a file.
bool ReadWavFile(const std::string& osPath, WavData& out, std::string* error = nullptr);
}
