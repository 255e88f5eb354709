// The virtual file system: one process-wide tree of named files, built at run
// time from pack files (".fpak", mounted at a point of the tree; contents stay
// in the pack and are read on demand) and links (a short name for an OS folder
// or for another place in the tree). Every skin, text, font, style and sound
// file is opened through it; files in plain folders get their OS path from
// GetRealPath.
//
// Paths use "/" only; runs of "/" count as one. A path that does not begin
// with "/" lives under "/symlinks/". Names match exactly: case matters, "\"
// is an ordinary character, "." and ".." mean nothing special in the tree.
//
// Nodes and streams are reference counted (atomically), and lookups hand out
// counted references, so a node another thread is using stays alive after it
// leaves the tree. One re-entrant lock guards the tree; each stream has its
// own lock. The tree lock is never taken while a stream lock is held.
//
// Packs are read through a CStream: CStdioStream over an OS file, CMemoryStream
// over bytes. Start-up code links the folders (AddLink: "app" to the program
// folder, "loc" to "/loc", ...). fsys::CFileSystem::Instance() gives FindNode,
// Open (a CFileRef: ReadAll, ReadHead; it keeps its pack open), GetRealPath
// (the OS path behind a linked folder; empty for "..", "\" or NUL components),
// AddLink, MakeDirs, Remove, GetOrCreateDir, and MountPack / MountPackFile /
// MountPackAtRoot, which return a PackResult (ParsePackDirectory reads the
// entry list). A pack is checked whole before it joins the tree, and a bad one
// changes nothing: truncation, an entry type other than file, folder or end,
// bytes after the top list's end byte, sizes past the end, nesting deeper than
// kPackMaxDepth, and names that are "." or "..", hold "/", "\" or NUL, or are
// not UTF-8 are refused. Besides the tree lock each directory has a mutex;
// files may be read from any thread.
#pragma once

#include "core/pack_format.h"
#include "core/str.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fsys
{
class CFileSystem;
class CNode;

// The byte source behind file entries: a counted, lockable stream. A new
// stream starts with count 0; whoever takes it raises the count, and the
// release that brings it back to 0 deletes it.
class CStream
{
public:
    virtual ~CStream() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual u32 GetSize() = 0;
    // Reads at the current position; returns the bytes read.
    virtual u32 Read(void* buffer, u32 count) = 0;
    // Seeks and reads under the stream's lock; never reads past GetSize().
    virtual u32 ReadAt(void* buffer, u32 offset, u32 count) = 0;
    virtual bool Seek(u32 offset) = 0;
    virtual u32 Tell() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Count and lock shared by the stream implementations.
class CCountedStream : public CStream
{
public:
    void AddRef() override;
    void Release() override;
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }

protected:
    std::recursive_mutex m_lock;

private:
    std::atomic<i32> m_count{0};
};

// A stream over a C file opened "rb"; the file is closed with the stream.
// Files beyond 4 GiB are seen as their first 4 GiB - 1 bytes (pack offsets
// are 32-bit).
class CStdioStream : public CCountedStream
{
public:
    explicit CStdioStream(FILE* file);
    ~CStdioStream() override;
    // Opens an OS path (UTF-8, with the case-insensitive fallback of the
    // platform layer); null when it cannot be opened.
    static CStdioStream* Open(const std::string& osPath);

    u32 GetSize() override { return m_size; }
    u32 Read(void* buffer, u32 count) override;
    u32 ReadAt(void* buffer, u32 offset, u32 count) override;
    bool Seek(u32 offset) override;
    u32 Tell() override;

private:
    FILE* m_file;
    u32 m_size = 0;
};

// A stream over bytes held in memory (tests, fuzzing, packs built in memory).
class CMemoryStream : public CCountedStream
{
public:
    CMemoryStream(const void* data, size_t size);

    u32 GetSize() override { return static_cast<u32>(m_bytes.size()); }
    u32 Read(void* buffer, u32 count) override;
    u32 ReadAt(void* buffer, u32 offset, u32 count) override;
    bool Seek(u32 offset) override;
    u32 Tell() override;

private:
    std::vector<u8> m_bytes;
    u32 m_pos = 0;
};

// An opened virtual file: a counted stream, the offset of the file's first
// byte in it and its size. Copies share the stream; a reference keeps its pack
// open after the entry has left the tree.
class CFileRef
{
public:
    CFileRef() = default;
    CFileRef(CStream* stream, u32 offset, u32 size);
    CFileRef(const CFileRef& other);
    CFileRef(CFileRef&& other) noexcept;
    CFileRef& operator=(const CFileRef& other);
    CFileRef& operator=(CFileRef&& other) noexcept;
    ~CFileRef();

    bool IsEmpty() const { return m_stream == nullptr; }
    CStream* GetStream() const { return m_stream; }
    u32 GetOffset() const { return m_offset; }
    u32 GetSize() const { return m_size; }

    // The whole file. False, with an empty result, for an empty reference or
    // when fewer than size bytes could be read.
    bool ReadAll(CStrA& out) const;
    // At most n bytes from the file's start; the result holds the bytes
    // actually read. False for an empty reference or a short read.
    bool ReadHead(CStrA& out, u32 n) const;

private:
    CStream* m_stream = nullptr;
    u32 m_offset = 0;
    u32 m_size = 0;
};

// A counted reference to a node.
class CNodeRef
{
public:
    CNodeRef() = default;
    // Takes a new reference (raises the count).
    explicit CNodeRef(CNode* node);
    // Takes over the creator's reference of a new node.
    static CNodeRef Adopt(CNode* node);
    CNodeRef(const CNodeRef& other);
    CNodeRef(CNodeRef&& other) noexcept;
    CNodeRef& operator=(CNodeRef other) noexcept;
    ~CNodeRef();

    CNode* Get() const { return m_node; }
    CNode* operator->() const { return m_node; }
    explicit operator bool() const { return m_node != nullptr; }

private:
    CNode* m_node = nullptr;
};

enum class NodeKind
{
    Directory,
    File,
    Link,
};

// A node of the tree. Created with count 1 (the creator's reference); a
// directory holds one reference to each child; deleted when the count drops
// below 1.
class CNode
{
public:
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    virtual NodeKind GetKind() const = 0;
    virtual u32 GetChildCount() { return 0; }
    virtual void ListChildren(std::set<CStr>& names) { (void)names; }
    virtual CNodeRef FindChild(const CStr& name) { (void)name; return {}; }
    virtual void SetChild(const CStr& name, const CNodeRef& node) { (void)name; (void)node; }
    // 1 when a child of that name was removed, 0 when there was none.
    virtual int RemoveChild(const CStr& name) { (void)name; return 0; }
    virtual void GetLinkTarget(CStr& target) { (void)target; }
    virtual CFileRef GetFileRef() { return {}; }
    // Whether SetChild stores anything: a directory, or a link to one.
    virtual bool CanHoldChildren() { return false; }

protected:
    CNode() = default;
    virtual ~CNode() = default;

private:
    std::atomic<i32> m_count{1};
};

// A node with children, ordered by CStr::Compare.
class CDirectory : public CNode
{
public:
    static CNodeRef Create();

    NodeKind GetKind() const override { return NodeKind::Directory; }
    u32 GetChildCount() override;
    void ListChildren(std::set<CStr>& names) override;
    CNodeRef FindChild(const CStr& name) override;
    void SetChild(const CStr& name, const CNodeRef& node) override;
    int RemoveChild(const CStr& name) override;
    bool CanHoldChildren() override { return true; }

private:
    CDirectory() = default;
    ~CDirectory() override = default;

    std::mutex m_mutex;
    std::map<CStr, CNodeRef> m_children;
};

// A file of a mounted pack: its reference into the pack's stream.
class CFileEntry : public CNode
{
public:
    static CNodeRef Create(const CFileRef& ref);

    NodeKind GetKind() const override { return NodeKind::File; }
    CFileRef GetFileRef() override { return m_ref; }

private:
    explicit CFileEntry(const CFileRef& ref) : m_ref(ref) {}
    ~CFileEntry() override = default;

    const CFileRef m_ref;
};

// A name for another place: a path of the tree, or an OS folder (which only
// GetRealPath uses). Every operation but GetLinkTarget is forwarded to the
// node the target names; an unresolved target acts as an empty directory.
// A link refers to the file system that made it, which must outlive it.
class CLink : public CNode
{
public:
    static CNodeRef Create(CFileSystem* fs, const CStr& target);

    NodeKind GetKind() const override { return NodeKind::Link; }
    u32 GetChildCount() override;
    void ListChildren(std::set<CStr>& names) override;
    CNodeRef FindChild(const CStr& name) override;
    void SetChild(const CStr& name, const CNodeRef& node) override;
    int RemoveChild(const CStr& name) override;
    void GetLinkTarget(CStr& target) override { target = m_target; }
    CFileRef GetFileRef() override;
    bool CanHoldChildren() override;

private:
    CLink(CFileSystem* fs, const CStr& target) : m_fs(fs), m_target(target) {}
    ~CLink() override = default;
    // The target node; null when it does not resolve or links chain deeper
    // than a sane bound (a link that leads back to itself).
    CNodeRef Resolve();

    CFileSystem* m_fs;
    const CStr m_target;
};

// What mounting a pack came to. A pack is mounted whole or not at all.
enum class PackResult
{
    Ok,
    NoStream,           // the pack file could not be opened
    Truncated,          // the pack ends inside an entry or before an end byte
    DataPastEnd,        // a file's size runs past the end of the pack
    TooDeep,            // folders nested deeper than kPackMaxDepth
    BadName,            // an entry name the tree cannot hold (see DecodePackName)
    BadMountPoint,      // the mount path names a file or leads through one
    BadEntryType,       // a type byte other than an entry or the end byte
    TrailingData,       // bytes follow the end byte of the top-level list
};
const char* PackResultText(PackResult result);

// The tree. The program uses the one Instance(); tests may build their own.
class CFileSystem
{
public:
    CFileSystem();
    ~CFileSystem();
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    static CFileSystem& Instance();

    // The node a path names (the root for a path without components), or null.
    CNodeRef FindNode(const CStr& path);
    // The file a path names; empty when it does not resolve or is a directory.
    CFileRef Open(const CStr& path);
    // The OS path a virtual path stands for: after the last link met on the
    // way, the link's target followed by the rest of the path; without a link,
    // the path's absolute virtual form. Empty for a path holding a ".."
    // component, or a component with "\" or U+0000, so no path can step out of
    // a linked folder.
    CStr GetRealPath(const CStr& path);
    // Stores a link at the path (replacing any node of that name), creating
    // missing directories.
    void AddLink(const CStr& path, const CStr& target);
    // The node at the path, created as an empty file entry (with missing
    // directories) when absent; null for a path without components or one
    // that leads through a file.
    CNodeRef MakeDirs(const CStr& path);
    // Removes the node the last component names from its parent.
    void Remove(const CStr& path);
    // The directory at the path, created with its missing parents; null when
    // the way leads through a file.
    CNodeRef GetOrCreateDir(const CStr& path);
    // Reads the pack's listing and adds its top-level entries to the directory
    // at the mount path (created when missing), replacing nodes of the same
    // names. Takes over a stream nobody holds yet (count 0): it lives as long
    // as entries and references point into it, and is deleted here when
    // nothing does. A malformed pack changes nothing.
    PackResult MountPack(const CStr& mountPath, CStream* stream);
    // MountPack of the pack file at an OS path.
    PackResult MountPackFile(const CStr& mountPath, const CStr& osPath);

private:
    CNodeRef Walk(const CStr& path, bool create);
    CNodeRef CreateChildDir(CNode* parent, const CStr& name);

    std::recursive_mutex m_lock;
    CNodeRef m_root;
};

// MountPack at "/" of the process-wide tree.
PackResult MountPackAtRoot(CStream* stream);

// Reads one entry list from the stream's current position into the directory,
// with nested lists for folders. depth is the nesting of the list (0 for a
// pack's top list). Stops at the first fault; entries read before it stay in
// the directory, so callers parse into a fresh one.
PackResult ParsePackDirectory(CStream& stream, CDirectory& dir, int depth = 0);
// Reads a length byte and that many name bytes and decodes them.
PackResult ReadPackName(CStream& stream, CStr& name);
}
