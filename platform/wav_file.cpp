/*
 * Builds the header of a PCM WAV file and parses a whole file image back into samples. The Put and
 * Get helpers handle fields byte by byte in little-endian order, whatever the host's order.
 * ParseWav walks the chunks from offset 12, needs the format before the data, and returns at the
 * first data chunk without looking at what follows.
 */
#include "platform/wav_file.h"

#include "platform/safe_file.h"

#include <cstring>

namespace plat
{
namespace
{
void PutU16(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& s, uint32_t v)
{
    PutU16(s, v & 0xFFFF);
    PutU16(s, v >> 16);
}

// Does no bounds check: the caller must have made sure that at + 1 lies inside the string. The
// uint8_t casts keep bytes of 0x80 and above from being sign-extended.
uint32_t GetU16(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}

uint32_t GetU32(const std::string& s, size_t at)
{
    return GetU16(s, at) | GetU16(s, at + 2) << 16;
}

bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

// The largest WAV file the reader takes whole (an hour of 44.1 kHz stereo).
constexpr size_t kMaxWavFile = size_t{1} << 30;
} // namespace

std::string WavHeader(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t dataBytes)
{
    // At this limit the RIFF size below comes to exactly 0xFFFFFFFF; one byte more would wrap it
    // to 0.
    if (dataBytes > kWavMaxDataBytes)
        dataBytes = kWavMaxDataBytes;
    // Bits are rounded up to whole bytes: two channels of 16 bits take 4 bytes a frame, and so do
    // two of 12 bits.
    const uint32_t blockAlign = channels * ((bits + 7) / 8);
    std::string h;
    h.reserve(kWavHeaderSize);
    h += "RIFF";
    // The RIFF size leaves out its own tag and size field: 1000 data bytes give 1036.
    PutU32(h, dataBytes + kWavHeaderSize - 8);
    h += "WAVEfmt ";
    PutU32(h, 16);
    PutU16(h, 1); // PCM
    PutU16(h, channels);
    PutU32(h, rate);
    PutU32(h, rate * blockAlign);
    PutU16(h, blockAlign);
    PutU16(h, bits);
    h += "data";
    PutU32(h, dataBytes);
    return h;
}

bool ParseWav(const std::string& bytes, WavData& out, std::string* error)
{
    out = WavData();
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return Fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    size_t at = 12;
    // The order of the tests matters: the padding step can put at one past the end, after an odd
    // last chunk without its pad byte, and the subtraction would then wrap.
    while (at <= bytes.size() && bytes.size() - at >= 8)
    {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = GetU32(bytes, at + 4);
        const size_t body = at + 8;
        const size_t available = bytes.size() - body;
        if (id == "fmt ")
        {
            // The 16 bytes required here cover the reads below, the last of which ends at body +
            // 15.
            if (size < 16 || size > available)
                return Fail(error, "bad fmt chunk");
            if (GetU16(bytes, body) != 1)
                return Fail(error, "not uncompressed PCM");
            out.channels = GetU16(bytes, body + 2);
            out.rate = GetU32(bytes, body + 4);
            out.bits = GetU16(bytes, body + 14);
            if (out.bits != 16 || out.channels == 0 || out.rate == 0)
                return Fail(error, "not 16-bit PCM");
            haveFormat = true;
        }
        else if (id == "data")
        {
            if (!haveFormat)
                return Fail(error, "data before fmt");
            // A writer that stopped early leaves a size larger than what
            // follows: the samples present are taken.
            const size_t count = (size < available ? size : available) / 2;
            // Counted in whole samples, so an odd byte is dropped: a size of 100 with 7 bytes
            // present gives 3 samples.
            out.samples.resize(count);
            for (size_t i = 0; i < count; i++)
                out.samples[i] = static_cast<int16_t>(GetU16(bytes, body + 2 * i));
            return true;
        }
        // Tested only after the data branch, which accepts a short chunk; any other chunk must fit
        // before it is stepped over.
        if (size > available)
            return Fail(error, "chunk runs past the end");
        // Chunks are padded to an even size.
        at = body + size + (size & 1);
    }
    return Fail(error, haveFormat ? "no data chunk" : "no fmt chunk");
}

bool ReadWavFile(const std::string& osPath, WavData& out, std::string* error)
{
    std::string bytes;
    if (!ReadWholeFile(osPath, bytes, kMaxWavFile))
        return Fail(error, "cannot read the file");
    return ParseWav(bytes, out, error);
}
}
