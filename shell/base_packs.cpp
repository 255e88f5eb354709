/*
 * Mounts the program's pack files into the process-wide virtual file system and turns each outcome
 * into a result that names both the pack and the kind of failure. The mount functions share one
 * helper, to which each passes its own pair of failure codes. MountBasePacks has to run first,
 * because it adds the link "app" that the other pack paths start with. No state is kept here:
 * mounts and links live in the file system object.
 */
#include "shell/base_packs.h"

#include "core/app_folder.h"
#include "core/fsys.h"

CStr GetAppLinkTarget()
{
    return GetAppFolder() + u"/app";
}

namespace
{
// A pack that cannot be opened is missing; one that opens and does not mount
// is damaged.
BasePacksResult MountOne(const char16_t* mountPath, const CStr& file, BasePacksResult missing,
                         BasePacksResult damaged)
{
    fsys::CFileSystem& fs = fsys::CFileSystem::Instance();
    switch (fs.MountPackFile(mountPath, fs.GetRealPath(file)))
    {
    case fsys::PackResult::Ok:
        return BasePacksResult::Ok;
    case fsys::PackResult::NoStream:
        return missing;
    // Every outcome other than Ok and NoStream lands here, so a further PackResult value would be
    // reported as damage.
    default:
        return damaged;
    }
}
}

BasePacksResult MountBasePacks()
{
    fsys::CFileSystem& fs = fsys::CFileSystem::Instance();
    // Must come before the first MountOne, whose pack paths begin with "app/".
    fs.AddLink(u"app", GetAppLinkTarget());
    BasePacksResult result =
        MountOne(u"/", u"app/loc.fpak", BasePacksResult::LocMissing, BasePacksResult::LocDamaged);
    if (result == BasePacksResult::Ok)
        result = MountOne(u"/skins_common", u"app/common.fpak", BasePacksResult::CommonMissing,
                          BasePacksResult::CommonDamaged);
    // On failure nothing is undone: the link "app" stays, and so does the text pack if only the
    // common pack failed. The four links below are not added.
    if (result != BasePacksResult::Ok)
        return result;
    fs.AddLink(u"loc", u"/loc");
    fs.AddLink(u"voices", fs.GetRealPath(u"app/voices"));
    fs.AddLink(u"skins", fs.GetRealPath(u"app/skins"));
    fs.AddLink(u"voicesUNI", fs.GetRealPath(u"app/voicesUNI"));
    return BasePacksResult::Ok;
}

BasePacksResult MountEnginePack()
{
    return MountOne(u"/", u"app/engine.fpak", BasePacksResult::EngineMissing, BasePacksResult::EngineDamaged);
}

BasePacksResult MountSplashPack(const CStr& name)
{
    const CStr fallback(u"splash");
    const CStr chosen = name.IsEmpty() ? fallback : name;
    BasePacksResult result = MountOne(u"/splash", CStr(u"app/") + chosen + u".fpak", BasePacksResult::SplashMissing,
                                      BasePacksResult::SplashDamaged);
    // Only a missing pack leads to a second try; a damaged one is reported as it is. For the name
    // "blue" the order is "app/blue.fpak", then "app/splash.fpak". The comparison with the
    // fallback keeps the same file from being tried twice.
    if (result == BasePacksResult::SplashMissing && chosen != fallback)
        result = MountOne(u"/splash", CStr(u"app/") + fallback + u".fpak", BasePacksResult::SplashMissing,
                          BasePacksResult::SplashDamaged);
    return result;
}

const char* BasePacksFailureText(BasePacksResult result)
{
    switch (result)
    {
    case BasePacksResult::LocMissing:
        return "loc.fpak not found - please reinstall";
    case BasePacksResult::LocDamaged:
        return "loc.fpak is damaged - please reinstall";
    case BasePacksResult::CommonMissing:
        return "common.fpak not found - please reinstall";
    case BasePacksResult::CommonDamaged:
        return "common.fpak is damaged - please reinstall";
    case BasePacksResult::EngineMissing:
        return "engine.fpak not found - please reinstall";
    case BasePacksResult::EngineDamaged:
        return "engine.fpak is damaged - please reinstall";
    case BasePacksResult::SplashMissing:
        return "splash.fpak not found - please reinstall";
    case BasePacksResult::SplashDamaged:
        return "splash.fpak is damaged - please reinstall";
    case BasePacksResult::Ok:
        break;
    }
    // Reached for Ok, so a caller can print the result without a null check.
    return "";
}
