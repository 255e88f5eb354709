// Named skin images and their placement. An image entry offers the same
// picture as several pieces (sizes, resolutions, or a solid fill); drawing
// picks the piece that fits the target best, sizes it by the alignment byte
// (gui/geometry.h) and draws it into the back buffer.
#pragma once

#include "core/types.h"
#include "gui/geometry.h"
#include "gui/rect.h"

#include <vector>

class CDrawable;

struct ImagePiece
{
    CDrawable* drawable = nullptr; // one reference, held by the entry
    u8 mode = 0;                   // from the skin file: compared with the screen dpi
    CRect source;                  // the part of the drawable this piece shows
};

class CImageEntry
{
public:
    CImageEntry() = default;
    ~CImageEntry();
    CImageEntry(const CImageEntry&) = delete;
    CImageEntry& operator=(const CImageEntry&) = delete;

    // Appends a piece, taking over one reference of the drawable from the
    // caller. A null drawable is kept as a piece that draws nothing.
    void AddPiece(CDrawable* drawable, u8 mode, const CRect& source);

    const std::vector<ImagePiece>& Pieces() const { return m_pieces; }
    bool IsEmpty() const { return m_pieces.empty(); }

private:
    std::vector<ImagePiece> m_pieces;
};

// The piece whose size (or mode byte) is nearest the target: width + height
// without any alignment, the width with only vertical alignment, the height
// with only horizontal alignment, the mode byte against dpi with both. The
// earlier piece wins ties. Null for a null or empty entry.
const ImagePiece* SelectImagePiece(const CImageEntry* entry, const CSize& target, u8 flags, i32 dpi);

// The size at which a piece is drawn in the target: stretched along each axis
// without alignment on it, keeping the aspect ratio when asked. A piece whose
// aspect ratio cannot be kept (a side of 0) gives the size (0, 0).
CSize FitImageSize(const ImagePiece& piece, const CSize& target, u8 flags);

// Draws the chosen piece into the destination, aligned, clipped to clip, and
// returns the rectangle it covers; (0, 0, 0, 0) when nothing is drawn.
CRect DrawImageEntry(const CImageEntry* entry, const CRect& destination, const CRect& clip, u8 flags, i32 dpi);
