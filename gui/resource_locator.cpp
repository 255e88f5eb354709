#include "gui/resource_locator.h"

#include <string>

namespace
{
const char16_t kNormalSuffix[] = u"_n";
// An ".api" image starts with these bytes; its head is enough to make the image.
const char kApiMagic[] = "API";
constexpr u32 kApiMagicLength = 3;
// A head shorter than this is no usable ".api" head.
constexpr u32 kApiHeadLength = 12;
} // namespace

ResourceLocator::ResourceLocator(fsys::CFileSystem* fileSystem)
    : m_fs(fileSystem ? fileSystem : &fsys::CFileSystem::Instance())
{
}

ResourceLocator& ResourceLocator::Instance()
{
    static ResourceLocator locator;
    return locator;
}

bool ResourceLocator::ReadWhole(const CStr& path, CStrA& bytes)
{
    bytes.Clear();
    const fsys::CFileRef file = m_fs->Open(path);
    if (file.IsEmpty() || !file.ReadAll(bytes))
    {
        bytes.Clear();
        return false;
    }
    return bytes.GetLength() > 0;
}

bool ResourceLocator::ReadHead(const CStr& path, CStrA& bytes, u32 count)
{
    bytes.Clear();
    const fsys::CFileRef file = m_fs->Open(path);
    if (file.IsEmpty() || !file.ReadHead(bytes, count))
    {
        bytes.Clear();
        return false;
    }
    return bytes.GetLength() > 0;
}

bool ResourceLocator::LoadDialogFile(const CStr& name, CStrA& bytes)
{
    const CStr key = name + m_suffix;
    auto cached = m_dialogCache.find(key);
    if (cached == m_dialogCache.end())
        cached = m_dialogCache.find(name + kNormalSuffix);
    if (cached != m_dialogCache.end())
    {
        bytes = cached->second;
        return true;
    }
    bytes.Clear();
    if (name.IsEmpty())
        return false;

    // The chosen skin first: its files (the "screen" colours above all)
    // replace the common pack's, which serves everything else.
    static const char16_t* const kFolders[] = {u"/skin/dlg/", u"/skins_common/dlg/", u"/splash/dlg/"};
    for (const char16_t* folder : kFolders)
    {
        const CStr base = CStr(folder) + name;
        if (ReadWhole(base + m_suffix + u".sdf", bytes) || ReadWhole(base + u"_n.sdf", bytes))
        {
            // Cached under the current layout, also when the "_n" file was the one found.
            m_dialogCache[key] = bytes;
            return true;
        }
    }
    bytes.Clear();
    return false;
}

void ResourceLocator::FindImage(const CStr& name, CStrA& bytes, u32 headCount)
{
    auto read = [&](const CStr& path) { return headCount ? ReadHead(path, bytes, headCount) : ReadWhole(path, bytes); };
    bytes.Clear();
    if (name.IsEmpty())
        return;
    if (name[0] == u'$')
    {
        CStr rewritten = name;
        bytes = CSignal::EmitGetBytes(m_onSpecialName, rewritten);
        if (bytes.GetLength() == 0)
            read(rewritten);
        return;
    }
    if (read(u"/skin/img/" + name + u".api") || read(u"/skins_common/img/" + name + u".api"))
        return;
    // A PNG is always read whole: its pixels are made from these bytes at once.
    if (ReadWhole(u"/skin/img/" + name + u".png", bytes))
        return;
    read(u"/splash/img/" + name + u".api");
}

bool ResourceLocator::LoadImageFile(const CStr& name, CStrA& bytes)
{
    FindImage(name, bytes, /*headCount=*/0);
    return bytes.GetLength() > 0;
}

bool ResourceLocator::LoadImageHead(const CStr& name, CStrA& bytes, u32 count)
{
    FindImage(name, bytes, count);
    if (bytes.GetLength() == 0)
        return false;
    if (bytes.GetLength() >= kApiHeadLength &&
        std::char_traits<char>::compare(bytes.GetData(), kApiMagic, kApiMagicLength) == 0)
        return true;
    // Not an ".api" head: the whole file, as LoadImageFile gives it.
    return LoadImageFile(name, bytes);
}

fsys::CFileRef ResourceLocator::OpenSound(const CStr& name)
{
    if (name.IsEmpty())
        return {};
    fsys::CFileRef file = m_fs->Open(u"spx/" + name + u".adpcm");
    if (!file.IsEmpty() && file.GetSize() > 0)
        return file;
    return m_fs->Open(u"spxUNI/" + name + u".adpcm");
}

void ResourceLocator::ForgetCachedFile(const CStr& name)
{
    m_dialogCache.erase(name + m_suffix);
}
