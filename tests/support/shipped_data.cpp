/*
 * Turns the repository's data folder into packs, in memory or as files below a device root.
 * WriteShippedPacks builds the four program packs, writes them, and then has WriteShippedSkins
 * build and write one pack per theme. The common, splash and theme packs share one builder that
 * compiles skins and converts images, while engine files go in byte for byte and the text pack
 * also takes the fonts. A failure stops the work at once and passes a message back in error; files
 * written by then stay on disk.
 */
#include "tests/support/shipped_data.h"

#include "tests/support/test_fonts.h"
#include "tools/apiwrite/api_writer.h"
#include "tools/skinc/skin_compiler.h"
#include "tools/vqpack/pack_writer.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
// Gives the bytes as uint8_t; a file that cannot be read comes back as an empty vector, not as an
// error.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    return ReadBinaryFile(path.string());
}
} // namespace

namespace
{
// Every "*.skin" of a folder as "dlg/NAME.sdf" and every "img/*.png" as a
// compressed "img/NAME.api", in a pack.
bool BuildSkinFolderPack(const fs::path& skins, std::vector<uint8_t>& out, std::string& error,
                         const std::vector<uint8_t>* idTag = nullptr)
{
    PackWriter pack;
    // Theme packs pass a tag; the common and splash packs leave idTag null and so get no "id.tag".
    if (idTag)
        pack.AddFile("id.tag", *idTag);
    std::error_code ec;
    // The iterator does not descend, so "themes" below data/skins stays out of the common pack.
    for (const auto& file : fs::directory_iterator(skins, ec))
    {
        if (file.path().extension() != ".skin")
            continue;
        const std::vector<uint8_t> text = ReadBytes(file.path());
        std::vector<uint8_t> sdf;
        if (!skinc::CompileSkin(std::string(text.begin(), text.end()), sdf, error))
        {
            // Puts the source's name before the compiler's message. WriteShippedSkins adds the
            // theme in front of that, so a failure reads like "blue: main.skin: message".
            error = file.path().filename().string() + ": " + error;
            return false;
        }
        pack.AddFile("dlg/" + file.path().stem().string() + ".sdf", sdf);
    }
    // With ec given, a missing "img" folder does not throw: the loop runs zero times and the pack
    // simply has no images.
    for (const auto& file : fs::directory_iterator(skins / "img", ec))
    {
        if (file.path().extension() != ".png")
            continue;
        ApiImage image;
        std::vector<uint8_t> api;
        if (!ApiImageFromPng(ReadBytes(file.path()), image, error) || !EncodeApiImage(image, /*compress=*/true, api))
        {
            error = file.path().filename().string() + ": " + error;
            return false;
        }
        pack.AddFile("img/" + file.path().stem().string() + ".api", api);
    }
    if (!pack.Build(out))
    {
        error = pack.Error();
        return false;
    }
    return true;
}
} // namespace

bool BuildShippedSkinPack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error)
{
    return BuildSkinFolderPack(fs::path(sourceDir) / "data" / "skins", out, error);
}

bool BuildShippedSplashPack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error)
{
    return BuildSkinFolderPack(fs::path(sourceDir) / "data" / "splash", out, error);
}

bool BuildShippedEnginePack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error)
{
    PackWriter pack;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(fs::path(sourceDir) / "data" / "engine", ec))
    {
        // The readme describes the folder for people and is no engine data, so it stays out of the
        // pack.
        if (file.path().filename() != "README.md")
            pack.AddFile(file.path().filename().string(), ReadBytes(file.path()));
    }
    // ec still holds the result of opening the folder, so a missing data/engine fails here instead
    // of giving an empty pack. It is tested first, and the message is picked in the same order.
    if (ec || !pack.Build(out))
    {
        error = ec ? ec.message() : pack.Error();
        return false;
    }
    return true;
}

bool BuildShippedTextPack(const std::string& sourceDir, std::vector<uint8_t>& out, std::string& error)
{
    PackWriter pack;
    if (!pack.AddFolder((fs::path(sourceDir) / "data" / "loc").string(), "loc"))
    {
        error = pack.Error();
        return false;
    }
    if (!AddProgramFonts(pack))
    {
        // AddProgramFonts reports only true or false, so the message has to be made here.
        error = "the DejaVu fonts are missing";
        return false;
    }
    if (!pack.Build(out))
    {
        error = pack.Error();
        return false;
    }
    return true;
}

bool WriteShippedSkins(const std::string& sourceDir, const std::string& folder, std::string& error)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& theme : fs::directory_iterator(fs::path(sourceDir) / "data" / "skins" / "themes", ec))
    {
        // A theme is a subfolder; loose files beside the themes are skipped.
        if (!theme.is_directory())
            continue;
        const std::string name = theme.path().filename().string();
        // Read once and put into both the skin pack and the ".inf" description, so the two carry
        // identical tags.
        const std::vector<uint8_t> idTag = ReadBytes(theme.path() / "id.tag");
        std::vector<uint8_t> skin;
        if (!BuildSkinFolderPack(theme.path(), skin, error, &idTag))
        {
            error = name + ": " + error;
            return false;
        }
        PackWriter description;
        if (!description.AddFile("id.tag", idTag) || !description.Write((fs::path(folder) / (name + ".inf")).string()))
        {
            error = description.Error();
            return false;
        }
        std::ofstream file(fs::path(folder) / (name + ".fpak"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(skin.data()), static_cast<std::streamsize>(skin.size()));
        // A stream that failed to open or to write stays failed, so testing it after the flush
        // covers opening, writing and flushing together.
        if (!file.flush())
        {
            error = "cannot write " + name + ".fpak";
            return false;
        }
    }
    return true;
}

bool WriteShippedPacks(const std::string& sourceDir, const std::string& root, std::string& error)
{
    std::vector<uint8_t> skins;
    std::vector<uint8_t> texts;
    std::vector<uint8_t> engine;
    std::vector<uint8_t> splash;
    // All four packs are built before the first file is written, so a skin or image that fails to
    // compile leaves the root untouched.
    if (!BuildShippedSkinPack(sourceDir, skins, error) || !BuildShippedTextPack(sourceDir, texts, error)
        || !BuildShippedEnginePack(sourceDir, engine, error) || !BuildShippedSplashPack(sourceDir, splash, error))
        return false;
    std::error_code ec;
    fs::create_directories(fs::path(root) / "app", ec);
    // The first entry spells out the pair type, which fixes the element type for the plain braces
    // after it. Pointers keep the packs from being copied into the list.
    for (const auto& [name, bytes] : {std::pair<const char*, const std::vector<uint8_t>*>{"common.fpak", &skins},
                                      {"loc.fpak", &texts},
                                      {"engine.fpak", &engine},
                                      {"splash.fpak", &splash}})
    {
        const std::string path = (fs::path(root) / "app" / name).string();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (!file.flush())
        {
            error = "cannot write " + path;
            return false;
        }
    }
    // The themes come last and go one folder deeper; WriteShippedSkins creates "app/skins" itself.
    return WriteShippedSkins(sourceDir, (fs::path(root) / "app" / "skins").string(), error);
}
