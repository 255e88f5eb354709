// Whole-file reading and crash-safe file replacement over POSIX calls.
#include "platform/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat
{
namespace
{
// Names the folder whose entries a rename changes: "a/b" gives "a", "/b" gives "/" and a bare name
// gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Flushes a folder's entries, so a rename in it survives a power loss.
void SyncFolder(const std::string& folder)
{
    // Failures are not reported, because the callers' rename has already taken effect by now.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
}

bool ReadWholeFile(const std::string& osPath, std::string& out, size_t maxSize)
{
    out.clear();
    int fd = open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    // fstat examines the opened descriptor, so the checks hold for the very file being read even
    // if the path is renamed meanwhile. A size of exactly maxSize passes.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > maxSize)
    {
        close(fd);
        return false;
    }
    // The size is taken once: bytes appended later are not read, and a file that shrinks ends the
    // loop early and is rejected.
    const size_t size = static_cast<size_t>(st.st_size);
    out.resize(size);
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != size)
    {
        out.clear();
        return false;
    }
    return true;
}

bool WriteFileSynced(const std::string& osPath, const void* data, size_t size)
{
    // A leftover file of that name (or a link planted there) is removed first,
    // and the new one is created exclusively.
    if (!RemoveFile(osPath))
        return false;
    int fd = open(osPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < size)
    {
        // write may take only part of the data, so each pass goes on from done. With size 0 the
        // loop is skipped and an empty file results.
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must be on the disk before a caller renames this file over the real one; otherwise
    // the new name could survive a power loss without its contents.
    if (ok && fsync(fd) != 0)
        ok = false;
    // Runs after a failure too, so the descriptor is not leaked, and an error reported only at
    // closing still counts.
    if (close(fd) != 0)
        ok = false;
    if (!ok)
        unlink(osPath.c_str());
    return ok;
}

bool ReplaceFile(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        return false;
    SyncFolder(FolderOf(to));
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    {
        SyncFolder(FolderOf(to));
        return true;
    }
    // Only these codes lead to the fallback; another, such as EEXIST when the target exists, is
    // final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // The file system has no such rename: a hard link cannot replace either.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    // After link both names refer to the same file. If the old one cannot be removed, the new one
    // is taken back.
    if (unlink(from.c_str()) != 0)
    {
        unlink(to.c_str());
        return false;
    }
    SyncFolder(FolderOf(to));
    return true;
}

bool RemoveFile(const std::string& osPath)
{
    // For a symbolic link, unlink removes the link and leaves its target alone.
    return unlink(osPath.c_str()) == 0 || errno == ENOENT;
}
}
