/*
 * Chooses one piece of an entry, sizes it, places it and has its drawable paint it. DrawImageEntry
 * hands the destination's size to SelectImagePiece, then the chosen piece to FitImageSize, and
 * aligns the result. One flags byte steers all three steps: an axis without alignment bits
 * stretches to the target, while one with bits keeps the piece's own size unless the aspect ratio
 * rescales it.
 */
#include "gui/image_entry.h"

#include "gui/image.h"

#include <cstdlib>

CImageEntry::~CImageEntry()
{
    // Gives back the reference AddPiece took for each piece; a drawable still referenced elsewhere
    // lives on.
    for (ImagePiece& piece : m_pieces)
    {
        if (piece.drawable)
            piece.drawable->Release();
    }
}

void CImageEntry::AddPiece(CDrawable* drawable, u8 mode, const CRect& source)
{
    m_pieces.push_back(ImagePiece{drawable, mode, source});
}

namespace
{
i64 PieceWidth(const ImagePiece& piece)
{
    return piece.source.Width();
}

i64 PieceHeight(const ImagePiece& piece)
{
    return piece.source.Height();
}
} // namespace

const ImagePiece* SelectImagePiece(const CImageEntry* entry, const CSize& target, u8 flags, i32 dpi)
{
    if (!entry || entry->IsEmpty())
        return nullptr;
    const bool horizontal = (flags & align::kHorzMask) != 0;
    const bool vertical = (flags & align::kVertMask) != 0;
    auto distance = [&](const ImagePiece& piece) -> i64 {
        if (!horizontal && !vertical)
            return std::llabs(PieceWidth(piece) + PieceHeight(piece) - (static_cast<i64>(target.width) + target.height));
        if (!horizontal)
            return std::llabs(PieceWidth(piece) - target.width);
        if (!vertical)
            return std::llabs(PieceHeight(piece) - target.height);
        return std::llabs(static_cast<i64>(piece.mode) - dpi);
    };
    const ImagePiece* best = &entry->Pieces().front();
    i64 bestDistance = distance(*best);
    for (const ImagePiece& piece : entry->Pieces())
    {
        const i64 d = distance(piece);
        // Strictly less, so an equal distance leaves the earlier piece chosen.
        if (d < bestDistance)
        {
            best = &piece;
            bestDistance = d;
        }
    }
    return best;
}

CSize FitImageSize(const ImagePiece& piece, const CSize& target, u8 flags)
{
    const bool keepAspect = (flags & align::kKeepAspect) != 0;
    i64 width = PieceWidth(piece);
    i64 height = PieceHeight(piece);
    const i64 pieceWidth = width;
    // With both axes stretched and the aspect kept, the height step runs last and decides: a
    // 100x50 piece in a 200x80 target becomes 200x100, then 160x80. In a 200x200 target it ends as
    // 400x200, wider than the target.
    if ((flags & align::kHorzMask) == 0)
    {
        width = target.width;
        if (keepAspect)
        {
            if (pieceWidth == 0)
                return {};
            height = width * height / pieceWidth;
        }
    }
    if ((flags & align::kVertMask) == 0)
    {
        const i64 current = height;
        height = target.height;
        if (keepAspect)
        {
            // Also reached when the division above rounds down to 0: a 100x1 piece fitted to width
            // 50 gets height 50 * 1 / 100 = 0.
            if (current == 0)
                return {};
            width = width * height / current;
        }
    }
    return {ClampToI32(width), ClampToI32(height)};
}

CRect DrawImageEntry(const CImageEntry* entry, const CRect& destination, const CRect& clip, u8 flags, i32 dpi)
{
    const CSize target{ClampToI32(destination.Width()), ClampToI32(destination.Height())};
    const ImagePiece* piece = SelectImagePiece(entry, target, flags, dpi);
    if (!piece)
        return {};
    const CSize size = FitImageSize(*piece, target, flags);
    if (size.width == 0 && size.height == 0)
        return {};

    i64 x = destination.left;
    switch (flags & align::kHorzMask)
    {
    case align::kCentre:
        // Negative when the piece is wider than the target: width 160 in 100 shifts x by -30,
        // overhanging both sides equally.
        x += (static_cast<i64>(target.width) - size.width) / 2;
        break;
    case align::kRight:
        x = static_cast<i64>(destination.right) - size.width;
        break;
    default:
        break;
    }
    i64 y = destination.top;
    switch (flags & align::kVertMask)
    {
    case align::kMiddle:
        y += (static_cast<i64>(target.height) - size.height) / 2;
        break;
    case align::kBottom:
        y = static_cast<i64>(destination.bottom) - size.height;
        break;
    default:
        break;
    }
    const CRect placed{ClampToI32(x), ClampToI32(y), ClampToI32(x + size.width), ClampToI32(y + size.height)};
    // A piece without a drawable paints nothing, but its rectangle is still returned.
    if (piece->drawable)
        piece->drawable->Draw(piece->source, placed, clip);
    return placed;
}
