// The skin compiler: a readable text description of a dialog (or of the
// screen skin) turned into the binary skin dialog file (".sdf") that the GUI
// reads. The text format is below; the byte layout is in gui/sdf_format.h;
// data/skins/README.md says how the kit's skins are named, sized and built.
//
//   std::vector<u8> sdf;
//   std::string error;
//   if (!skinc::CompileSkin(text, sdf, error)) fprintf(stderr, "%s\n", error.c_str());
//
// A description can also be built in code (skinc::Description) and written
// with WriteSdf; tests do that for files the text would not express.
//
// The text format (what data/skins/*.skin hold).
//
// Syntax:
//
// One statement per line. Blank lines and lines whose first non-blank
// character is # are ignored; there are no comments at the end of a line.
// The text is UTF-8; every character must be Latin-1 (U+0001..U+00FF), as the
// file stores one byte per character. Strings hold at most 256 characters.
//
// A word may be written in double quotes, with the escapes \", \\, \n,
// \t and \xHH (one byte, not 00), to hold blanks or braces.
//
// The file is one block, dialog { ... } or screen { ... }. A dialog
// block holds attributes, resources and bound controls; a screen block holds
// resources only. Inside a block, in any order (the compiler writes each kind
// in the file's order):
//
// Attributes:
//
//     NAME: value
//
// The value is the rest of the line without the blanks around it, exactly as
// the control reads it, or one quoted string. attr N: value writes any id
// 0..255. Names and ids:
//
//   Name                         Id      Read by
//   text, caption                1       label text, button caption
//   spacer                       2       button spacer text
//   center                       3       button: centre contents (true/1)
//   beside, horizontal           4       button: beside; scroll bar: horizontal
//   kind                         5       button kind: button, checkbox, radio
//   keep_aspect                  6       button
//   click_on_press               7       button
//   multiline                    8       button, label
//   rect                         9       every control: left, top, right, bottom in the parent
//   enabled                      10      every control (true or 1; anything else disables)
//   focusable                    11      every control
//   anchors                      12      every control: four anchor tokens (below)
//   click_through                13      every control
//   inset                        14      every control: the margin inside the frame
//   indent, prefix               15      edit indent text; list prefix text
//   content, text2, format       16      edit content; custom button second text; progress bar format
//   readonly                     17      edit
//   multiselect                  18      lists
//   follow_pointer               19      lists
//   items                        20      list box: items separated by ;
//   lines_per_row                21      list box
//   align                        22      label, picture, edit: words left center right top middle bottom keep_ar
//   repeat_delay, repeat_interval, page_step 23, 24, 25 scroll bar
//   max, pos                     26, 27  progress bar
//   blink                        28      edit: caret blink period
//   mirror                       31      every control: may be mirrored right to left
//   show_value                   32      scroll bar
//
// Numbers are C integers (0x hexadecimal, a leading 0 octal). The four
// anchor tokens, left, top, right, bottom, place the control in its parent
// whenever the parent is laid out:
//
// - 10: for left and top, 10 from the parent's left or top edge; for right
//   and bottom, the parent's width or height plus 10 (so -20 is 20 inside
//   the far edge);
// - @40: the opposite edge plus 40: @48 as the bottom token makes the
//   control 48 high, @-200 as the left token puts the left edge 200 before
//   the right one;
// - 1:2 (or 1/2): a proportion of the parent's width or height, measured
//   from the near edge for left and top and from the far edge for right and
//   bottom;
// - a p (points) or v (1/96 inch) after a number scales it with the
//   screen; plain numbers are pixels. An empty token leaves the edge alone.
//
// Resources:
//
//     font NAME [face=FACE] [size=N] [bold] [italic] [flag3] [flag4]
//     fill NAME [color=#RRGGBB] [alpha=N] [width=N] [height=N]
//     textstyle SLOT [font=FONTNAME] [color=#RRGGBB] [alpha=N]
//     slot SLOT IMAGENAME
//     image NAME {
//         piece IMAGEFILE [mode=N] [rect=L,T,R,B]
//     }
//
// - font: a font under NAME; the size is the program's font size (the pixel
//   height is about 1.66 times it). Faces other than "Tahoma" all use the
//   program's first font family.
// - fill: an image entry that paints one colour (default opaque black);
//   width and height are its natural size (0 stretches it).
// - textstyle: the text style of a slot ("_lbl_caption", "_btn_caption_p",
//   ...), with a font of this file or of a window above it.
// - slot: which image, font or style a control's slot ("_btn_back",
//   "_dlg_back", ...) uses; names starting with _, b or c are mapped.
// - image: an image entry of pieces; each names an image file (found in
//   "/skin/img/" and "/skins_common/img/" as ".api", and "/skin/img/" as ".png")
//   with an optional mode byte (chosen against the screen's dpi) and the part
//   of the image to use (the whole image when absent). image NAME {} writes
//   an entry without pieces, which the program ignores.
//
// Resources stay in the window they are written in and serve it and every
// control below it; the screen skin's serve every dialog.
//
// Bound controls:
//
//     TYPE NAME {
//         ...the control's own attributes, resources and controls...
//     }
//     TYPE NAME {}
//     TYPE NAME
//     control ID NAME { ... }
//
// TYPE is one of label picture panel progressbar button checkbox
// custombutton radio edit scrollbar listbox combobox; control ID writes a
// type id (0..255) directly (10 is the second id of "scrollbar"). When the
// dialog declares a member control of that NAME, the element binds it
// whatever the type; otherwise the control factory makes one of the type.
//
// Example:
//
//     dialog {
//         rect: 0, 0, 800, 480
//         anchors: 0, 0, 0, 0
//         fill back color=#1E2A33
//         slot _dlg_back back
//         label title {
//             anchors: 10v, 8v, -10v, @24v
//             text: "dlg_menu_title"
//         }
//         button okButton {
//             anchors: @-100v, @-30v, -10v, -10v
//             caption: OK
//         }
//     }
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
