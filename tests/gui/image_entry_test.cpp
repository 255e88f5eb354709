// Image entries: choosing the piece, sizing it and placing it.
#include "tests/support/gui_test_doubles.h"

#include "gui/image_entry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// An entry of pieces with the given sizes and mode bytes, all on one drawable.
struct Entry
{
    // Declared before the entry and therefore destroyed after it, because the entry releases its
    // drawables when it ends.
    CFakeDrawable drawable;
    CImageEntry entry;

    Entry(std::vector<CSize> sizes, std::vector<u8> modes = {})
    {
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            // All pieces share one drawable, so each gets a reference of its own for the entry to
            // release. Pieces beyond the list of modes get mode 0.
            drawable.AddRef();
            entry.AddPiece(&drawable, i < modes.size() ? modes[i] : 0, {0, 0, sizes[i].width, sizes[i].height});
        }
    }
    // Only meaningful for a piece of this entry, as it subtracts the start of the entry's own
    // array.
    size_t IndexOf(const ImagePiece* piece) const { return piece - entry.Pieces().data(); }
};
} // namespace

TEST(ImagePieceSelection, NearestByAlignmentFirstWinsTies)
{
    struct Case
    {
        const char* what;
        std::vector<CSize> sizes;
        std::vector<u8> modes;
        CSize target;
        u8 flags;
        i32 dpi;
        size_t chosen;
    };
    // The alignment bits decide what is compared. With only a horizontal alignment the height
    // counts, with only a vertical one the width, with neither the sum of both, and with both the
    // mode byte against the dpi. Sums are compared as totals: for 30 + 14 = 44 the piece 40 x 5 is
    // 1 away and 20 x 20 is 4 away, although the latter is closer side by side. At 144 dpi, 96 and
    // 192 are equally far, so the first wins.
    const Case cases[] = {
        {"height, right only", {{10, 16}, {10, 24}, {10, 32}}, {}, {0, 26}, align::kRight, 96, 1},
        {"height tie", {{10, 24}, {10, 28}}, {}, {0, 26}, align::kRight, 96, 0},
        {"width, bottom only", {{10, 5}, {20, 5}, {30, 5}}, {}, {22, 0}, align::kBottom, 96, 1},
        {"width + height", {{10, 10}, {40, 5}, {20, 20}}, {}, {30, 14}, 0, 96, 1},
        {"dpi", {{10, 10}, {20, 20}}, {96, 192}, {0, 0}, align::kLeft | align::kTop, 192, 1},
        {"dpi near", {{10, 10}, {20, 20}}, {96, 192}, {0, 0}, align::kCentre | align::kMiddle, 150, 1},
        {"dpi tie", {{10, 10}, {20, 20}}, {96, 192}, {0, 0}, align::kLeft | align::kTop, 144, 0},
        {"keep-aspect bit is no alignment", {{10, 16}, {10, 24}}, {}, {10, 30}, align::kKeepAspect, 96, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Entry e(c.sizes, c.modes);
        const ImagePiece* piece = SelectImagePiece(&e.entry, c.target, c.flags, c.dpi);
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(e.IndexOf(piece), c.chosen);
    }
    CImageEntry empty;
    // An entry without pieces and a null entry both give null, so callers must check the result.
    EXPECT_EQ(SelectImagePiece(&empty, {1, 1}, 0, 96), nullptr);
    EXPECT_EQ(SelectImagePiece(nullptr, {1, 1}, 0, 96), nullptr);
}

TEST(ImagePieceFit, StretchesUnalignedAxesAndKeepsAspect)
{
    struct Case
    {
        CSize piece;
        CSize target;
        u8 flags;
        CSize fitted;
    };
    // An aligned axis keeps the piece's size and an unaligned one takes the target's. With the
    // keep-aspect bit and one aligned axis, the free axis sets the scale: 10 x 20 stretched to
    // width 30 becomes 30 x 60, even though that is taller than the target. For 3 x 7 at width 10
    // the height is 70 / 3, truncated to 23.
    const Case cases[] = {
        {{10, 20}, {30, 30}, align::kRight | align::kKeepAspect, {15, 30}},
        {{10, 20}, {30, 30}, 0, {30, 30}},
        {{10, 20}, {30, 30}, align::kLeft | align::kTop, {10, 20}},
        {{10, 20}, {30, 30}, align::kKeepAspect, {15, 30}},
        {{10, 20}, {30, 30}, align::kTop | align::kKeepAspect, {30, 60}},
        {{10, 20}, {30, 30}, align::kTop, {30, 20}},
        {{3, 7}, {10, 10}, align::kTop | align::kKeepAspect, {10, 23}}, // truncated
        // A side of 0 cannot keep its aspect ratio: nothing is drawn.
        {{0, 0}, {30, 30}, align::kKeepAspect, {0, 0}},
        {{0, 20}, {30, 30}, align::kTop | align::kKeepAspect, {0, 0}},
        {{10, 0}, {30, 30}, align::kLeft | align::kKeepAspect, {0, 0}},
        {{10, 20}, {0, 30}, align::kKeepAspect, {0, 0}},
        {{0, 0}, {30, 30}, 0, {30, 30}}, // a solid fill stretches
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.piece.width << "x" << c.piece.height << " flags " << int(c.flags));
        ImagePiece piece;
        piece.source = {0, 0, c.piece.width, c.piece.height};
        EXPECT_EQ(FitImageSize(piece, c.target, c.flags), c.fitted);
    }
}

TEST(ImagePlacement, AlignsInsideTheDestination)
{
    const CRect destination{10, 20, 110, 80}; // 100 x 60
    struct Case
    {
        CSize piece;
        CRect destination;
        u8 flags;
        CRect placed;
    };
    // Centring puts half of the free space before the piece: 100 - 20 leaves 80, so the left edge
    // is 10 + 40 = 50. A piece larger than its destination sticks out: 11 - 20 is -9, and half of
    // that is -4, where rounding down would give -5.
    const Case cases[] = {
        {{20, 10}, destination, align::kLeft | align::kTop, {10, 20, 30, 30}},
        {{20, 10}, destination, align::kCentre | align::kMiddle, {50, 45, 70, 55}},
        {{20, 10}, destination, align::kRight | align::kBottom, {90, 70, 110, 80}},
        {{20, 10}, destination, 0, {10, 20, 110, 80}},
        {{20, 10}, {0, 0, 11, 11}, align::kCentre | align::kMiddle, {-4, 0, 16, 10}}, // halves toward zero
        {{20, 10}, {0, 0, 10, 5}, align::kRight | align::kBottom, {-10, -5, 10, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
        Entry e({c.piece});
        // Smaller than the main destination on purpose: the clip must reach the drawable
        // unchanged, and the returned rectangle must be the placed one, not cut to the clip.
        const CRect clip{0, 0, 50, 50};
        EXPECT_EQ(DrawImageEntry(&e.entry, c.destination, clip, c.flags, 96), c.placed);
        ASSERT_EQ(e.drawable.m_calls.size(), 1u);
        EXPECT_EQ(e.drawable.m_calls[0].source, (CRect{0, 0, c.piece.width, c.piece.height}));
        EXPECT_EQ(e.drawable.m_calls[0].destination, c.placed);
        EXPECT_EQ(e.drawable.m_calls[0].clip, clip);
    }
}

TEST(ImagePlacement, DrawsNothingWithoutPiecesOrSize)
{
    CImageEntry empty;
    EXPECT_EQ(DrawImageEntry(&empty, {0, 0, 10, 10}, {0, 0, 10, 10}, 0, 96), (CRect{}));
    EXPECT_EQ(DrawImageEntry(nullptr, {0, 0, 10, 10}, {0, 0, 10, 10}, 0, 96), (CRect{}));

    // With the keep-aspect bit a piece of 0 x 0 fits to 0 x 0, so the drawable is not called.
    // Without that bit the same piece would stretch over the destination.
    Entry zero({{0, 0}});
    EXPECT_EQ(DrawImageEntry(&zero.entry, {0, 0, 10, 10}, {0, 0, 10, 10}, align::kKeepAspect, 96), (CRect{}));
    EXPECT_TRUE(zero.drawable.m_calls.empty());
}

TEST(ImageEntry, ReleasesItsDrawables)
{
    CFakeDrawable a, b;
    {
        // The inner scope ends the entry while both drawables are still alive, so their counts can
        // be read afterwards.
        CImageEntry entry;
        entry.AddPiece(&a, 0, {});
        entry.AddPiece(&b, 0, {});
        // A null drawable still counts as a piece, and the entry's cleanup has to cope with it.
        entry.AddPiece(nullptr, 0, {});
        EXPECT_EQ(entry.Pieces().size(), 3u);
    }
    EXPECT_EQ(a.m_references, 0);
    EXPECT_EQ(b.m_references, 0);
}
