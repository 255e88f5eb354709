/*
 * Draws palette images and brushes on small 16-bit surfaces and compares the pixels with values
 * worked out by hand or with a second draw. The drawing tests make a surface, create an image or
 * brush tied to its CGraphics, call Draw with a source, a destination and a clip, and read the
 * result back. Image colours get a dither offset that depends on the pixel's place in a 2 x 2 tile
 * before they are packed into 5, 6 and 5 bits. Other tests build ".api" files in memory, follow an
 * image from head to pixels, and count references.
 */
#include "gui/color_tables.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "tests/gui/surface_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace
{
// Larger than any surface here (120 x 90 at most), so with this clip the surface alone cuts a
// draw.
const CRect kAll{0, 0, 1000, 1000};

u8 RedField(u16 p)
{
    // Red is the top five bits, so levels 0 and 248 read as 0 and 31; dither offsets of at most 6
    // leave both where they are.
    return static_cast<u8>(p >> 11);
}
} // namespace

TEST(ImageDraw, OneToOneWritesDitheredPaletteColours)
{
    auto g = MakeSurface(4, 2);
    // One colour everywhere: the 2 x 2 dither offsets 0, 6 / 4, 2 show.
    Released<CImage> image(MakeImage(*g, 4, 2, std::vector<u8>(8, 0), {}, {0x006432C8})); // (100, 50, 200)
    image->Draw({0, 0, 4, 2}, {0, 0, 4, 2}, kAll);
    struct Case { int x, y; u16 pixel; };
    // Packing drops the three low bits of red, so red 100, 106, 104 and 102 become 12, 13, 13 and
    // 12. The last two cases check that the pattern repeats every two pixels.
    const Case cases[] = {
        {0, 0, Pack565(100, 50, 200)},       // offset 0
        {1, 0, Pack565(106, 56, 206)},       // offset 6
        {0, 1, Pack565(104, 54, 204)},       // offset 4
        {1, 1, Pack565(102, 52, 202)},       // offset 2
        {2, 0, Pack565(100, 50, 200)},
        {3, 1, Pack565(102, 52, 202)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(PixelAt(*g, c.x, c.y), c.pixel);
    }
}

TEST(ImageDraw, PureWhiteStaysWhiteUnderEveryDitherOffset)
{
    auto g = MakeSurface(2, 2);
    Released<CImage> image(MakeImage(*g, 2, 2, {255, 255, 255, 255}));
    image->Draw({0, 0, 2, 2}, {0, 0, 2, 2}, kAll);
    // With offset 6 the sum is 261; it has to stop at 255, since cutting it to 8 bits would leave
    // 5, nearly black.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(PixelAt(*g, x, y), 0xFFFF);
}

TEST(ImageDraw, NearestForSameSizeAndTinyImagesBilinearOtherwise)
{
    // Grey levels 0, 248, 0 across: drawn twice as wide, a 3-wide image is
    // filtered (the columns between take in-between levels); a 2 x 2 image
    // never is.
    {
        auto g = MakeSurface(6, 3);
        Released<CImage> image(MakeImage(*g, 3, 3, {0, 248, 0, 0, 248, 0, 0, 248, 0}));
        // Each destination column steps half a source column, so column 1 falls halfway between 0
        // and 248 and gives 124. Being odd, it also gets offset 6: 130 >> 3 = 16.
        image->Draw({0, 0, 3, 3}, {0, 0, 6, 3}, kAll);
        // Row 0 (offsets 0 and 6): levels 0, 124, 248, 124, 0, 0 (the last
        // column has no right neighbour).
        const u8 expected[6] = {0, (124 + 6) >> 3, 248 >> 3, (124 + 6) >> 3, 0, 6 >> 3};
        for (int x = 0; x < 6; ++x)
        {
            SCOPED_TRACE(x);
            EXPECT_EQ(RedField(PixelAt(*g, x, 0)), expected[x]);
        }
    }
    {
        auto g = MakeSurface(4, 4);
        Released<CImage> image(MakeImage(*g, 2, 2, {0, 248, 248, 0}));
        image->Draw({0, 0, 2, 2}, {0, 0, 4, 4}, kAll);
        const u8 expected[4][4] = {{0, 0, 31, 31}, {0, 0, 31, 31}, {31, 31, 0, 0}, {31, 31, 0, 0}};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                // Offsets of at most 6 never lift 0 to the next 5-bit step.
                EXPECT_EQ(RedField(PixelAt(*g, x, y)), expected[y][x]);
            }
    }
    {
        // The same size copies without filtering: a 10 x 10 checkerboard stays crisp.
        auto g = MakeSurface(10, 10);
        std::vector<u8> checker(100);
        for (int i = 0; i < 100; ++i)
            checker[i] = ((i % 10 + i / 10) & 1) ? 248 : 0;
        Released<CImage> image(MakeImage(*g, 10, 10, checker));
        image->Draw({0, 0, 10, 10}, {0, 0, 10, 10}, kAll);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(RedField(PixelAt(*g, i % 10, i / 10)), checker[i] ? 31 : 0) << i;
    }
}

TEST(ImageDraw, AlphaBlendsAndZeroAlphaLeavesPixels)
{
    const u16 background = 0x1234;
    auto g = MakeSurface(4, 1, background);
    // White at alpha nibbles 0, 15, 8, 0 (low nibble first).
    Released<CImage> image(MakeImage(*g, 4, 1, {255, 255, 255, 255}, {0xF0, 0x08}));
    image->Draw({0, 0, 4, 1}, {0, 0, 4, 1}, kAll);
    EXPECT_EQ(PixelAt(*g, 0, 0), background);
    EXPECT_EQ(PixelAt(*g, 1, 0), 0xFFFF);
    EXPECT_EQ(PixelAt(*g, 3, 0), background);
    // Alpha 8 x 17 = 136 over the background's expanded fields.
    const int er = SglColorTables::expand5[background >> 11];
    const int eg = SglColorTables::expand6[(background >> 5) & 63];
    const int eb = SglColorTables::expand5[background & 31];
    EXPECT_EQ(PixelAt(*g, 2, 0),
              Pack565(er + ((255 - er) * 136 >> 8), eg + ((255 - eg) * 136 >> 8), eb + ((255 - eb) * 136 >> 8)));
}

TEST(ImageDraw, ScaledAlphaIsInterpolatedLikeTheColour)
{
    auto g = MakeSurface(6, 3, 0);
    // White everywhere; alpha columns 0, 15, 0.
    Released<CImage> image(MakeImage(*g, 3, 3, std::vector<u8>(9, 255), {0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00}));
    image->Draw({0, 0, 3, 3}, {0, 0, 6, 3}, kAll);
    // Row 0: alpha 0, 127, 255, 127, 0, 0; over black the red level is
    // 255 x alpha >> 8 (white saturates under the dither offset).
    const int alpha[6] = {0, 127, 255, 127, 0, 0};
    for (int x = 0; x < 6; ++x)
    {
        SCOPED_TRACE(x);
        // 127 is the halfway value 127.5 cut down. 255 x 127 is 32385, which shifts to 126 and
        // reads as red 15.
        const int level = alpha[x] == 255 ? 255 : (255 * alpha[x] >> 8);
        EXPECT_EQ(RedField(PixelAt(*g, x, 0)), level >> 3);
    }
}

TEST(ImageDraw, SourceGivesOnlyASizeAndIsClampedToTheImage)
{
    std::vector<u8> ramp(16);
    for (int i = 0; i < 16; ++i)
        ramp[i] = static_cast<u8>(i * 16);
    // The destination is twice the image's size, so the draw is filtered, and the sixteen levels
    // all differ. A source position that was honoured, or a scale taken from 100 instead of 4,
    // would change the snapshot.
    auto reference = MakeSurface(8, 8);
    Released<CImage> a(MakeImage(*reference, 4, 4, ramp));
    a->Draw({0, 0, 4, 4}, {0, 0, 8, 8}, kAll);

    struct Case { CRect source; const char* what; };
    const Case cases[] = {
        {{2, 2, 6, 6}, "offset source"},
        {{0, 0, 100, 100}, "source larger than the image"},
        {{-50, -50, 50, 50}, "source around the image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto g = MakeSurface(8, 8);
        Released<CImage> image(MakeImage(*g, 4, 4, ramp));
        image->Draw(c.source, {0, 0, 8, 8}, kAll);
        EXPECT_EQ(Snapshot(*g), Snapshot(*reference));
    }
}

TEST(ImageDraw, DrawsNothingWithoutSomethingToDrawOrSomewhereToDrawIt)
{
    struct Case { CRect source, destination, clip; i32 mode; const char* what; };
    // The last row has good rectangles, so its mode alone stops it. The image is white and the
    // background 0x0841 is not, so a stray pixel would show.
    const Case cases[] = {
        {{0, 0, 0, 2}, {0, 0, 2, 2}, kAll, 4, "empty source"},
        {{2, 2, 0, 0}, {0, 0, 2, 2}, kAll, 4, "inverted source"},
        {{0, 0, 2, 2}, {0, 0, 2, 2}, {1, 1, 1, 1}, 4, "empty clip"},
        {{0, 0, 2, 2}, {5, 5, 7, 7}, kAll, 4, "off the surface"},
        {{0, 0, 2, 2}, {0, 0, 2, 2}, kAll, 1, "mode 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto g = MakeSurface(4, 4, 0x0841);
        g->SetMode(c.mode);
        Released<CImage> image(MakeImage(*g, 2, 2, {255, 255, 255, 255}));
        image->Draw(c.source, c.destination, c.clip);
        EXPECT_EQ(Snapshot(*g), std::vector<u16>(16, 0x0841));
    }
    // No pixels yet.
    auto g = MakeSurface(2, 2, 0x0841);
    Released<CImage> empty(new CImage(g.get(), 2, 2));
    empty->Draw({0, 0, 2, 2}, {0, 0, 2, 2}, kAll);
    EXPECT_EQ(Snapshot(*g), std::vector<u16>(4, 0x0841));
}

TEST(ImageDraw, ClipAndSurfaceEdgesKeepSourcePositions)
{
    std::vector<u8> ramp(16);
    for (int i = 0; i < 16; ++i)
        ramp[i] = static_cast<u8>(i * 16);
    auto g = MakeSurface(4, 4, 0x0841);
    Released<CImage> image(MakeImage(*g, 4, 4, ramp));
    // Half the destination lies left of the surface, and the clip cuts the bottom row.
    image->Draw({0, 0, 4, 4}, {-2, 0, 2, 4}, {0, 0, 4, 3});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // With the left edge at -2, surface column x shows source column x + 2. Pixel (1, 2)
            // is ramp[11] = 176, plus 6 is 182, and reads 22. Levels are multiples of 16, so the
            // offsets 4 and 2 of odd rows give the same fields.
            if (x < 2 && y < 3)
                EXPECT_EQ(RedField(PixelAt(*g, x, y)), std::min(255, ramp[y * 4 + x + 2] + (x & 1 ? 6 : 0)) >> 3);
            else
                EXPECT_EQ(PixelAt(*g, x, y), 0x0841);
        }
}

TEST(ImageDraw, LargeAreasDrawAsTheSameDrawInSmallPieces)
{
    // A large draw packs the palette once; drawn through clips of at most
    // 31 x 31 pixels the same draw goes pixel by pixel. Both must give the
    // same picture, over a background that alpha lets through.
    struct Case
    {
        const char* name;
        int w, h;          // image
        CRect destination; // on a 120 x 90 surface
        bool alpha;
    };
    const Case cases[] = {
        {"opaque 1:1", 100, 70, {5, 3, 105, 73}, false},
        {"opaque, odd left, cut by the surface", 100, 70, {-7, 1, 93, 71}, false},
        {"alpha 1:1, odd left and top", 90, 60, {11, 7, 101, 67}, true},
        {"alpha, half off the right edge", 90, 60, {61, 30, 151, 90}, true},
        {"two columns stretched (nearest)", 2, 80, {1, 2, 101, 82}, false},
        {"alpha, one row stretched (nearest)", 90, 1, {0, 5, 117, 85}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<u32> colours(256);
        for (int i = 0; i < 256; ++i)
            colours[i] = (static_cast<u32>(i * 37 % 256) << 16) | (static_cast<u32>(255 - i) << 8) | static_cast<u32>(i * 91 % 256);
        std::vector<u8> indices(static_cast<size_t>(c.w) * c.h);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<u8>(i * 7 + i / 13);
        std::vector<u8> alpha;
        if (c.alpha)
        {
            alpha.resize(CImage::AlphaPlaneSize(c.w, c.h));
            for (size_t i = 0; i < alpha.size(); ++i)
                alpha[i] = static_cast<u8>(i * 29 + i / 5); // every level 0..15 in both halves
        }
        auto whole = MakeSurface(120, 90, 0x5AEB);
        auto pieces = MakeSurface(120, 90, 0x5AEB);
        Released<CImage> a(MakeImage(*whole, c.w, c.h, indices, alpha, colours));
        Released<CImage> b(MakeImage(*pieces, c.w, c.h, indices, alpha, colours));
        const CRect source{0, 0, c.w, c.h};
        a->Draw(source, c.destination, kAll);
        // The clips tile the surface in 4 x 3 pieces without overlap, since right and bottom edges
        // are exclusive. An overlap would blend translucent pixels twice and spoil the comparison.
        for (int y = 0; y < 90; y += 31)
            for (int x = 0; x < 120; x += 31)
                b->Draw(source, c.destination, {x, y, x + 31, y + 31});
        EXPECT_EQ(Snapshot(*whole), Snapshot(*pieces));
        // Two untouched surfaces would also be equal; this rules that out.
        EXPECT_NE(Snapshot(*whole), Snapshot(*MakeSurface(120, 90, 0x5AEB))); // it drew
    }
}

namespace
{
// An ".api" file: head, then the body stored as it is or zlib-compressed.
std::string ApiFile(u32 w, u32 h, bool alpha, bool compressed, size_t cut = 0)
{
    // Palette entry i is the grey (i, i, i), and pixel i has index 40 x i cut to 8 bits, so pixel
    // 1 must read as grey 40.
    std::string body(768, '\0');
    for (int i = 0; i < 256; ++i)
        body[i * 3] = body[i * 3 + 1] = body[i * 3 + 2] = static_cast<char>(i);
    for (u32 i = 0; i < w * h; ++i)
        body.push_back(static_cast<char>(i * 40));
    // 0xF0 gives even columns alpha 0 and odd columns alpha 15.
    if (alpha)
        body.append(static_cast<size_t>((w + 1) / 2) * h, static_cast<char>(0xF0));
    std::string file = "API";
    file.push_back(static_cast<char>((alpha ? 1 : 0) | (compressed ? 2 : 0)));
    auto put32 = [&file](u32 v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<char>(v >> (8 * i)));
    };
    put32(w);
    put32(h);
    if (compressed)
    {
        // compress takes the buffer's capacity in size and puts the stream's length there, so z is
        // cut to it before the length field is written.
        uLongf size = compressBound(body.size());
        std::string z(size, '\0');
        compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size());
        z.resize(size);
        put32(static_cast<u32>(z.size()));
        file += z;
    }
    else
        file += body;
    // The cut comes after the length field was written, so a shortened compressed file claims more
    // than it holds.
    file.resize(file.size() - cut);
    return file;
}

CStrA Bytes(const std::string& s)
{
    return CStrA(s.data(), static_cast<u32>(s.size()));
}
} // namespace

TEST(ApiImage, LoadsPlainAndCompressedAndRefusesShortFiles)
{
    CGraphics g;
    struct Case { std::string file; bool loads; const char* what; };
    // 783 is 12 bytes of head, 768 of palette, 2 indices and 1 byte of alpha. The 70000-wide file
    // has its whole body, so a lack of data is not what gets it refused.
    const Case cases[] = {
        {ApiFile(2, 1, true, false), true, "2 x 1 with alpha: 783 bytes"},
        {ApiFile(2, 1, true, false, 1), false, "one byte short"},
        {ApiFile(3, 2, false, true), true, "compressed"},
        {ApiFile(3, 2, false, true, 5), false, "compressed stream cut"},
        {ApiFile(70000, 1, false, false), false, "wider than any image"},
        {ApiFile(0, 5, false, false), false, "no pixels"},
        {ApiFile(2, 1, false, false).substr(0, 14), false, "a head only"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CImage* image = g.LoadImage(Bytes(c.file));
        EXPECT_EQ(image != nullptr, c.loads);
        if (image)
        {
            EXPECT_EQ(image->Pixels()[1], 40);
            EXPECT_EQ(image->Palette()[3 * 200], 200);
            image->Release();
        }
    }
    EXPECT_EQ(ApiFile(2, 1, true, false).size(), 783u);
}

TEST(ApiImage, HeadGivesSizeAndPixelsLoadOnFirstDraw)
{
    auto g = MakeSurface(2, 1, 0x0841);
    const std::string file = ApiFile(2, 1, false, false);
    // Twelve bytes are a head for CreateImage, but not an image for LoadImage.
    EXPECT_EQ(g->LoadImage(Bytes(file.substr(0, 12))), nullptr);
    Released<CImage> image(g->CreateImage(u"ok.api", Bytes(file.substr(0, 12))));
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetHeight(), 1);
    EXPECT_FALSE(image->HasPixels());

    // Without a reader the image draws nothing; a failed read keeps the name
    // for the next try; a good one loads the pixels and empties the name.
    image->Draw({0, 0, 2, 1}, {0, 0, 2, 1}, kAll);
    int reads = 0;
    bool fail = true;
    // The reader captures its variables by reference: changing fail below changes its answer, and
    // they must live as long as a draw can call it.
    g->SetImageFileReader([&](const CStr& name, CStrA& bytes) {
        ++reads;
        EXPECT_EQ(name, CStr(u"ok.api"));
        if (fail)
            return false;
        bytes = Bytes(file);
        return true;
    });
    image->Draw({0, 0, 2, 1}, {0, 0, 2, 1}, kAll);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(image->GetName(), CStr(u"ok.api"));
    EXPECT_EQ(PixelAt(*g, 1, 0), 0x0841);
    fail = false;
    // The first of these two draws reads the file and fills in the pixels; the second finds them
    // there and does not read again, so reads stays at 2.
    image->Draw({0, 0, 2, 1}, {0, 0, 2, 1}, kAll);
    image->Draw({0, 0, 2, 1}, {0, 0, 2, 1}, kAll);
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(image->GetName().IsEmpty());
    // Pixel 1 is grey 40 with offset 6: 46 >> 3 is 5, while the background's red field is 1.
    EXPECT_EQ(RedField(PixelAt(*g, 1, 0)), (40 + 6) >> 3);
}

TEST(Brush, FillsOpaqueAndBlendsTranslucentColours)
{
    const u16 background = Pack565(0, 0, 248);
    struct Case { u32 colour; u16 inside; const char* what; };
    // Each channel moves alpha / 256 of the way from the background: red goes from 0 to 255 x 128
    // >> 8 = 127, blue from 248 by 7 x 128 >> 8 = 3 to 251. No dither offset is added.
    const Case cases[] = {
        {0xFFFF8040, Pack565(0xFF, 0x80, 0x40), "opaque: packed without dither"},
        {0x80FFFFFF, Pack565(127, 127, 248 + ((255 - 248) * 128 >> 8)), "alpha 128 over blue"},
        {0x00FFFFFF, background, "alpha 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto g = MakeSurface(4, 4, background);
        Released<CBrush> brush(g->CreateBrush(c.colour));
        EXPECT_EQ(brush->GetWidth(), 0);
        EXPECT_EQ(brush->GetHeight(), 0);
        // The source is not used; the destination is cut by the clip.
        brush->Draw({0, 0, 0, 0}, {1, 1, 10, 10}, {0, 0, 3, 4});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                // The clip ends at x 3 and the surface at y 4, which leaves six pixels: x 1 to 2,
                // y 1 to 3.
                const bool inside = x >= 1 && x < 3 && y >= 1;
                EXPECT_EQ(PixelAt(*g, x, y), inside ? c.inside : background);
            }
    }
}

TEST(Brush, InModeOneFillsTheDeviceBitmapOnly)
{
    auto g = MakeSurface(2, 2, 0x0841);
    g->SetMode(1);
    // In mode 1 the alpha of 0x40 does not blend: the device bitmap gets full red, 0xF800, while
    // the surface keeps its background.
    Released<CBrush> brush(g->CreateBrush(0x40FF0000));
    brush->Draw({}, {0, 0, 2, 2}, kAll);
    EXPECT_EQ(Snapshot(*g), std::vector<u16>(4, 0x0841));
    EXPECT_EQ(g->GetDeviceBitmap()[0], 0xF800);
    EXPECT_EQ(g->GetDeviceBitmap()[1], 0xF800);
}

TEST(Drawable, LastReleaseDeletes)
{
    CGraphics g;
    // A new drawable starts with one reference that belongs to its creator, so one AddRef calls
    // for two releases. The pointer may not be used after the last one.
    CBrush* brush = g.CreateBrush(0xFF000000);
    brush->AddRef();
    EXPECT_EQ(brush->GetReferences(), 2);
    brush->Release();
    EXPECT_EQ(brush->GetReferences(), 1);
    brush->Release(); // deleted: the sanitizer reports a leak or a double free otherwise
    CImage* image = new CImage(&g, 3, 3);
    image->AddRef();
    image->Release();
    image->Release();
}
