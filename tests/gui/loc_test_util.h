// Text and keyboard files for tests: a pack of "loc/<code>/..." files built in
// code and mounted in the process-wide virtual file system, where the texts
// module looks for them, and a reset of the texts state between tests.
#pragma once

#include "core/fsys.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Replaces everything under "/loc" with the given files (path below "loc/",
// contents) and links "loc" to it.
inline void MountLocFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    fsys::CFileSystem& fs = fsys::CFileSystem::Instance();
    fs.Remove(u"/loc");
    fs.AddLink(u"loc", u"/loc");
    PackWriter pack;
    for (const auto& [path, bytes] : files)
        ASSERT_TRUE(pack.AddFile(path, bytes)) << pack.Error();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pack.Build(bytes)) << pack.Error();
    ASSERT_EQ(fs.MountPack(u"/loc", new fsys::CMemoryStream(bytes.data(), bytes.size())), fsys::PackResult::Ok);
}

// The texts of data/loc packed and mounted at "/", as the kit gives them to
// the program.
inline void MountShippedTexts()
{
    PackWriter pack;
    ASSERT_TRUE(pack.AddFolder(std::string(VQ_SOURCE_DIR) + "/data/loc", "loc")) << pack.Error();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pack.Build(bytes)) << pack.Error();
    fsys::CFileSystem& fs = fsys::CFileSystem::Instance();
    fs.Remove(u"/loc");
    ASSERT_EQ(fs.MountPack(u"/", new fsys::CMemoryStream(bytes.data(), bytes.size())), fsys::PackResult::Ok);
}

// An XML text file of "entry" elements.
inline std::string EntriesXml(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings>\n";
    for (const auto& [id, text] : entries)
        xml += "  <entry id=\"" + id + "\" text=\"" + text + "\"/>\n";
    return xml + "</strings>\n";
}

// The texts and keyboard state of a fresh start: tables set up, variables at
// their defaults, nothing loaded, no files.
inline void ResetLocalization()
{
    LanguageCodeTable();
    InitKeyboardLayoutTable();
    MountLocFiles({});
    g_langID.Set(0);
    g_kbdLangID.Set(0);
    g_charsetID.Set(kScriptLatin);
    g_keybLayoutType.Set(0);
    g_keyboardMode = 0;
    ResetTexts();
    ResetKeyboardLayouts();
}
