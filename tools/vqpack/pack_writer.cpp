/*
 * Builds a tree of folders and files in memory and writes it out as one pack. The Add methods
 * split and check a path, then hang the entry on the tree under m_root; Build and Write both walk
 * that tree through Emit and differ only in the sink that takes the bytes. Files found by
 * AddFolder are kept as paths and read only during Emit, so they must still be there when the pack
 * is made. A failing step leaves its message in m_error and returns false up the chain.
 */
#include "tools/vqpack/pack_writer.h"

#include "core/pack_format.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace
{
// File sizes are stored in 32 bits, and Emit holds the whole pack to the same limit.
constexpr uint64_t kMaxPackBytes = UINT32_MAX;

bool PutU8(const std::function<bool(const void*, size_t)>& sink, uint8_t v)
{
    return sink(&v, 1);
}

bool PutU32(const std::function<bool(const void*, size_t)>& sink, uint32_t v)
{
    // Low byte first, whatever the machine's own order: 300 is stored as 2C 01 00 00.
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return sink(b, 4);
}

// The length goes into a single byte, so a name must be at most 255 bytes long.
bool PutName(const std::function<bool(const void*, size_t)>& sink, const std::string& name)
{
    return PutU8(sink, static_cast<uint8_t>(name.size())) && sink(name.data(), name.size());
}
}

bool PackWriter::Fail(const std::string& message)
{
    m_error = message;
    return false;
}

// Empty pieces are dropped, so "a//b/" gives the names "a" and "b", and an empty path gives none,
// which stands for the root folder.
bool PackWriter::SplitPath(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    size_t i = 0;
    while (i <= path.size())
    {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
        {
            std::string name = path.substr(i, j - i);
            std::u16string decoded;
            // The decoded text is not used; decoding serves as the test of whether the name is
            // allowed in a pack.
            if (!fsys::DecodePackName(reinterpret_cast<const uint8_t*>(name.data()), name.size(),
                                      decoded))
                return Fail("name not allowed in a pack: \"" + name + "\" in \"" + path + "\"");
            names.push_back(std::move(name));
        }
        i = j + 1;
    }
    // The last name may be a file; every other one is a nested folder.
    if (names.size() > static_cast<size_t>(fsys::kPackMaxDepth) + 1)
        return Fail("path nested too deep: \"" + path + "\"");
    return true;
}

// Returns the folder reached by the first count names, making those that are missing; a count of 0
// gives the root. The tree owns the folder, and null means that a name on the way is already a
// file.
PackWriter::Folder* PackWriter::FolderAt(const std::vector<std::string>& names, size_t count)
{
    // Check the whole way first, so a refused path adds no folders.
    const Folder* existing = &m_root;
    for (size_t i = 0; i < count && existing; i++)
    {
        if (existing->files.count(names[i]))
        {
            Fail("\"" + names[i] + "\" is a file, not a folder");
            return nullptr;
        }
        auto it = existing->folders.find(names[i]);
        // Below the first missing folder nothing exists that could clash, so the null pointer ends
        // the check early.
        existing = it == existing->folders.end() ? nullptr : it->second.get();
    }
    Folder* folder = &m_root;
    for (size_t i = 0; i < count; i++)
    {
        std::unique_ptr<Folder>& child = folder->folders[names[i]];
        if (!child)
            child = std::make_unique<Folder>();
        folder = child.get();
    }
    return folder;
}

bool PackWriter::AddFileEntry(const std::string& path, File file)
{
    std::vector<std::string> names;
    if (!SplitPath(path, names))
        return false;
    if (names.empty())
        return Fail("file path without a name");
    if (file.bytes.size() > kMaxPackBytes)
        return Fail("file too large for a pack: \"" + path + "\"");
    // The last name is the file itself, so only the names before it are folders: "a/b/c" asks for
    // the folder "a/b".
    Folder* folder = FolderAt(names, names.size() - 1);
    if (!folder)
        return false;
    if (folder->folders.count(names.back()))
        return Fail("\"" + path + "\" is a folder, not a file");
    // Adding the same path again replaces the earlier file.
    folder->files[names.back()] = std::move(file);
    return true;
}

bool PackWriter::AddFile(const std::string& path, const std::string& bytes)
{
    return AddFileEntry(path, File{bytes, {}});
}

bool PackWriter::AddFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return AddFileEntry(path, File{std::string(bytes.begin(), bytes.end()), {}});
}

bool PackWriter::AddDirectory(const std::string& path)
{
    std::vector<std::string> names;
    if (!SplitPath(path, names))
        return false;
    // Stricter by one than SplitPath, because here the last name is a folder too and counts
    // towards the depth.
    if (names.size() > static_cast<size_t>(fsys::kPackMaxDepth))
        return Fail("path nested too deep: \"" + path + "\"");
    return FolderAt(names, names.size()) != nullptr;
}

bool PackWriter::AddFolder(const std::string& osFolder, const std::string& underPath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(osFolder, ec))
        return Fail("not a folder: " + osFolder);
    // Makes the target folder even when the source folder is empty; with an empty underPath this
    // is the root.
    if (!AddDirectory(underPath))
        return false;
    fs::recursive_directory_iterator it(osFolder, ec), end;
    if (ec)
        return Fail("cannot list " + osFolder + ": " + ec.message());
    for (; it != end; it.increment(ec))
    {
        if (ec)
            return Fail("cannot list " + osFolder + ": " + ec.message());
        std::string rel = fs::relative(it->path(), osFolder, ec).generic_string();
        if (ec)
            return Fail("cannot list " + osFolder + ": " + ec.message());
        std::string packPath = underPath.empty() ? rel : underPath + "/" + rel;
        if (it->is_directory(ec))
        {
            if (!AddDirectory(packPath))
                return false;
        }
        else if (it->is_regular_file(ec))
        {
            uint64_t size = it->file_size(ec);
            if (ec || size > kMaxPackBytes)
                return Fail("file too large or unreadable: " + it->path().string());
            // Only the path is stored, so memory does not fill with file contents while the folder
            // is scanned. Entries that are neither folders nor regular files are left out.
            if (!AddFileEntry(packPath, File{{}, it->path().string()}))
                return false;
        }
    }
    return true;
}

// Writes the files of a folder, then its subfolders by recursion, then an end mark. A root that
// holds only an empty folder "a" gives five bytes: the folder mark, the length 1, "a", the end of
// "a" and the end of the root.
bool PackWriter::Emit(const Folder& folder, const Sink& sink, uint64_t& written)
{
    auto counted = [&](const void* p, size_t n) {
        // The total is tested before the bytes are passed on, so the sink never receives data past
        // the limit.
        written += n;
        if (written > kMaxPackBytes)
            return Fail("pack larger than 4 GiB");
        return sink(p, n);
    };
    for (const auto& [name, file] : folder.files)
    {
        const std::string* data = &file.bytes;
        std::string contents;
        if (!file.sourcePath.empty())
        {
            FILE* f = std::fopen(file.sourcePath.c_str(), "rb");
            if (!f)
                return Fail("cannot read " + file.sourcePath);
            char buf[65536];
            size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                contents.append(buf, n);
            const bool bad = std::ferror(f) != 0;
            std::fclose(f);
            if (bad)
                return Fail("cannot read " + file.sourcePath);
            // The size is tested again because the file may have grown since AddFolder looked at
            // it.
            if (contents.size() > kMaxPackBytes)
                return Fail("file too large for a pack: " + file.sourcePath);
            data = &contents;
        }
        if (!PutU8(counted, fsys::kPackEntryFile) || !PutName(counted, name)
            || !PutU32(counted, static_cast<uint32_t>(data->size()))
            || !counted(data->data(), data->size()))
            return false;
    }
    for (const auto& [name, child] : folder.folders)
    {
        if (!PutU8(counted, fsys::kPackEntryDirectory) || !PutName(counted, name)
            || !Emit(*child, sink, written))
            return false;
    }
    return PutU8(counted, fsys::kPackEntryEnd);
}

bool PackWriter::Build(std::vector<uint8_t>& out)
{
    out.clear();
    uint64_t written = 0;
    Sink sink = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
        return true;
    };
    if (!Emit(m_root, sink, written))
    {
        out.clear();
        return false;
    }
    return true;
}

bool PackWriter::Write(const std::string& osPath)
{
    // The temporary file lies beside the target, so the rename stays within one folder and
    // replaces the old pack in one step. The process id keeps two runs from sharing a temporary
    // file.
    const std::string tmp = osPath + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return Fail("cannot create " + tmp);
    uint64_t written = 0;
    bool ioError = false;
    Sink sink = [&](const void* p, size_t n) {
        if (n && std::fwrite(p, 1, n, f) != n)
        {
            ioError = true;
            return false;
        }
        return true;
    };
    bool ok = Emit(m_root, sink, written);
    // The sink sets no message of its own, so a failed write gets one here; other failures of Emit
    // have already set theirs.
    if (ioError)
        ok = Fail("cannot write " + tmp);
    // The data is forced to disk before the rename, so that the final name does not come to stand
    // for unsaved contents. Testing ok first keeps the message of an earlier failure.
    if (std::fflush(f) != 0 || fsync(fileno(f)) != 0)
        ok = ok && Fail("cannot write " + tmp);
    if (std::fclose(f) != 0)
        ok = ok && Fail("cannot write " + tmp);
    if (ok && std::rename(tmp.c_str(), osPath.c_str()) != 0)
        ok = Fail("cannot rename " + tmp + " to " + osPath);
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}
