/*
 * Swaps the packs behind two fixed mount points and sets the links onto them, speaker first,
 * common pack second. The speaker's stream is opened before the old mount is removed, while the
 * common mount is removed first. An early return undoes none of the steps already taken.
 */
#include "speech/voice_packs.h"

#include "core/fsys.h"
#include "core/text_convert.h"

#include <string>

namespace speechnav
{
namespace
{
bool IsPlainName(const CStr& name)
{
    if (name.IsEmpty() || name == u"." || name == u"..")
        return false;
    // Find returns the length when the character is absent: for "a/b" it gives 1, not 3, so the
    // name is refused.
    return name.Find(u'/') == name.GetLength() && name.Find(u'\\') == name.GetLength();
}

// The pack stream of a file in the folder a link names; null when it does
// not open.
fsys::CStdioStream* OpenInFolder(fsys::CFileSystem& fs, const char16_t* link, const CStr& fileName)
{
    if (!IsPlainName(fileName))
        return nullptr;
    const CStr folder = fs.GetRealPath(link);
    // Without this, an unresolved link would turn the name into a path at the root, such as
    // "/uni.fpak".
    if (folder.IsEmpty())
        return nullptr;
    return fsys::CStdioStream::Open(WideToUtf8String(folder + u"/" + fileName));
}
} // namespace

VoiceMountResult MountVoicePackage(const CStr& fileName, fsys::CFileSystem* fs)
{
    fsys::CFileSystem& tree = fs ? *fs : fsys::CFileSystem::Instance();
    fsys::CStdioStream* voice = OpenInFolder(tree, u"voices", fileName);
    if (!voice)
        return VoiceMountResult::VoiceMissing;
    tree.Remove(u"/speechnav");
    if (tree.MountPack(u"/speechnav", voice) != fsys::PackResult::Ok)
        return VoiceMountResult::VoiceDamaged;
    tree.AddLink(u"spx", u"/speechnav/snd");
    tree.AddLink(u"spx_xml", u"/speechnav");

    tree.Remove(u"/speechnavUNI");
    fsys::CStdioStream* common = OpenInFolder(tree, u"voicesUNI", CStr(u"uni.fpak"));
    if (!common || tree.MountPack(u"/speechnavUNI", common) != fsys::PackResult::Ok)
        return VoiceMountResult::CommonMissing;
    tree.AddLink(u"spxUNI", u"/speechnavUNI/snd");
    tree.AddLink(u"spxUNI_xml", u"/speechnavUNI");
    return VoiceMountResult::Mounted;
}
}
