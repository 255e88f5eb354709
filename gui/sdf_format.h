// The skin dialog file format (".sdf"), shared by the reader in
// gui/sdf_reader.cpp and the compiler in tools/skinc/.
//
// A file is the magic "SDF", a version byte (0: a dialog, 1: the screen
// skin), then for a dialog one window description and for the screen skin one
// resource section. A window description is an attribute section, a resource
// section and a binding section back to back; every binding record carries
// the bound control's own window description, so the file nests like the
// control tree it describes.
//
// Strings end with a zero byte; each byte is one Latin-1 character. 16-bit
// numbers are big-endian. Element names (slot and entry names) are one id
// byte: 0..85 index kElementNames, 86..254 read as "unknown_id_name", 255 is
// followed by the name as a string.
#pragma once

#include "core/types.h"

#include <cstddef>

namespace sdf
{
constexpr u8 kMagic[3] = {'S', 'D', 'F'};
constexpr u8 kVersionDialog = 0;
constexpr u8 kVersionScreen = 1;
constexpr size_t kHeaderSize = 4;

// The longest string a file may hold, zero byte not counted.
constexpr u32 kMaxStringLength = 256;

// Element name ids.
constexpr u8 kElementNameCount = 86;
constexpr u8 kElementIdLiteral = 255;
extern const char16_t* const kElementNames[kElementNameCount];
extern const char16_t kUnknownElementName[]; // "unknown_id_name"
// The id of a name of the table, or kElementIdLiteral when it has none.
u8 ElementIdOf(const char16_t* name, size_t length);

// Binding type ids and the factory type names they stand for.
constexpr u8 kTypeNameCount = 13;
extern const char16_t* const kTypeNames[kTypeNameCount];
constexpr u8 kTypeProgressBar = 3;

// Resource section presence flags.
constexpr u8 kHasFonts = 0x01;
constexpr u8 kHasFills = 0x02;
constexpr u8 kHasTextStyles = 0x04;
constexpr u8 kHasImageSlots = 0x08;
constexpr u8 kHasImageEntries = 0x10;

// Font record flags: bits 3..0 are the four style flags of CGraphics::GetFont
// (bold, italic, flag3, flag4).
constexpr u8 kFontHasFace = 0x20;
constexpr u8 kFontHasSize = 0x10;
constexpr u8 kFontBold = 0x08;
constexpr u8 kFontItalic = 0x04;
constexpr u8 kFontFlag3 = 0x02;
constexpr u8 kFontFlag4 = 0x01;

// Colour-fill record flags.
constexpr u8 kFillHasColour = 0x01;
constexpr u8 kFillHasAlpha = 0x02;
constexpr u8 kFillHasWidth = 0x04;
constexpr u8 kFillHasHeight = 0x08;

// Text-style record flags.
constexpr u8 kStyleHasFont = 0x04;
constexpr u8 kStyleHasColour = 0x02;
constexpr u8 kStyleHasAlpha = 0x01;

// Image piece flags.
constexpr u8 kPieceHasMode = 0x10;
constexpr u8 kPieceHasRect = 0x01;

// Attribute ids. Several ids mean different things to different control
// classes (the names below give the main meaning; see each control).
enum AttributeId : u8
{
    kAttrText = 1,            // label text, button caption
    kAttrSpacer = 2,          // button spacer text
    kAttrCentre = 3,          // button: centre contents
    kAttrBeside = 4,          // button: beside; scroll bar: horizontal
    kAttrKind = 5,            // "button", "checkbox" or "radio"
    kAttrKeepAspect = 6,      // button: keep aspect ratio
    kAttrClickOnPress = 7,    // button: click on press
    kAttrMultiLine = 8,       // button, label: multi-line text
    kAttrRect = 9,            // every control: rectangle in the parent
    kAttrEnabled = 10,        // every control
    kAttrFocusable = 11,      // every control
    kAttrAnchors = 12,        // every control: edge anchors
    kAttrClickThrough = 13,   // every control
    kAttrInset = 14,          // every control: inset inside the frame
    kAttrText15 = 15,         // edit: indent text; list box: a list text
    kAttrText16 = 16,         // edit: content; custom button: second text; progress bar: format
    kAttrReadOnly = 17,       // edit
    kAttrListOption18 = 18,   // list controls
    kAttrListOption19 = 19,   // list controls
    kAttrListText = 20,       // list box
    kAttrListSetting = 21,    // list box
    kAttrAlignment = 22,      // label, picture, edit: content alignment
    kAttrRepeatDelay = 23,    // scroll bar
    kAttrRepeatInterval = 24, // scroll bar
    kAttrPageStep = 25,       // scroll bar
    kAttrMaximum = 26,        // progress bar
    kAttrPosition = 27,       // progress bar
    kAttrBlinkPeriod = 28,    // edit
    kAttrMirror = 31,         // every control: may be mirrored right to left
    kAttrShowValue = 32,      // scroll bar
};
} // namespace sdf
