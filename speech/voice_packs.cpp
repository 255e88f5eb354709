#include "speech/voice_packs.h"

#include "core/fsys.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <algorithm>
#include <string>
#include <vector>

namespace speechnav
{
namespace
{
bool IsPlainName(const CStr& name)
{
    if (name.IsEmpty() || name == u"." || name == u"..")
        return false;
    return name.Find(u'/') == name.GetLength() && name.Find(u'\\') == name.GetLength();
}

// The pack stream of a file in the folder a link names; null when it does
// not open.
fsys::CStdioStream* OpenInFolder(fsys::CFileSystem& fs, const char16_t* link, const CStr& fileName)
{
    if (!IsPlainName(fileName))
        return nullptr;
    const CStr folder = fs.GetRealPath(link);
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

CStr FindVoicePackage(const CStr& code, fsys::CFileSystem* fs)
{
    fsys::CFileSystem& tree = fs ? *fs : fsys::CFileSystem::Instance();
    const CStr folder = tree.GetRealPath(u"voices");
    if (folder.IsEmpty())
        return CStr();
    std::vector<std::string> names;
    for (const std::string& name : plat::ListDirectory(WideToUtf8String(folder)))
    {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".fpak") == 0)
            names.push_back(name);
    }
    if (names.empty())
        return CStr();
    std::sort(names.begin(), names.end());
    const std::string wanted = WideToUtf8String(code);
    for (const std::string& name : names)
    {
        if (name.substr(0, name.find('_')) == wanted)
            return Utf8ToWide(name.c_str(), name.size());
    }
    return Utf8ToWide(names.front().c_str(), names.front().size());
}
}
