// Bounded little-endian reading and writing of byte buffers. Every file and
// network parser reads outside input through ByteReader: each read checks
// what is left first, so a short or hostile buffer gives a failed read (false)
// and never a read past the end. ByteWriter is its counterpart for the
// program's own writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteReader
{
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0)
    {
    }

    size_t Size() const { return m_size; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos == m_size; }
    // The byte at the read position, for parsers that look before they read.
    const uint8_t* Current() const { return m_data + m_pos; }

    // Moves the read position; false (position unchanged) beyond the end.
    bool Seek(size_t pos)
    {
        if (pos > m_size)
            return false;
        m_pos = pos;
        return true;
    }
    bool Skip(size_t count)
    {
        if (count > Remaining())
            return false;
        m_pos += count;
        return true;
    }

    bool ReadU8(uint8_t& out)
    {
        if (Remaining() < 1)
            return false;
        out = m_data[m_pos++];
        return true;
    }
    bool ReadU16(uint16_t& out) { return ReadLittle(out); }
    bool ReadU32(uint32_t& out) { return ReadLittle(out); }
    bool ReadU64(uint64_t& out) { return ReadLittle(out); }
    bool ReadI8(int8_t& out) { return ReadSigned<uint8_t>(out); }
    bool ReadI16(int16_t& out) { return ReadSigned<uint16_t>(out); }
    bool ReadI32(int32_t& out) { return ReadSigned<uint32_t>(out); }
    bool ReadI64(int64_t& out) { return ReadSigned<uint64_t>(out); }
    bool ReadFloat(float& out)
    {
        uint32_t bits = 0;
        if (!ReadU32(bits))
            return false;
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }

    // Copies count bytes; nothing is copied when fewer remain.
    bool ReadBytes(void* out, size_t count)
    {
        if (count > Remaining())
            return false;
        if (count)
            std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
        return true;
    }
    // Points at count bytes inside the buffer and moves past them.
    bool ReadView(const uint8_t*& out, size_t count)
    {
        if (count > Remaining())
            return false;
        out = m_data + m_pos;
        m_pos += count;
        return true;
    }
    bool ReadString(std::string& out, size_t count)
    {
        const uint8_t* p = nullptr;
        if (!ReadView(p, count))
            return false;
        out.assign(reinterpret_cast<const char*>(p), count);
        return true;
    }

private:
    template <typename T>
    bool ReadLittle(T& out)
    {
        if (Remaining() < sizeof(T))
            return false;
        T v = 0;
        for (size_t i = 0; i < sizeof(T); i++)
            v |= static_cast<T>(static_cast<T>(m_data[m_pos + i]) << (8 * i));
        m_pos += sizeof(T);
        out = v;
        return true;
    }
    template <typename U, typename S>
    bool ReadSigned(S& out)
    {
        U v = 0;
        if (!ReadLittle(v))
            return false;
        out = static_cast<S>(v);
        return true;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};

// Appends little-endian values to a growing byte buffer.
class ByteWriter
{
public:
    void PutU8(uint8_t v) { m_bytes.push_back(v); }
    void PutU16(uint16_t v) { PutLittle(v); }
    void PutU32(uint32_t v) { PutLittle(v); }
    void PutU64(uint64_t v) { PutLittle(v); }
    void PutI32(int32_t v) { PutLittle(static_cast<uint32_t>(v)); }
    void PutI64(int64_t v) { PutLittle(static_cast<uint64_t>(v)); }
    void PutFloat(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        PutU32(bits);
    }
    void PutBytes(const void* data, size_t count)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + count);
    }
    void PutString(const std::string& s) { PutBytes(s.data(), s.size()); }
    // Overwrites a u32 written earlier (a size or offset known only later).
    // False (nothing written) when the four bytes are not all there.
    bool PatchU32(size_t at, uint32_t v)
    {
        if (at > m_bytes.size() || m_bytes.size() - at < 4)
            return false;
        for (size_t i = 0; i < 4; i++)
            m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }

    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    template <typename T>
    void PutLittle(T v)
    {
        for (size_t i = 0; i < sizeof(T); i++)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    std::vector<uint8_t> m_bytes;
};
