// The skin compiler: a readable text description of a dialog (or of the
// screen skin) turned into the binary skin dialog file (".sdf") that the GUI
// reads. The text format is documented in data/skins/README.md; the byte
// layout is in gui/sdf_format.h.
//
//   std::vector<u8> sdf;
//   std::string error;
//   if (!skinc::CompileSkin(text, sdf, error)) fprintf(stderr, "%s\n", error.c_str());
//
// A description can also be built in code (skinc::Description) and written
// with WriteSdf; tests do that for files the text would not express.
#pragma once

#include "core/types.h"

#include <optional>
#include <string>
#include <vector>

namespace skinc
{
// Every text below is Latin-1, one byte per character, without zero bytes.
struct Attribute
{
    u8 id = 0;
    std::string value;
};

struct Font
{
    std::string name;
    std::optional<std::string> face;
    std::optional<u8> size;
    u8 styleFlags = 0; // sdf::kFontBold | kFontItalic | kFontFlag3 | kFontFlag4
};

struct Fill
{
    std::string name;
    std::optional<u32> rgb; // 0xRRGGBB
    std::optional<u8> alpha;
    std::optional<u16> width;
    std::optional<u16> height;
};

struct TextStyle
{
    std::string slot;
    std::optional<std::string> font;
    std::optional<u32> rgb;
    std::optional<u8> alpha;
};

struct ImageSlot
{
    std::string slot;
    std::string image;
};

struct Piece
{
    std::string image;
    std::optional<u8> mode;
    std::optional<std::string> rect; // "left, top, right, bottom", kept as written
};

struct ImageEntry
{
    std::string name;
    std::vector<Piece> pieces;
};

struct Binding;

struct Window
{
    std::vector<Attribute> attributes;
    std::vector<Font> fonts;
    std::vector<Fill> fills;
    std::vector<TextStyle> textStyles;
    std::vector<ImageSlot> imageSlots;
    std::vector<ImageEntry> images;
    std::vector<Binding> bindings;
};

struct Binding
{
    u8 type = 0;
    std::string name;
    Window window;
};

struct Description
{
    bool screen = false; // the screen skin: resources only
    Window window;
};

// Parses the text format. False with a message "line N: ..." on the first
// fault.
bool ParseSkinText(const std::string& text, Description& out, std::string& error);

// Writes the file. False with a message when something does not fit the
// format: a string longer than 256 characters, a record or a count too large
// for its field, attributes or bindings in a screen skin.
bool WriteSdf(const Description& description, std::vector<u8>& out, std::string& error);

// ParseSkinText, then WriteSdf.
bool CompileSkin(const std::string& text, std::vector<u8>& out, std::string& error);

// The attribute id of a name of the text format ("rect", "text", "align"...);
// 0 when the name is not known.
u8 AttributeIdOf(const std::string& name);
} // namespace skinc
