/*
 * Scrambles fonts in memory and packs a font file into the scrambled form. PackFontFile holds the
 * whole input in one buffer, lets FreeType try that buffer, and only then passes it to
 * ScrambleFont and writes the result. The output path is touched last, by a rename, so a failure
 * before it leaves an earlier output as it was.
 */
#include "tools/fontpack/font_packer.h"

#include "gui/font.h"
#include "gui/font_format.h"

#include <cstdio>
#include <fstream>

std::vector<uint8_t> ScrambleFont(const std::vector<uint8_t>& font)
{
    // Works on a copy, so the caller's bytes stay unscrambled.
    std::vector<uint8_t> out(font);
    ScrambleFontBytes(out.data(), out.size(), 0);
    return out;
}

bool PackFontFile(const std::string& inputPath, const std::string& outputPath, std::string& error)
{
    std::ifstream in(inputPath, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> font;
    if (in)
    {
        font.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(font.data()), static_cast<std::streamsize>(font.size()));
    }
    // Catches both a failed open and a short read. An empty file passes here and is refused by the
    // size test below.
    if (!in)
    {
        error = "cannot read " + inputPath;
        return false;
    }
    // The program reads 32-bit file sizes; FreeType must take the font as it is.
    if (font.empty() || font.size() > 0x7FFFFFFFu)
    {
        error = inputPath + ": not a font";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(FreeTypeLibrary(), font.data(), static_cast<FT_Long>(font.size()), 0, &face) != 0)
    {
        error = inputPath + ": not a font FreeType can open";
        return false;
    }
    // The face was opened only as a test. FreeType reads from the font buffer without copying it,
    // so the buffer must outlive the face.
    FT_Done_Face(face);

    const std::vector<uint8_t> packed = ScrambleFont(font);
    const std::string temporary = outputPath + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
        // Pushes the buffered bytes out, so that a write error shows in the stream state before
        // the rename.
        out.flush();
        if (!out)
        {
            std::remove(temporary.c_str());
            error = "cannot write " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), outputPath.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        error = "cannot write " + outputPath;
        return false;
    }
    return true;
}
