/*
 * Gives read-only access to a regular file by explicit offset. Open resolves the path, checks the
 * descriptor and records the size once; ReadAt then uses pread on that descriptor and changes no
 * member, so it can be const. The descriptor has one owner: a move hands it over and leaves the
 * source closed.
 */
#include "platform/file.h"

#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
RandomAccessFile::~RandomAccessFile()
{
    Close();
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : m_fd(other.m_fd), m_size(other.m_size)
{
    // The moved-from object must forget the descriptor, or its destructor would close the file the
    // new owner is reading.
    other.m_fd = -1;
    other.m_size = 0;
}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept
{
    if (this != &other)
    {
        Close();
        m_fd = other.m_fd;
        m_size = other.m_size;
        other.m_fd = -1;
        other.m_size = 0;
    }
    return *this;
}

bool RandomAccessFile::Open(const std::string& osPath)
{
    Close();
    if (osPath.empty())
        return false;
    const std::string path = ResolvePath(osPath);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return false;
    }
    // Reads jump between chunks; tell the kernel not to read far ahead.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
}

void RandomAccessFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

size_t RandomAccessFile::ReadAt(uint64_t offset, void* buffer, size_t n) const
{
    if (m_fd < 0 || !buffer)
        return 0;
    size_t done = 0;
    while (done < n)
    {
        const uint64_t at = offset + done;
        // The first test catches a 64-bit wrap of offset + done, the second an offset that a
        // signed 64-bit off_t cannot hold.
        if (at < offset || at > static_cast<uint64_t>(INT64_MAX))
            break;
        ssize_t got = ::pread(m_fd, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(at));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}
}
