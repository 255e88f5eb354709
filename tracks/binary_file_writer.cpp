/*
 * Gathers bytes in memory and writes them to one file descriptor in blocks. Write fills the buffer
 * and calls Flush at the threshold; Flush empties the buffer whether or not the kernel took the
 * bytes, and calls Sync once the sync interval has passed. Sync flushes first and then forces the
 * data to storage, and the destructor goes through it as well. Write returns nothing, so a flush
 * that fails inside it shows only in the log.
 */
#include "tracks/binary_file_writer.h"

#include "core/log.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CBinaryFileWriter::CBinaryFileWriter(const std::string& path, bool append) : m_path(path), m_append(append)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (m_fd < 0)
    {
        LogPrintf("track writer: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    struct stat st{};
    if (::fstat(m_fd, &st) == 0)
        m_goodLength = st.st_size;
    m_lastSyncMs = plat::TickMs();
}

CBinaryFileWriter::~CBinaryFileWriter()
{
    Sync();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CBinaryFileWriter::Reopen()
{
    // After the first open the file is only ever appended to.
    m_append = true;
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0644);
    if (m_fd < 0)
        return false;
    struct stat st{};
    if (::fstat(m_fd, &st) == 0)
        m_goodLength = st.st_size;
    return true;
}

void CBinaryFileWriter::Write(const CStrA& bytes)
{
    Write(reinterpret_cast<const u8*>(bytes.GetData()), bytes.GetLength());
}

void CBinaryFileWriter::Write(const u8* bytes, u32 size)
{
    if (size == 0)
        return;
    // A block can exceed the threshold: with 4,096 set, 4,000 buffered bytes plus 500 new ones go
    // out as one block of 4,500.
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    if (m_buffer.size() >= m_threshold)
        Flush();
}

bool CBinaryFileWriter::Flush()
{
    const u32 count = static_cast<u32>(m_buffer.size());
    if (count == 0)
        return true;
    if (m_fd < 0 && !Reopen())
    {
        LogPrintf("track writer: %s is not open, %u bytes dropped\n", m_path.c_str(), count);
        m_buffer.clear();
        return false;
    }
    const u8* data = m_buffer.data();
    u32 done = 0;
    // The kernel may take only part of a block: if it takes 25 of 40 bytes, the next round offers
    // the last 15. EINTR means nothing was taken, so the same call is repeated.
    while (done < count)
    {
        const ssize_t n = ::write(m_fd, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            LogPrintf("track writer: writing %s failed: %s, %u bytes dropped\n", m_path.c_str(),
                      n < 0 ? std::strerror(errno) : "nothing written", count);
            // No part of the block stays behind: a later block starts where
            // the last whole one ended.
            if (done > 0 && ::ftruncate(m_fd, m_goodLength) != 0)
                LogPrintf("track writer: cannot cut %s back\n", m_path.c_str());
            m_buffer.clear();
            return false;
        }
        done += static_cast<u32>(n);
    }
    // Counts whole blocks only. The buffer has to be empty before Sync, which calls Flush again;
    // that inner call then returns at once.
    m_goodLength += count;
    m_buffer.clear();
    if (plat::TickMs() - m_lastSyncMs >= kSyncIntervalMs)
        Sync();
    return true;
}

bool CBinaryFileWriter::Sync()
{
    bool ok = Flush();
    // Tested after the flush, because the flush may have reopened the file.
    if (m_fd < 0)
        return false;
    m_lastSyncMs = plat::TickMs();
    if (::fdatasync(m_fd) != 0)
    {
        LogPrintf("track writer: syncing %s failed: %s\n", m_path.c_str(), std::strerror(errno));
        ok = false;
    }
    return ok;
}
