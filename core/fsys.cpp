/*
 * Builds and searches a tree of named nodes whose file contents stay in counted byte streams.
 * Mounting parses a pack's listing into a detached directory, then hangs its top-level entries
 * into the tree. Lookups split a path on "/" and ask each node for the next child, and link nodes
 * answer by starting a new lookup from the root. A file node hands out a reference holding a
 * stream, an offset and a size, and reads through it take only the stream's lock. Node and stream
 * counts decide when memory and open files go away.
 */
#include "core/fsys.h"

#include "core/pack_format.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <cstring>

namespace fsys
{
namespace
{
// Links may chain (a link to a link); deeper than this they are taken as a
// loop and resolve to nothing.
constexpr int kMaxLinkDepth = 16;
// Counts the link steps active on the current thread. It is per thread so that lookups running
// side by side do not use up each other's bound. Each raise must be matched by a decrement before
// the method returns, or later lookups on the thread would start part way to the limit.
thread_local int t_linkDepth = 0;

const char16_t kSymlinksPrefix[] = u"/symlinks/";

// The absolute form of a path: relative paths live under "/symlinks/".
CStr AbsolutePath(const CStr& path)
{
    // An empty path has no first character to test, so it falls through and becomes "/symlinks/",
    // which names the "symlinks" directory and not the root. Only a path made of slashes alone has
    // no components.
    if (path.GetLength() > 0 && path.GetAt(0) == u'/')
        return path;
    return CStr(kSymlinksPrefix) + path;
}

// A component GetRealPath will not hand to the OS.
bool IsUnsafeComponent(const CStr& name)
{
    // Only a whole component equal to ".." matches, so a name such as "a..b" passes.
    if (name == u"..")
        return true;
    for (u32 i = 0; i < name.GetLength(); i++)
    {
        const char16_t c = name.GetAt(i);
        if (c == u'\\' || c == 0)
            return true;
    }
    return false;
}

}

// ---------------------------------------------------------------------------
// Streams

void CCountedStream::AddRef()
{
    // Relaxed order is enough here, because a caller raising the count already has a usable
    // pointer and nothing else is published by the raise.
    m_count.fetch_add(1, std::memory_order_relaxed);
}

void CCountedStream::Release()
{
    // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes the other threads' earlier work on the stream visible before
    // the delete.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// The size is measured once, by seeking to the end, and bounds every later Read even if the file
// grows. The position is left at the end, so a sequential reader must Seek first, as MountPack
// does. With a null file or a failed seek the size stays 0 and reads return nothing.
CStdioStream::CStdioStream(FILE* file) : m_file(file)
{
    if (m_file && fseeko(m_file, 0, SEEK_END) == 0)
    {
        const off_t end = ftello(m_file);
        if (end > 0)
            m_size = end > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<u32>(end);
    }
}

CStdioStream::~CStdioStream()
{
    if (m_file)
        std::fclose(m_file);
}

CStdioStream* CStdioStream::Open(const std::string& osPath)
{
    if (osPath.empty())
        return nullptr;
    FILE* f = std::fopen(plat::ResolvePath(osPath).c_str(), "rb");
    return f ? new CStdioStream(f) : nullptr;
}

u32 CStdioStream::Read(void* buffer, u32 count)
{
    // The mutex must be recursive: ReadAt calls Seek and Read while holding it, and Read calls
    // Tell, which locks again.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_file)
        return 0;
    const u32 pos = Tell();
    if (pos >= m_size)
        return 0;
    // The remainder is compared instead of pos + count, which could wrap. With size 100, pos 90
    // and count 4294967290 the sum would wrap to 84 and look valid, while the remainder of 10
    // clamps correctly.
    if (count > m_size - pos)
        count = m_size - pos;
    return static_cast<u32>(std::fread(buffer, 1, count, m_file));
}

u32 CStdioStream::ReadAt(void* buffer, u32 offset, u32 count)
{
    // One lock spans the seek and the read, so another thread using the same stream cannot move
    // the position between them.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!Seek(offset))
        return 0;
    return Read(buffer, count);
}

bool CStdioStream::Seek(u32 offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_file && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

u32 CStdioStream::Tell()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_file)
        return 0;
    const off_t pos = ftello(m_file);
    if (pos < 0)
        return 0;
    // A position too large for 32 bits is reported as the maximum, which is never below m_size, so
    // Read then returns 0.
    return pos > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<u32>(pos);
}

// The bytes are copied, so the caller's buffer may go away afterwards. Capping the size at
// UINT32_MAX keeps the cast in GetSize lossless.
CMemoryStream::CMemoryStream(const void* data, size_t size)
{
    if (size > UINT32_MAX)
        size = UINT32_MAX;
    if (data && size)
        m_bytes.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
}

u32 CMemoryStream::Read(void* buffer, u32 count)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const u32 size = GetSize();
    if (m_pos >= size)
        return 0;
    if (count > size - m_pos)
        count = size - m_pos;
    if (count)
        std::memcpy(buffer, m_bytes.data() + m_pos, count);
    m_pos += count;
    return count;
}

u32 CMemoryStream::ReadAt(void* buffer, u32 offset, u32 count)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!Seek(offset))
        return 0;
    return Read(buffer, count);
}

bool CMemoryStream::Seek(u32 offset)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Offsets past the end are accepted; the next Read finds the position at or beyond the size
    // and returns 0.
    m_pos = offset;
    return true;
}

u32 CMemoryStream::Tell()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pos;
}

// ---------------------------------------------------------------------------
// File references

CFileRef::CFileRef(CStream* stream, u32 offset, u32 size)
    : m_stream(stream), m_offset(offset), m_size(size)
{
    if (m_stream)
        m_stream->AddRef();
}

CFileRef::CFileRef(const CFileRef& other)
    : m_stream(other.m_stream), m_offset(other.m_offset), m_size(other.m_size)
{
    if (m_stream)
        m_stream->AddRef();
}

CFileRef::CFileRef(CFileRef&& other) noexcept
    : m_stream(other.m_stream), m_offset(other.m_offset), m_size(other.m_size)
{
    // The count moves along with the pointer. Clearing the source stops its destructor from
    // releasing a reference it no longer owns.
    other.m_stream = nullptr;
    other.m_offset = 0;
    other.m_size = 0;
}

CFileRef& CFileRef::operator=(const CFileRef& other)
{
    if (this != &other)
    {
        // The copy raises the new stream's count, and the move assignment then releases the old
        // stream and takes over the copy's reference, so counting lives in one place.
        CFileRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CFileRef& CFileRef::operator=(CFileRef&& other) noexcept
{
    // Without this test a self-move would release the stream and then clear the reference that was
    // meant to be kept.
    if (this != &other)
    {
        if (m_stream)
            m_stream->Release();
        m_stream = other.m_stream;
        m_offset = other.m_offset;
        m_size = other.m_size;
        other.m_stream = nullptr;
        other.m_offset = 0;
        other.m_size = 0;
    }
    return *this;
}

CFileRef::~CFileRef()
{
    if (m_stream)
        m_stream->Release();
}

bool CFileRef::ReadAll(CStrA& out) const
{
    out.Clear();
    // A reference made outside a pack's listing is checked against its stream
    // before anything is allocated for it.
    if (!m_stream || m_size > CStrBase::kMaxLength || m_offset > m_stream->GetSize()
        || m_size > m_stream->GetSize() - m_offset)
        return false;
    // A zero-size file with a stream succeeds with an empty result, unlike a reference without a
    // stream, which failed above.
    if (m_size == 0)
        return true;
    char* buffer = out.GetBuffer(m_size);
    const u32 got = m_stream->ReadAt(buffer, m_offset, m_size);
    // The buffer has to be closed with a length on both paths. A short read closes it at 0, so
    // callers never see part of a file as the whole.
    out.ReleaseBuffer(got == m_size ? m_size : 0);
    if (got != m_size)
    {
        out.Clear();
        return false;
    }
    return true;
}

bool CFileRef::ReadHead(CStrA& out, u32 n) const
{
    out.Clear();
    if (!m_stream)
        return false;
    // The request is cut to the file's own size, so the read does not run on into the bytes that
    // follow it in the pack. For a 10-byte file and n = 16, want is 10, and reading those 10
    // counts as success.
    const u32 want = n < m_size ? n : m_size;
    // Handles two cases at once: nothing to read gives true with an empty result, and a length the
    // string cannot hold gives false.
    if (want == 0 || want > CStrBase::kMaxLength)
        return want == 0;
    char* buffer = out.GetBuffer(want);
    const u32 got = m_stream->ReadAt(buffer, m_offset, want);
    out.ReleaseBuffer(got);
    return got == want;
}

// ---------------------------------------------------------------------------
// Nodes

CNodeRef::CNodeRef(CNode* node) : m_node(node)
{
    if (m_node)
        m_node->AddRef();
}

// A new node already has count 1. Going through the pointer constructor would make it 2, and the
// node would never be freed.
CNodeRef CNodeRef::Adopt(CNode* node)
{
    CNodeRef ref;
    ref.m_node = node;
    return ref;
}

CNodeRef::CNodeRef(const CNodeRef& other) : m_node(other.m_node)
{
    if (m_node)
        m_node->AddRef();
}

CNodeRef::CNodeRef(CNodeRef&& other) noexcept : m_node(other.m_node)
{
    other.m_node = nullptr;
}

// The parameter is already a copy or a moved-in reference, so swapping is enough. The old node is
// released when the parameter is destroyed, and self-assignment needs no test.
CNodeRef& CNodeRef::operator=(CNodeRef other) noexcept
{
    std::swap(m_node, other.m_node);
    return *this;
}

CNodeRef::~CNodeRef()
{
    if (m_node)
        m_node->Release();
}

void CNode::Release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) <= 1)
        delete this;
}

CNodeRef CDirectory::Create()
{
    return CNodeRef::Adopt(new CDirectory());
}

u32 CDirectory::GetChildCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<u32>(m_children.size());
}

void CDirectory::ListChildren(std::set<CStr>& names)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_children)
        names.insert(entry.first);
}

CNodeRef CDirectory::FindChild(const CStr& name)
{
    // The returned reference is copied while the mutex is held, so the child's count is raised
    // before another thread can remove it from the map.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_children.find(name);
    return it == m_children.end() ? CNodeRef() : it->second;
}

void CDirectory::SetChild(const CStr& name, const CNodeRef& node)
{
    // Null nodes are refused so that a name present in the map always has a node behind it.
    if (!node)
        return;
    CNodeRef old;   // released after the lock, so a freed subtree never runs under it
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // For a new name this creates an empty slot and old ends up null; for a known name the
        // previous node moves to old and is replaced, not merged.
        CNodeRef& slot = m_children[name];
        old = std::move(slot);
        slot = node;
    }
}

int CDirectory::RemoveChild(const CStr& name)
{
    CNodeRef old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_children.find(name);
        if (it == m_children.end())
            return 0;
        old = std::move(it->second);
        m_children.erase(it);
    }
    return 1;
}

CNodeRef CFileEntry::Create(const CFileRef& ref)
{
    return CNodeRef::Adopt(new CFileEntry(ref));
}

CNodeRef CLink::Create(CFileSystem* fs, const CStr& target)
{
    return CNodeRef::Adopt(new CLink(fs, target));
}

// The target is looked up anew on each call, so a link can be made before its target exists and
// follows later changes there. FindNode also applies the relative path rule, so the target "loc"
// means "/symlinks/loc".
CNodeRef CLink::Resolve()
{
    if (!m_fs || t_linkDepth >= kMaxLinkDepth)
        return {};
    t_linkDepth++;
    CNodeRef node = m_fs->FindNode(m_target);
    t_linkDepth--;
    return node;
}

u32 CLink::GetChildCount()
{
    CNodeRef node = Resolve();
    return node ? node->GetChildCount() : 0;
}

void CLink::ListChildren(std::set<CStr>& names)
{
    if (CNodeRef node = Resolve())
        node->ListChildren(names);
}

CNodeRef CLink::FindChild(const CStr& name)
{
    CNodeRef node = Resolve();
    if (!node)
        return {};
    // The forwarded call may meet further links; they count towards the bound.
    t_linkDepth++;
    CNodeRef child = t_linkDepth <= kMaxLinkDepth ? node->FindChild(name) : CNodeRef();
    t_linkDepth--;
    return child;
}

void CLink::SetChild(const CStr& name, const CNodeRef& child)
{
    // A link whose target is its own path resolves to itself; forwarding would only call this
    // method again, so the child is dropped instead.
    if (CNodeRef node = Resolve(); node && node.Get() != this)
    {
        t_linkDepth++;
        if (t_linkDepth <= kMaxLinkDepth)
            node->SetChild(name, child);
        t_linkDepth--;
    }
}

int CLink::RemoveChild(const CStr& name)
{
    CNodeRef node = Resolve();
    if (!node || node.Get() == this)
        return 0;
    t_linkDepth++;
    const int removed = t_linkDepth <= kMaxLinkDepth ? node->RemoveChild(name) : 0;
    t_linkDepth--;
    return removed;
}

CFileRef CLink::GetFileRef()
{
    CNodeRef node = Resolve();
    if (!node || node.Get() == this)
        return {};
    t_linkDepth++;
    CFileRef ref = t_linkDepth <= kMaxLinkDepth ? node->GetFileRef() : CFileRef();
    t_linkDepth--;
    return ref;
}

// False for an unresolved target, which is how MountPack comes to answer BadMountPoint for a link
// that leads nowhere in the tree.
bool CLink::CanHoldChildren()
{
    CNodeRef node = Resolve();
    if (!node || node.Get() == this)
        return false;
    t_linkDepth++;
    const bool can = t_linkDepth <= kMaxLinkDepth && node->CanHoldChildren();
    t_linkDepth--;
    return can;
}

// ---------------------------------------------------------------------------
// Pack directory

const char* PackResultText(PackResult result)
{
    switch (result)
    {
    case PackResult::Ok: return "ok";
    case PackResult::NoStream: return "pack file not found";
    case PackResult::Truncated: return "pack file is truncated";
    case PackResult::DataPastEnd: return "pack file entry runs past the end of the file";
    case PackResult::TooDeep: return "pack file folders nested too deep";
    case PackResult::BadName: return "pack file holds an invalid entry name";
    case PackResult::BadMountPoint: return "mount point is not a folder";
    case PackResult::BadEntryType: return "pack file holds an entry of unknown type";
    case PackResult::TrailingData: return "pack file has bytes after its listing";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "unknown";
}

PackResult ReadPackName(CStream& stream, CStr& name)
{
    name.Clear();
    u8 length = 0;
    if (stream.Read(&length, 1) != 1)
        return PackResult::Truncated;
    u8 bytes[kPackMaxNameBytes];
    // A length byte of 0 passes this check, since 0 bytes are asked for and 0 returned. Whether an
    // empty name is acceptable is left to DecodePackName.
    if (stream.Read(bytes, length) != length)
        return PackResult::Truncated;
    std::u16string decoded;
    if (!DecodePackName(bytes, length, decoded))
        return PackResult::BadName;
    name.Assign(decoded.data(), static_cast<u32>(decoded.size()));
    return PackResult::Ok;
}

// Each entry is a type byte and a name, followed by a 4-byte size and the data for a file, or by a
// nested list for a folder. Everything is read at the stream's current position, so the caller
// must hold the stream's lock for the whole parse. When a name occurs twice in one list, the later
// entry replaces the earlier one, folders included.
PackResult ParsePackDirectory(CStream& stream, CDirectory& dir, int depth)
{
    for (;;)
    {
        u8 type = 0;
        if (stream.Read(&type, 1) != 1)
            return PackResult::Truncated;
        if (type == kPackEntryEnd)
            return PackResult::Ok;
        // Writers end every list with the end byte; any other type is a
        // damaged pack (random bytes would otherwise mount as an empty one).
        if (type != kPackEntryFile && type != kPackEntryDirectory)
            return PackResult::BadEntryType;

        CStr name;
        PackResult result = ReadPackName(stream, name);
        if (result != PackResult::Ok)
            return result;

        if (type == kPackEntryFile)
        {
            u8 b[4];
            if (stream.Read(b, 4) != 4)
                return PackResult::Truncated;
            // The size is stored low byte first: bytes 10 02 00 00 in hex give 16 + 512 = 528. The
            // casts keep the shift by 24 out of signed arithmetic.
            const u32 size = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8
                             | static_cast<u32>(b[2]) << 16 | static_cast<u32>(b[3]) << 24;
            // The file's data begins right after its size field, so the current position is the
            // offset to record.
            const u32 offset = stream.Tell();
            const u32 total = stream.GetSize();
            // Testing the offset first keeps the subtraction from wrapping. With total 100 and
            // offset 60, a size of 40 passes and 41 is refused. The check also guarantees that
            // offset + size below cannot overflow.
            if (offset > total || size > total - offset)
                return PackResult::DataPastEnd;
            dir.SetChild(name, CFileEntry::Create(CFileRef(&stream, offset, size)));
            // Steps over the data to the next entry's type byte. If the data reaches exactly to
            // the end of the pack, the next type read fails and the result is Truncated, because
            // the end byte is absent.
            if (!stream.Seek(offset + size))
                return PackResult::Truncated;
        }
        else
        {
            // The top list has depth 0, so the deepest list allowed has depth kPackMaxDepth. This
            // also bounds the recursion, and with it the stack a hostile or damaged listing could
            // use.
            if (depth + 1 > kPackMaxDepth)
                return PackResult::TooDeep;
            CNodeRef child = CDirectory::Create();
            dir.SetChild(name, child);
            // The cast holds because CDirectory::Create made this node. The local reference keeps
            // the child alive while its own list is read.
            result = ParsePackDirectory(stream, static_cast<CDirectory&>(*child.Get()), depth + 1);
            if (result != PackResult::Ok)
                return result;
        }
    }
}

// ---------------------------------------------------------------------------
// The tree

CFileSystem::CFileSystem() : m_root(CDirectory::Create())
{
}

CFileSystem::~CFileSystem() = default;

CFileSystem& CFileSystem::Instance()
{
    // Built on the first call; the language guarantees that threads arriving together construct it
    // once.
    static CFileSystem fs;
    return fs;
}

CNodeRef CFileSystem::FindNode(const CStr& path)
{
    // Meeting a link on the way calls FindNode again on the same thread, so this lock has to be
    // re-entrant. Holding it for the whole walk gives one consistent view against other changes
    // made through this class.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const CStr full = AbsolutePath(path);
    CNodeRef node = m_root;
    u32 pos = 0;
    for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty(); name = full.Tokenize(u"/", pos))
    {
        node = node->FindChild(name);
        if (!node)
            return {};
    }
    // A link in the last position is returned as the link node itself; its target is resolved only
    // when one of its methods is called.
    return node;
}

CFileRef CFileSystem::Open(const CStr& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CNodeRef node = FindNode(path);
    return node ? node->GetFileRef() : CFileRef();
}

CStr CFileSystem::GetRealPath(const CStr& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const CStr full = AbsolutePath(path);
    // Nothing of a path that could climb out of a folder reaches the OS.
    {
        u32 pos = 0;
        for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty();
             name = full.Tokenize(u"/", pos))
        {
            if (IsUnsafeComponent(name))
                return {};
        }
    }
    CStr result;
    CNodeRef node = m_root;
    u32 pos = 0;
    for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty(); name = full.Tokenize(u"/", pos))
    {
        result += u"/";
        result += name;
        CNodeRef child = node->FindChild(name);
        if (!child)
        {
            result += full.Mid(pos);
            break;
        }
        // A link overwrites the text gathered so far with its target, while other nodes leave it
        // alone. With "app" linked to "/opt/game", "app/a.txt" first builds "/symlinks/app", which
        // becomes "/opt/game", and then "/a.txt" is added.
        child->GetLinkTarget(result);
        node = child;
    }
    return result;
}

CNodeRef CFileSystem::CreateChildDir(CNode* parent, const CStr& name)
{
    // Whatever has the name is returned, files included. A file as a middle component stops the
    // walk one step later, when it stores no child; as the last one it is returned, so callers
    // that need a directory must check.
    if (CNodeRef existing = parent->FindChild(name))
        return existing;
    parent->SetChild(name, CDirectory::Create());
    // Files and unresolved links store nothing; the new directory then dies
    // with its last reference and the walk stops.
    return parent->FindChild(name);
}

CNodeRef CFileSystem::Walk(const CStr& path, bool createLast)
{
    // Components but the last are found or created as directories; the last
    // is returned as found, or (createLast) created as a directory.
    const CStr full = AbsolutePath(path);
    std::vector<CStr> names;
    u32 pos = 0;
    for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty(); name = full.Tokenize(u"/", pos))
        names.push_back(name);
    CNodeRef node = m_root;
    for (size_t i = 0; i < names.size(); i++)
    {
        // Without createLast the loop stops at the parent: "/a/b/c" creates a and b where missing
        // and returns b. A path without components returns the root. Walk takes no lock itself, so
        // callers must hold the tree lock.
        const bool last = i + 1 == names.size();
        if (last && !createLast)
            break;
        node = CreateChildDir(node.Get(), names[i]);
        if (!node)
            return {};
    }
    return node;
}

void CFileSystem::AddLink(const CStr& path, const CStr& target)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const CStr full = AbsolutePath(path);
    u32 pos = 0;
    CStr lastName;
    for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty(); name = full.Tokenize(u"/", pos))
        lastName = name;
    // A path of slashes alone has no name to store under, and the root itself cannot be replaced.
    if (lastName.IsEmpty())
        return;
    CNodeRef parent = Walk(path, /*createLast=*/false);
    // The target is stored as given, without a check that it exists.
    if (parent)
        parent->SetChild(lastName, CLink::Create(this, target));
}

CNodeRef CFileSystem::MakeDirs(const CStr& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const CStr full = AbsolutePath(path);
    u32 pos = 0;
    CStr lastName;
    for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty(); name = full.Tokenize(u"/", pos))
        lastName = name;
    if (lastName.IsEmpty())
        return {};
    CNodeRef parent = Walk(path, /*createLast=*/false);
    if (!parent)
        return {};
    // An existing node is returned unchanged, whatever its kind.
    if (CNodeRef found = parent->FindChild(lastName))
        return found;
    parent->SetChild(lastName, CFileEntry::Create(CFileRef()));
    // The child is looked up again because a parent that is a file ignores SetChild; the caller
    // then gets null instead of a node that is not in the tree.
    return parent->FindChild(lastName);
}

void CFileSystem::Remove(const CStr& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const CStr full = AbsolutePath(path);
    std::vector<CStr> names;
    u32 pos = 0;
    for (CStr name = full.Tokenize(u"/", pos); name.IsNotEmpty(); name = full.Tokenize(u"/", pos))
        names.push_back(name);
    if (names.empty())
        return;
    CNodeRef node = m_root;
    for (size_t i = 0; i + 1 < names.size(); i++)
    {
        node = node->FindChild(names[i]);
        if (!node)
            return;
    }
    // The removal is asked of the parent, so a link named last is removed itself and its target
    // stays. Unlike Walk, the loop above creates nothing and gives up at the first missing
    // component.
    node->RemoveChild(names.back());
}

CNodeRef CFileSystem::GetOrCreateDir(const CStr& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return Walk(path, /*createLast=*/true);
}

PackResult CFileSystem::MountPack(const CStr& mountPath, CStream* stream)
{
    if (!stream)
        return PackResult::NoStream;
    // This count keeps the stream alive during the parse and makes the closing Release delete it
    // when no entry holds it.
    stream->AddRef();

    // The listing is read into a directory of its own, without the tree lock,
    // and joins the tree only when the whole pack is sound.
    CNodeRef parsed = CDirectory::Create();
    stream->Lock();
    PackResult result = stream->Seek(0) ? PackResult::Ok : PackResult::Truncated;
    if (result == PackResult::Ok)
        result = ParsePackDirectory(*stream, static_cast<CDirectory&>(*parsed.Get()));
    // The top-level list's end byte is the pack's last byte.
    if (result == PackResult::Ok && stream->Tell() != stream->GetSize())
        result = PackResult::TrailingData;
    // The lock is given up before the tree lock is taken, which keeps the lock order, and before
    // Release, which may destroy the mutex along with the stream.
    stream->Unlock();

    if (result == PackResult::Ok)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        CNodeRef mount = GetOrCreateDir(mountPath);
        // The walk can end on a file or an unresolved link, whose SetChild would drop the entries
        // without a sign.
        if (!mount || !mount->CanHoldChildren())
        {
            result = PackResult::BadMountPoint;
        }
        else
        {
            std::set<CStr> names;
            parsed->ListChildren(names);
            // Nodes are shared, not copied: the mount point takes its own reference to each one,
            // and whole subfolders come along with their top node.
            for (const CStr& name : names)
                mount->SetChild(name, parsed->FindChild(name));
        }
    }
    // Dropping the scratch directory first gives up its hold on the entries, and after a failed
    // mount that frees their stream references too.
    parsed = CNodeRef();
    stream->Release();
    return result;
}

PackResult CFileSystem::MountPackFile(const CStr& mountPath, const CStr& osPath)
{
    // A file that cannot be opened gives a null stream, which MountPack reports as NoStream.
    return MountPack(mountPath, CStdioStream::Open(WideToUtf8String(osPath)));
}

PackResult MountPackAtRoot(CStream* stream)
{
    // "/" has no components, so the walk yields the root directory itself as the mount point.
    return CFileSystem::Instance().MountPack(u"/", stream);
}
}
