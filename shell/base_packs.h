// The packs every screen needs, mounted before the first dialog is shown: the
// text pack "app/loc.fpak" at "/" (texts, keyboard layouts and the fonts) and
// the common skin pack "app/common.fpak" at "/skins_common" (dialog skins and
// their images), with the folder links "app", "loc", "voices", "skins" and
// "voicesUNI" of the process-wide virtual file system. Then the map engine's
// pack "app/engine.fpak" at "/" (drawing styles and map icons) and the splash
// pack "app/<name>.fpak" at "/splash" (the splash screen's skin and pictures,
// unmounted once start-up is over).
//
// The link "app" names the "app" folder of the program folder: a data kit
// keeps its packs and saved files there, beside "settings.ini".
// Main thread, at start-up.
//
// Here: MountBasePacks (base_packs.*): the link "app" (the program folder's
// "app" folder), "app/loc.fpak" at "/", "app/common.fpak" at "/skins_common",
// the links "loc", "voices", "skins", "voicesUNI"; MountEnginePack
// ("app/engine.fpak" at "/"), MountSplashPack ("app/<name>.fpak" at "/splash",
// "splash" when that one is missing); a pack that does not open is "not
// found", one that opens and does not mount "damaged" (BasePacksFailureText:
// the start's fatal message).
#pragma once

#include "core/str.h"

enum class BasePacksResult
{
    Ok,
    LocMissing,    // "app/loc.fpak" cannot be opened
    LocDamaged,    // "app/loc.fpak" opens but is no sound pack
    CommonMissing, // "app/common.fpak" cannot be opened
    CommonDamaged, // "app/common.fpak" opens but is no sound pack
    EngineMissing,
    EngineDamaged,
    SplashMissing,
    SplashDamaged,
};

// Adds the link "app", mounts the text pack, then the common skin pack, and
// adds the other links. Stops at the first pack that does not mount.
BasePacksResult MountBasePacks();
// Mounts "app/engine.fpak" at "/".
BasePacksResult MountEnginePack();
// Mounts "app/<name>.fpak" at "/splash"; a name that is empty, or whose pack
// does not open, falls back to "splash".
BasePacksResult MountSplashPack(const CStr& name);
// The message of a failure ("loc.fpak not found - please reinstall",
// "loc.fpak is damaged - please reinstall"); empty for Ok.
const char* BasePacksFailureText(BasePacksResult result);
// The OS folder the link "app" names.
CStr GetAppLinkTarget();
