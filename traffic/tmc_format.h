// The message record of the receiver library: 164 bytes, little-endian, one
// traffic message as the library keeps it under its handle. The driver reads
// the record through the library; the message store reads the fields below
// and no others. The library writes the message's handle at offset 0 for
// diagnostics; every other byte is 0.
#pragma once

#include <cstdint>
#include <cstring>

constexpr size_t kTmcRecordSize = 164;

// Field offsets.
constexpr size_t kTmcRecHandle = 0;          // 32-bit: the library's handle (diagnostics only)
constexpr size_t kTmcRecBothDirections = 16; // 32-bit: 1 = the event affects both directions
constexpr size_t kTmcRecLocation = 116;      // 16-bit: location code of the primary location
constexpr size_t kTmcRecEvent = 118;         // 16-bit: event code, 0..2047
constexpr size_t kTmcRecDirection = 152;     // 8-bit: direction, 0 or 1
constexpr size_t kTmcRecKeyHigh = 154;       // 8-bit: location table key, high part (country code)
constexpr size_t kTmcRecExtent = 155;        // 8-bit: further locations the event covers
constexpr size_t kTmcRecClosure = 157;       // 8-bit: non-zero when the road is closed
constexpr size_t kTmcRecKeyLow = 158;        // 8-bit: location table key, low part (table number)

struct TmcMessageRecord
{
    uint8_t bytes[kTmcRecordSize] = {};

    void Clear() { std::memset(bytes, 0, sizeof bytes); }

    uint8_t U8(size_t at) const { return bytes[at]; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    uint32_t U32(size_t at) const
    {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8
               | static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
    void SetU8(size_t at, uint8_t v) { bytes[at] = v; }
    void SetU16(size_t at, uint16_t v)
    {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void SetU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    bool BothDirections() const { return U32(kTmcRecBothDirections) == 1; }
    uint16_t Location() const { return U16(kTmcRecLocation); }
    uint16_t Event() const { return U16(kTmcRecEvent); }
    uint8_t Direction() const { return U8(kTmcRecDirection); }
    uint8_t KeyHigh() const { return U8(kTmcRecKeyHigh); }
    uint8_t Extent() const { return U8(kTmcRecExtent); }
    bool Closure() const { return U8(kTmcRecClosure) != 0; }
    uint8_t KeyLow() const { return U8(kTmcRecKeyLow); }
};
static_assert(sizeof(TmcMessageRecord) == kTmcRecordSize);
