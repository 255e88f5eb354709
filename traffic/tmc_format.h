// The receiver library's message record and the layout of the location file
// (below), shared by the reader and the map compiler's writer.
//
// The message record of the receiver library: 164 bytes, little-endian, one
// traffic message as the library keeps it under its handle. The driver reads
// the record through the library; the message store reads the fields below
// and no others. The library writes the message's handle at offset 0 for
// diagnostics; every other byte is 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------
// The location file "tmc.dat": for each location table, per location code and
// direction, the road-network links from that location to the next one along
// the road. Little-endian throughout:
//
//   0   32-bit  first header word (the format version, kTmcFileVersion)
//   4   32-bit  index start
//   8   32-bit  data start (the index ends here)
//   12  32-bit  data end (just past the last table's data)
//   index start: 6-byte entries {16-bit table key, 32-bit offset from data start}
//   data start:  the tables' data, one after the other, as items:
//     link item, 5 bytes:    32-bit link id (not 0xFFFFFFFF), side byte (0 forward, else backward)
//     control item, 8 bytes: 0xFFFFFFFF, 32-bit control word: type in bits 24-31,
//                            value in bits 0-15 (types 0-4) or 0-23 (type 5)
//
// Table key = low + high * 64 (the record's key bytes), truncated to 16 bits.

constexpr uint32_t kTmcFileVersion = 1;
constexpr size_t kTmcHeaderSize = 16;
constexpr size_t kTmcIndexEntrySize = 6;
constexpr size_t kTmcLinkItemSize = 5;
constexpr size_t kTmcControlItemSize = 8;
constexpr uint32_t kTmcControlMarker = 0xFFFFFFFF;

enum TmcControlType : uint8_t
{
    kTmcDirection0 = 0, // the location entries that follow are of direction 0
    kTmcDirection1 = 1, // ... of direction 1
    kTmcLocation = 2,   // a location entry begins: value = location code
    kTmcStep = 3,       // step to the next location: value = its code
    kTmcChainEnd = 4,   // end of the chain
    kTmcBackRef = 5,    // reading continues value bytes before the position after this item
};

inline uint16_t TmcTableKey(uint8_t high, uint8_t low)
{
    return static_cast<uint16_t>(low + high * 64);
}

// Writes a location file: tables in the order begun, items as told.
class TmcLocationFileWriter
{
public:
    void BeginTable(uint16_t key) { m_index.push_back({key, static_cast<uint32_t>(m_data.size())}); }
    void Direction(int direction) { Control(direction ? kTmcDirection1 : kTmcDirection0, 0); }
    void Location(uint16_t code) { Control(kTmcLocation, code); }
    void Step(uint16_t code) { Control(kTmcStep, code); }
    void ChainEnd() { Control(kTmcChainEnd, 0); }
    // Continue reading at the table data offset `target` (an earlier item).
    void BackReference(uint32_t target)
    {
        const uint32_t after = static_cast<uint32_t>(m_data.size() + kTmcControlItemSize);
        Control(kTmcBackRef, after - target);
    }
    void Link(uint32_t id, uint8_t side)
    {
        Put32(id);
        m_data.push_back(static_cast<char>(side));
    }
    void Control(uint8_t type, uint32_t value)
    {
        Put32(kTmcControlMarker);
        Put32(static_cast<uint32_t>(type) << 24 | (value & (type == kTmcBackRef ? 0xFFFFFFu : 0xFFFFu)));
    }
    // Offset of the next item from data start (for back-references).
    uint32_t Position() const { return static_cast<uint32_t>(m_data.size()); }

    std::string Finish() const
    {
        std::string out;
        const uint32_t indexStart = kTmcHeaderSize;
        const uint32_t dataStart = static_cast<uint32_t>(indexStart + m_index.size() * kTmcIndexEntrySize);
        const uint32_t dataEnd = static_cast<uint32_t>(dataStart + m_data.size());
        for (uint32_t v : {kTmcFileVersion, indexStart, dataStart, dataEnd})
            Append32(out, v);
        for (const auto& [key, offset] : m_index)
        {
            out.push_back(static_cast<char>(key));
            out.push_back(static_cast<char>(key >> 8));
            Append32(out, offset);
        }
        return out + m_data;
    }

private:
    static void Append32(std::string& out, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<char>(v >> (8 * i)));
    }
    void Put32(uint32_t v) { Append32(m_data, v); }

    std::vector<std::pair<uint16_t, uint32_t>> m_index;
    std::string m_data;
};
