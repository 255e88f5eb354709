// A file written in blocks: bytes are gathered in a buffer and handed to the
// kernel once the buffer holds a threshold's worth. The track recorder sets
// the threshold to one point, so a killed program loses at most the point
// being written; its Sync puts what was written on the storage.
//
// The file is one descriptor, opened for appending (O_APPEND) or created
// empty. A write that fails is logged; the file is cut back to its last whole
// write and the bytes are dropped, so the buffer never grows beyond one
// threshold and the file never holds a partial block. A writer whose file
// could not be opened tries again at the next flush. Main thread.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <string>
#include <vector>

class CBinaryFileWriter
{
public:
    static constexpr u32 kDefaultThreshold = 4096;
    // Longest time between two syncs while the file is written.
    static constexpr u32 kSyncIntervalMs = 60000;

    // Opens the path (UTF-8) for appending when append is set, else creates
    // it empty (replacing a file of that name).
    CBinaryFileWriter(const std::string& path, bool append);
    // Flushes, syncs and closes.
    ~CBinaryFileWriter();
    CBinaryFileWriter(const CBinaryFileWriter&) = delete;
    CBinaryFileWriter& operator=(const CBinaryFileWriter&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetPath() const { return m_path; }
    void SetThreshold(u32 bytes) { m_threshold = bytes; }
    u32 GetThreshold() const { return m_threshold; }
    u32 GetBufferedCount() const { return static_cast<u32>(m_buffer.size()); }

    // Appends the bytes to the buffer (nothing for none) and flushes once the
    // buffer holds the threshold's worth.
    void Write(const CStrA& bytes);
    void Write(const u8* bytes, u32 size);
    // Hands the buffer to the kernel; false when the bytes could not be
    // written (they are dropped). Once a minute the data is also synced.
    bool Flush();
    // Flushes and puts the file's data on the storage (fdatasync).
    bool Sync();

private:
    bool Reopen();

    std::string m_path;
    int m_fd = -1;
    bool m_append = false;
    std::vector<u8> m_buffer;
    u32 m_threshold = kDefaultThreshold;
    // The file's length after the last whole write.
    i64 m_goodLength = 0;
    u32 m_lastSyncMs = 0;
};
