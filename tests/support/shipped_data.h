// The packs of the data kit made in code from the repository's data/ folder,
// as scripts/make_kit makes them: "app/common.fpak" (every data/skins/*.skin
// compiled into "dlg/NAME.sdf", every data/skins/img/*.png turned into a
// compressed "img/NAME.api"), "app/splash.fpak" (data/splash the same way),
// "app/engine.fpak" (data/engine as it is) and "app/loc.fpak" (data/loc
// under "loc/", with the program's DejaVu fonts at the top). Tests that run
// the program's screens in-process write them into a device root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The common skin pack; false with error set on the first skin or image
// that does not compile.
bool BuildShippedSkinPack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error);
// The splash pack.
bool BuildShippedSplashPack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error);
// The map engine's pack.
bool BuildShippedEnginePack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error);
// The text pack with the fonts.
bool BuildShippedTextPack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error);
// The chosen skins of data/skins/themes/NAME as "NAME.fpak" (its skins,
// images and "id.tag") and "NAME.inf" (only "id.tag") in a folder.
bool WriteShippedSkins(const std::string& sourceDir, const std::string& folder, std::string& error);
// The four packs as "app/common.fpak", "app/loc.fpak", "app/engine.fpak" and
// "app/splash.fpak" below a device root, with the chosen skins in
// "app/skins".
bool WriteShippedPacks(const std::string& sourceDir, const std::string& root, std::string& error);
