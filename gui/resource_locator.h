// Finding skin files in the virtual file system.
//
// Skin dialog files are looked up by skin name and the screen-layout suffix
// ("_n", "_l", "_w", ...): first in the current skin ("/skin"), then in the
// common skin ("/skins_common"), then in the splash pack ("/splash"); in each
// folder the layout's own file comes before the normal layout's ("_n"). Their
// contents are cached per layout, so reopening a dialog reads no file.
//
// Skin images are looked up by name, without suffix: ".api" files in the
// current skin, the common skin and the splash pack, and PNG files in the
// current skin. Names beginning with "$" are first offered to the
// special-name signal (the application serves favourites icons and
// numbered names through it).
//
// Sounds ("spx/" + name + ".adpcm", else "spxUNI/...") are served through a
// second interface that the sound player holds.
//
// Main thread, except OpenSound, which touches neither the cache nor the
// suffix and may run wherever the file system may open files.
#pragma once

#include "core/fsys.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/skin_files.h"

#include <map>

// What the sound player asks for.
class ISoundFileSource
{
public:
    virtual ~ISoundFileSource() = default;
    // The sound file of a name (IMA ADPCM), or an empty reference.
    virtual fsys::CFileRef OpenSound(const CStr& name) = 0;
};

class ResourceLocator : public SkinFiles, public ISoundFileSource
{
public:
    // Lookups go to the given tree; the process-wide one by default.
    explicit ResourceLocator(fsys::CFileSystem* fileSystem = nullptr);
    ~ResourceLocator() override = default;
    ResourceLocator(const ResourceLocator&) = delete;
    ResourceLocator& operator=(const ResourceLocator&) = delete;

    // The process-wide locator, over the process-wide tree.
    static ResourceLocator& Instance();

    bool LoadImageFile(const CStr& name, CStrA& bytes) override;
    bool LoadImageHead(const CStr& name, CStrA& bytes, u32 count) override;
    bool LoadDialogFile(const CStr& name, CStrA& bytes) override;
    fsys::CFileRef OpenSound(const CStr& name) override;

    // Drops the cached dialog file of a name in the current layout.
    void ForgetCachedFile(const CStr& name);
    // Drops every cached dialog file.
    void ClearCache() { m_dialogCache.clear(); }
    size_t CachedFileCount() const { return m_dialogCache.size(); }

    // The screen-layout suffix, set by the screen set-up after it empties
    // the cache.
    void SetLayoutSuffix(const CStr& suffix) { m_suffix = suffix; }
    const CStr& GetLayoutSuffix() const { return m_suffix; }

    // Callables asked for image names that begin with "$"; one may rewrite
    // the name (the rewritten name is then opened) or return the bytes.
    CSignalPtr<CStrA(CStr&)> m_onSpecialName;

private:
    // Reads a virtual file whole; false (and empty bytes) when it is missing
    // or empty.
    bool ReadWhole(const CStr& path, CStrA& bytes);
    // Reads at most count bytes of a virtual file; false when missing or empty.
    bool ReadHead(const CStr& path, CStrA& bytes, u32 count);
    // The image search of LoadImageFile and LoadImageHead; headCount 0 reads
    // every file whole.
    void FindImage(const CStr& name, CStrA& bytes, u32 headCount);

    fsys::CFileSystem* m_fs;
    CStr m_suffix;
    std::map<CStr, CStrA> m_dialogCache; // skin name + suffix -> file bytes
};
