// Mounts arbitrary bytes as a pack and, when they are accepted, walks the
// tree and reads every file back through its reference.
#include "core/fsys.h"

#include <cstddef>
#include <cstdint>

namespace
{
void ReadTree(fsys::CNode& dir, int depth)
{
    if (depth > fsys::kPackMaxDepth + 1)
        __builtin_trap();       // the parser let a deeper tree through
    std::set<CStr> names;
    dir.ListChildren(names);
    for (const CStr& name : names)
    {
        fsys::CNodeRef child = dir.FindChild(name);
        if (!child)
            __builtin_trap();
        if (child->GetKind() == fsys::NodeKind::Directory)
        {
            ReadTree(*child.Get(), depth + 1);
            continue;
        }
        fsys::CFileRef ref = child->GetFileRef();
        CStrA bytes;
        if (!ref.ReadAll(bytes) || bytes.GetLength() != ref.GetSize())
            __builtin_trap();   // every accepted entry lies inside the pack
        ref.ReadHead(bytes, 3);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fsys::CFileSystem fs;
    if (fs.MountPack(u"/mnt", new fsys::CMemoryStream(data, size)) == fsys::PackResult::Ok)
    {
        if (fsys::CNodeRef root = fs.FindNode(u"/mnt"))
            ReadTree(*root.Get(), 0);
    }
    return 0;
}
