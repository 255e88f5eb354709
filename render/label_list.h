// The popup list that the navigation screen opens over the map window: a
// column of entries, each a text shown and the command text run when it is
// chosen ("PopupSaveOffice", "PopupNavHere 1", ...). The screen builds the
// list, hands it to the renderer's m_pLabels, hit-tests the pointer against
// it and takes the chosen entry's command; every frame draws it.
//
// Rectangles are fractions of the map window: x from 0 (left) to 1 (right),
// y from 0 (top) to 1 (bottom). Main thread only.
//
// Here: CLabelList / MapLabel: AddLabel, SetLabelImage, HitTest, GetCommand,
// FitText, Draw. The renderer deletes a list handed to m_pLabels.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

#include <vector>

class CMapRenderer;

// Bits of MapLabel::flags.
constexpr u32 kLabelBold = 1;
constexpr u32 kLabelHasImage = 2;
constexpr u32 kLabelImageGiven = 4;

struct MapLabel
{
    CStr text;
    CStr command;
    u32 textColor = 0;     // 0x00RRGGBB, drawn opaque
    u32 backColor = 0;     // 0x00RRGGBB
    u32 flags = 0;
    CFixed x;
    CFixed y;
    CFixed width;
    CFixed height;
    u32 imageTexture = 0;  // 0: none; the caller's texture, never deleted here
    CFixed imageMargin;
};

class CLabelList
{
public:
    // The renderer lends its text helpers and its window size in pixels.
    explicit CLabelList(CMapRenderer* renderer);

    // Appends an entry below the last one: 0.01 from the left, 0.98 wide,
    // 0.1 high, 0.01 apart. The kind chooses colours and weight: -1 dimmed,
    // 1 a bold heading, 2 plain, 3 bold, any other value the usual entry.
    void AddLabel(const CStr& text, const CStr& command, i32 kind);
    // Gives an entry an image (0 takes it away); an index past the end is
    // ignored.
    void SetLabelImage(u32 index, u32 texture);
    // The first entry whose rectangle holds the point, edges included; -1
    // when none does.
    i32 HitTest(CFixed x, CFixed y) const;
    // A copy of the entry's command text; empty for an index past the end.
    CStr GetCommand(u32 index) const;
    // The text as the entry shows it in a room of the given width in pixels:
    // whole when it is narrower, else its longest prefix that leaves room for
    // "..." strictly inside, then "..."; whole when not even "..." fits.
    // Measured with the renderer's current text font, three quarters wide.
    CStr FitText(const CStr& text, CFixed room) const;
    // Draws every entry: its background (opaque when highlighted), its text
    // centred and outlined, and its image at the left when the text leaves
    // room for it.
    void Draw();

    std::vector<MapLabel> m_entries;
    i32 m_selected = 0;                       // highlighted entry, -1 none
    CFixed m_alphaNormal = CFixed(0.5);
    CFixed m_alphaSelected = CFixed::FromInt(1);
    CFixed m_nextTop = CFixed(0.01);
    CMapRenderer* m_pRenderer = nullptr;
};
