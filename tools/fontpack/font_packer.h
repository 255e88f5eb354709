// Turns a TrueType (or any FreeType-readable) font into the program's ".fnt"
// form: every byte XOR-ed with the font scramble table (gui/font_format.h).
// Used by the tests to make font files in code and by the fontpack command,
// which packs the kit's fonts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The scrambled form of the font bytes (the same call unscrambles).
std::vector<uint8_t> ScrambleFont(const std::vector<uint8_t>& font);

// Reads a font file, checks that FreeType opens it as face 0, and writes the
// scrambled form through a temporary renamed over the output. False with
// error set when the input is unreadable or not a font, or the write fails.
bool PackFontFile(const std::string& inputPath, const std::string& outputPath, std::string& error);
