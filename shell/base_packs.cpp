#include "shell/base_packs.h"

#include "core/app_folder.h"
#include "core/fsys.h"

CStr GetAppLinkTarget()
{
    return GetAppFolder() + u"/app";
}

BasePacksResult MountBasePacks()
{
    fsys::CFileSystem& fs = fsys::CFileSystem::Instance();
    fs.AddLink(u"app", GetAppLinkTarget());
    if (fs.MountPackFile(u"/", fs.GetRealPath(u"app/loc.fpak")) != fsys::PackResult::Ok)
        return BasePacksResult::LocMissing;
    if (fs.MountPackFile(u"/skins_common", fs.GetRealPath(u"app/common.fpak")) != fsys::PackResult::Ok)
        return BasePacksResult::CommonMissing;
    fs.AddLink(u"loc", u"/loc");
    fs.AddLink(u"voices", fs.GetRealPath(u"app/voices"));
    fs.AddLink(u"skins", fs.GetRealPath(u"app/skins"));
    fs.AddLink(u"voicesUNI", fs.GetRealPath(u"app/voicesUNI"));
    return BasePacksResult::Ok;
}

const char* BasePacksFailureText(BasePacksResult result)
{
    switch (result)
    {
    case BasePacksResult::LocMissing:
        return "loc.fpak not found - please reinstall";
    case BasePacksResult::CommonMissing:
        return "common.fpak not found - please reinstall";
    case BasePacksResult::Ok:
        break;
    }
    return "";
}
