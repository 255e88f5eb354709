// A read-only file for random access: opened once, read at explicit offsets
// with pread, so one open file can serve several readers without a shared
// file position. The object closes the file when it dies.
//
// Here: read-only random-access file (pread at offsets) for the map files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat
{
class RandomAccessFile
{
public:
    RandomAccessFile() = default;
    ~RandomAccessFile();
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;

    // Opens an OS path (UTF-8) for reading, closing any file held before.
    // A missing exact name falls back to a case-insensitive match. False when
    // it cannot be opened or is not a regular file. The size is taken here.
    bool Open(const std::string& osPath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Size in bytes when opened (0 when closed).
    uint64_t Size() const { return m_size; }

    // Reads up to n bytes at the offset; returns how many arrived (fewer at
    // the end of the file, 0 on error or when closed). Safe to call from
    // several threads at once.
    size_t ReadAt(uint64_t offset, void* buffer, size_t n) const;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};
}
