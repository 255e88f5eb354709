// Loading images from ".api" and PNG files: every PNG colour type and depth,
// transparency and interlacing, refusal of truncated and corrupt files, and
// ".api" round trips through the writer.
#include "gui/api_format.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/png_image.h"
#include "tests/gui/surface_test_util.h"
#include "tools/apiwrite/api_writer.h"
#include "tools/apiwrite/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{
CStrA Bytes(const std::vector<u8>& v)
{
    // The length is passed explicitly because image files hold zero bytes, which would end a plain
    // C string early.
    return CStrA(v.data(), static_cast<u32>(v.size()));
}

// A sample pattern that reaches every value of a depth across the picture.
u16 Sample(u32 x, u32 y, int channel, int depth)
{
    // The remainder keeps each sample below 2^depth, so for palette types it is also a valid entry
    // number. At x 6, y 4, channel 0 the sum is 754: 2 at depth 2, 242 at depth 8.
    const u32 max = (1u << depth) - 1;
    return static_cast<u16>((x * 37 + y * 91 + static_cast<u32>(channel) * 53 + x * y * 7) % (max + 1));
}

// What one sample of a depth reads as in 8 bits: low depths scale up by
// repeating their bits, 16 bits keep the high byte.
u32 To8(u16 v, int depth)
{
    // The factors are 255 / 1, 255 / 3 and 255 / 15, so the largest value of a depth gives exactly
    // 255. A 2-bit 2 becomes 170; a 16-bit 754 (0x02F2) becomes 2.
    switch (depth)
    {
    case 1:
        return v * 255u;
    case 2:
        return v * 85u;
    case 4:
        return v * 17u;
    case 16:
        return v >> 8u;
    default:
        return v;
    }
}

// The word 0xAARRGGBB each pixel of a described PNG must decode to, worked
// out from the PNG rules rather than from libpng's transformations.
std::vector<u32> ExpectedPixels(const PngSpec& spec)
{
    const int channels = PngChannels(spec.colourType);
    std::vector<u32> out;
    for (u32 y = 0; y < spec.height; ++y)
    {
        for (u32 x = 0; x < spec.width; ++x)
        {
            // Samples lie row by row with a pixel's channels side by side, as MakeSpec pushes
            // them. With 3 channels and width 7, pixel (2, 1) starts at (7 + 2) x 3 = 27.
            const u16* s = &spec.samples[(static_cast<size_t>(y) * spec.width + x) * channels];
            u32 r = 0, g = 0, b = 0, a = 255;
            switch (spec.colourType)
            {
            case PNG_COLOR_TYPE_GRAY:
                r = g = b = To8(s[0], spec.bitDepth);
                // The transparent colour is compared at full depth, before scaling. At 16 bits the
                // samples 0 and 37 both read as 0 in 8 bits, yet a transparent 0 must hide the
                // first alone.
                if (spec.hasTransparentColour && s[0] == spec.transparent[0])
                    a = 0;
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                r = g = b = To8(s[0], spec.bitDepth);
                a = To8(s[1], spec.bitDepth);
                break;
            case PNG_COLOR_TYPE_RGB:
                r = To8(s[0], spec.bitDepth);
                g = To8(s[1], spec.bitDepth);
                b = To8(s[2], spec.bitDepth);
                if (spec.hasTransparentColour && s[0] == spec.transparent[0] && s[1] == spec.transparent[1] &&
                    s[2] == spec.transparent[2])
                    a = 0;
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                r = To8(s[0], spec.bitDepth);
                g = To8(s[1], spec.bitDepth);
                b = To8(s[2], spec.bitDepth);
                a = To8(s[3], spec.bitDepth);
                break;
            case PNG_COLOR_TYPE_PALETTE:
                // Palette samples are entry numbers and are not scaled. An entry past the end of
                // paletteAlpha keeps alpha 255, since a PNG may list alpha for fewer entries than
                // the palette has.
                r = spec.palette[s[0] * 3];
                g = spec.palette[s[0] * 3 + 1];
                b = spec.palette[s[0] * 3 + 2];
                if (s[0] < spec.paletteAlpha.size())
                    a = spec.paletteAlpha[s[0]];
                break;
            }
            out.push_back((a << 24) | (r << 16) | (g << 8) | b);
        }
    }
    return out;
}

// Builds the description that both Encode and ExpectedPixels read, so one set of samples gives the
// file and the expected result. The default 7 x 5 leaves none of the seven Adam7 passes empty (the
// second needs 5 columns, the third 5 rows), and at depths 1, 2 and 4 its rows end inside a byte.
PngSpec MakeSpec(int colourType, int depth, bool interlaced, bool transparency, u32 w = 7, u32 h = 5)
{
    PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = colourType;
    spec.bitDepth = depth;
    spec.interlaced = interlaced;
    const int channels = PngChannels(colourType);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                spec.samples.push_back(Sample(x, y, c, depth));
    if (colourType == PNG_COLOR_TYPE_PALETTE)
    {
        const int entries = 1 << depth;
        for (int i = 0; i < entries; ++i)
        {
            spec.palette.push_back(static_cast<u8>(i * 40 + 3));
            spec.palette.push_back(static_cast<u8>(255 - i * 16));
            spec.palette.push_back(static_cast<u8>(i * 90));
        }
        if (transparency)
            spec.paletteAlpha = {0, 128}; // the other entries stay opaque
    }
    else if (transparency)
    {
        spec.hasTransparentColour = true;
        // Grey sets one component and RGB three. Taking the colour from the picture itself makes
        // sure that at least one pixel comes out transparent.
        for (int c = 0; c < 3 && c < channels; ++c)
            spec.transparent[c] = spec.samples[c]; // the top-left pixel's colour
    }
    return spec;
}

std::vector<u8> Encode(const PngSpec& spec)
{
    std::vector<u8> png;
    EXPECT_TRUE(EncodePng(spec, png));
    return png;
}

// Rewrites the CRC of the chunk whose data starts at dataOffset after its
// data was changed in place.
void FixChunkCrc(std::vector<u8>& png, size_t lengthOffset)
{
    // lengthOffset is where the chunk's big-endian length field starts, eight bytes before its
    // data. The length must still be true and the chunk must lie wholly inside png, since nothing
    // here checks the bounds.
    const u32 length = (u32{png[lengthOffset]} << 24) | (u32{png[lengthOffset + 1]} << 16) |
                       (u32{png[lengthOffset + 2]} << 8) | png[lengthOffset + 3];
    const size_t typeOffset = lengthOffset + 4;
    // A PNG chunk's CRC covers its four type bytes and its data but not the length field, hence
    // length + 4. It is stored right after the data, for the 13 bytes of IHDR at offset 29.
    const u32 crc = static_cast<u32>(crc32(0, png.data() + typeOffset, length + 4));
    const size_t at = typeOffset + 4 + length;
    png[at] = static_cast<u8>(crc >> 24);
    png[at + 1] = static_cast<u8>(crc >> 16);
    png[at + 2] = static_cast<u8>(crc >> 8);
    png[at + 3] = static_cast<u8>(crc);
}

// Overwrites four bytes in place, so v must already reach at + 4. A chunk changed this way has a
// stale CRC until FixChunkCrc runs, which must come after the last change.
void PutBigEndian(std::vector<u8>& v, size_t at, u32 value)
{
    v[at] = static_cast<u8>(value >> 24);
    v[at + 1] = static_cast<u8>(value >> 16);
    v[at + 2] = static_cast<u8>(value >> 8);
    v[at + 3] = static_cast<u8>(value);
}

constexpr size_t kIhdrLength = 8;  // the IHDR chunk's length field follows the signature
constexpr size_t kIhdrWidth = 16;  // its width, then the height at 20
} // namespace

TEST(PngDecode, EveryColourTypeDepthTransparencyAndInterlace)
{
    struct Case
    {
        int type, depth;
        bool interlaced, transparency;
    };
    // The table holds every pairing of colour type and depth that PNG allows; interlacing and tRNS
    // are spread over the pairs instead of being multiplied out. The two alpha types have no
    // transparent case because PNG forbids tRNS there.
    const Case cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, false},       {PNG_COLOR_TYPE_GRAY, 2, false, false},
        {PNG_COLOR_TYPE_GRAY, 4, true, false},        {PNG_COLOR_TYPE_GRAY, 8, false, true},
        {PNG_COLOR_TYPE_GRAY, 16, true, true},        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false}, {PNG_COLOR_TYPE_RGB, 8, false, false},
        {PNG_COLOR_TYPE_RGB, 8, true, true},          {PNG_COLOR_TYPE_RGB, 16, false, true},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},   {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {PNG_COLOR_TYPE_PALETTE, 1, false, true},     {PNG_COLOR_TYPE_PALETTE, 2, true, false},
        {PNG_COLOR_TYPE_PALETTE, 4, false, true},     {PNG_COLOR_TYPE_PALETTE, 8, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " depth " << c.depth << " interlaced "
                                        << c.interlaced << " tRNS " << c.transparency);
        const PngSpec spec = MakeSpec(c.type, c.depth, c.interlaced, c.transparency);
        const std::vector<u8> png = Encode(spec);
        i32 w = 0, h = 0;
        std::unique_ptr<u32[]> pixels;
        // These checks stop the test on failure: the comparison below reads 35 words from pixels,
        // which would run past the buffer if the decoded picture were smaller.
        ASSERT_TRUE(DecodePng(png.data(), png.size(), w, h, pixels));
        ASSERT_EQ(w, 7);
        ASSERT_EQ(h, 5);
        const std::vector<u32> expected = ExpectedPixels(spec);
        EXPECT_EQ(std::vector<u32>(pixels.get(), pixels.get() + expected.size()), expected);
    }
}

TEST(PngDecode, RefusesEveryTruncationOfThePixelData)
{
    // Cut anywhere before the end of the last IDAT chunk (its CRC included):
    // refused without a read past the data. A file missing only IEND still
    // holds every pixel and loads.
    const std::vector<u8> png = Encode(MakeSpec(PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 9, 6));
    constexpr size_t kIendSize = 12;
    for (size_t cut = 0; cut < png.size() - kIendSize; ++cut)
    {
        // Each part gets a buffer of its own, so that a read past the cut leaves the allocation,
        // where a memory checker can see it, instead of finding the rest of png. Cut 0 gives an
        // empty vector, whose data() may be null.
        std::vector<u8> part(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
        i32 w = 0, h = 0;
        std::unique_ptr<u32[]> pixels;
        EXPECT_FALSE(DecodePng(part.data(), part.size(), w, h, pixels)) << "cut at " << cut;
        EXPECT_FALSE(pixels);
    }
    i32 w = 0, h = 0;
    std::unique_ptr<u32[]> pixels;
    EXPECT_TRUE(DecodePng(png.data(), png.size() - kIendSize, w, h, pixels));
}

TEST(PngDecode, RefusesCorruptFiles)
{
    const std::vector<u8> good = Encode(MakeSpec(PNG_COLOR_TYPE_RGB, 8, false, false, 16, 16));
    struct Case
    {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change)
    {
        std::vector<u8> bytes = good;
        change(bytes);
        cases.push_back({what, bytes});
    };
    add("bad signature", [](std::vector<u8>& b) { b[1] = 'Q'; });
    add("IHDR checksum", [](std::vector<u8>& b) { b[kIhdrWidth + 3] ^= 1; });
    // The file ends with the 12 bytes of IEND, preceded by the 4 of the pixel chunk's CRC. Offset
    // size - 20 is therefore still inside the pixel data.
    add("pixel data checksum", [](std::vector<u8>& b) { b[b.size() - 20] ^= 0x55; });
    add("pixel data not a zlib stream",
        [](std::vector<u8>& b)
        {
            // The low four bits of a zlib stream's first byte name the method, 8 for deflate;
            // flipped they read 7. The CRC is then rewritten so that the refusal has to come from
            // inflating the data.
            b[41] ^= 0xFF; // the first bytes of the IDAT data: the zlib header
            FixChunkCrc(b, 33);
        });
    add("width 0",
        [](std::vector<u8>& b)
        {
            PutBigEndian(b, kIhdrWidth, 0);
            FixChunkCrc(b, kIhdrLength);
        });
    add("wider than any image",
        [](std::vector<u8>& b)
        {
            PutBigEndian(b, kIhdrWidth, 40000);
            FixChunkCrc(b, kIhdrLength);
        });
    add("more pixels than the decoder takes",
        [](std::vector<u8>& b)
        {
            // 30000 x 30000 is 900 million pixels, 3.6 GB at four bytes each. Both sides are below
            // the 40000 refused above, so the product is what counts here.
            PutBigEndian(b, kIhdrWidth, 30000);
            PutBigEndian(b, kIhdrWidth + 4, 30000);
            FixChunkCrc(b, kIhdrLength);
        });
    add("pixels missing for the size",
        [](std::vector<u8>& b)
        {
            // Sixteen rows of 1 filter byte and 48 colour bytes inflate to 784 bytes, while 17
            // rows need 833.
            PutBigEndian(b, kIhdrWidth + 4, 17); // one row more than the data holds
            FixChunkCrc(b, kIhdrLength);
        });
    add("empty", [](std::vector<u8>& b) { b.clear(); });

    // The signature's 8 bytes and the 25 of IHDR put the next chunk's length at 33, its type at 37
    // and its data at 41. With another chunk in between, the zlib case would change the wrong
    // bytes.
    ASSERT_EQ(std::string(good.begin() + 37, good.begin() + 41), "IDAT"); // the layout the cases rely on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        i32 w = 0, h = 0;
        std::unique_ptr<u32[]> pixels;
        EXPECT_FALSE(DecodePng(c.bytes.data(), c.bytes.size(), w, h, pixels));
        CGraphics g;
        EXPECT_EQ(g.LoadImage(Bytes(c.bytes)), nullptr);
    }
}

namespace
{
// Two reads from the source, the second one byte past its end; false when
// libpng's error jump came back.
bool ReadPastEnd(png_structp png, u8* out)
{
    // setjmp gives 0 when first called and non-zero when png_longjmp comes back. The reads stay in
    // this function because its frame must still be live at the jump, and it holds no objects
    // whose destructors the jump would skip.
    if (setjmp(png_jmpbuf(png)))
        return false;
    PngMemoryRead(png, out, 3);
    PngMemoryRead(png, out + 3, 2);
    return true;
}
} // namespace

TEST(PngMemoryRead, FailsOnAReadPastTheEnd)
{
    const u8 data[4] = {1, 2, 3, 4};
    PngMemorySource source{data, sizeof data, 0};
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, nullptr);
    ASSERT_NE(png, nullptr);
    png_set_read_fn(png, &source, PngMemoryRead);
    u8 out[8] = {};
    const bool completed = ReadPastEnd(png, out);
    png_destroy_read_struct(&png, nullptr, nullptr);
    EXPECT_FALSE(completed);
    // The failed read must not move the position past 3. Had it copied the one byte left, out[3]
    // would be 4 instead of the 0 it started with.
    EXPECT_EQ(source.position, 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0); // nothing of the failed read was copied
}

TEST(PngImage, OpaquePixelsGiveNoAlphaPlaneOneTranslucentPixelGivesEveryPixelANibble)
{
    CGraphics g;
    std::vector<u32> pixels(6, 0xFF204060);
    std::vector<u8> png;
    ASSERT_TRUE(EncodeArgbPng(3, 2, pixels.data(), png));
    Released<CImage> opaque(g.LoadImage(Bytes(png)));
    ASSERT_NE(opaque.get(), nullptr);
    EXPECT_EQ(opaque->Alpha(), nullptr);

    pixels[4] = 0x80204060; // x 1, y 1
    ASSERT_TRUE(EncodeArgbPng(3, 2, pixels.data(), png));
    Released<CImage> translucent(g.LoadImage(Bytes(png)));
    ASSERT_NE(translucent.get(), nullptr);
    ASSERT_NE(translucent->Alpha(), nullptr);
    // Two bytes a row: x 0 low nibble, x 1 high nibble, x 2 low nibble.
    const std::vector<u8> plane(translucent->Alpha(), translucent->Alpha() + 4);
    // Alpha 0x80 becomes nibble 8 at x 1 of the second row, making that row's first byte 0x8F. x 2
    // has no partner, so its high nibble stays 0.
    EXPECT_EQ(plane, (std::vector<u8>{0xFF, 0x0F, 0x8F, 0x0F}));
}

TEST(PngImage, HeadGivesTheSizeAndPixelsLoadLater)
{
    CGraphics g;
    const std::vector<u8> png = Encode(MakeSpec(PNG_COLOR_TYPE_PALETTE, 4, false, false, 11, 3));
    Released<CImage> image(g.CreateImage(u"logo", Bytes(png)));
    ASSERT_NE(image.get(), nullptr);
    EXPECT_EQ(image->GetWidth(), 11);
    EXPECT_EQ(image->GetHeight(), 3);
    EXPECT_FALSE(image->HasPixels());
    EXPECT_EQ(image->GetName(), CStr(u"logo"));

    g.LoadImagePixels(image.get(), Bytes(png));
    EXPECT_TRUE(image->HasPixels());

    // Data that is neither an ".api" head nor a PNG makes no image.
    EXPECT_EQ(g.CreateImage(u"junk", CStrA("not an image at all, not at all")), nullptr);
    EXPECT_EQ(g.CreateImage(u"short", CStrA("AP")), nullptr);
}

TEST(PngImage, FailedLoadLeavesTheImageAsItWas)
{
    CGraphics g;
    Released<CImage> image(g.CreateImage(u"x", Bytes(Encode(MakeSpec(PNG_COLOR_TYPE_RGB, 8, false, false, 4, 4)))));
    ASSERT_NE(image.get(), nullptr);
    std::vector<u8> png = Encode(MakeSpec(PNG_COLOR_TYPE_RGB, 8, false, false, 4, 4));
    // Half the file lacks the end of the pixel data, so the load fails; the image then keeps the
    // size it got from CreateImage.
    png.resize(png.size() / 2);
    g.LoadImagePixels(image.get(), Bytes(png));
    EXPECT_FALSE(image->HasPixels());
    EXPECT_EQ(image->GetWidth(), 4);
}

// ---- ".api" files ----

namespace
{
ApiImage SampleApiImage(u32 w, u32 h, bool alpha)
{
    ApiImage image = MakeApiImage(w, h);
    for (size_t i = 0; i < image.palette.size(); ++i)
        image.palette[i] = static_cast<u8>(i * 7 + 1);
    for (size_t i = 0; i < image.indices.size(); ++i)
        image.indices[i] = static_cast<u8>(i * 13 + 5);
    if (alpha)
    {
        // Rows are padded to whole bytes: 5 x 3 takes 3 bytes a row, 9 in all. The pattern also
        // fills the spare nibbles, and the round trip has to keep them.
        image.alpha.resize(api::AlphaPlaneSize(w, h));
        for (size_t i = 0; i < image.alpha.size(); ++i)
            image.alpha[i] = static_cast<u8>(i * 29 + 3);
    }
    return image;
}

// Makes the twelve-byte head: the letters API, a flags byte, then width and height in
// little-endian order, so that 800 becomes 20 03 00 00 in hex. The sizes go in unchecked, which
// lets the tests claim any size.
std::vector<u8> Head(u8 flags, u32 w, u32 h)
{
    std::vector<u8> v = {'A', 'P', 'I', flags};
    for (u32 x : {w, h})
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<u8>(x >> (8 * i)));
    return v;
}

void PutU32(std::vector<u8>& v, u32 x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<u8>(x >> (8 * i)));
}

// A compressed file whose stream holds the given bytes (of any length).
std::vector<u8> CompressedFile(u8 flags, u32 w, u32 h, const std::vector<u8>& body)
{
    // The compressed flag is added here, so callers pass just the others. compress takes the
    // buffer's capacity in size and puts the stream's length there; that length is stored at
    // offset 12 and the stream starts at 16.
    std::vector<u8> v = Head(flags | api::kFlagCompressed, w, h);
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::vector<u8> stream(size);
    compress(stream.data(), &size, body.data(), static_cast<uLong>(body.size()));
    PutU32(v, static_cast<u32>(size));
    v.insert(v.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
    return v;
}
} // namespace

TEST(ApiFile, RoundTripsPlainAndCompressedWithAndWithoutAlpha)
{
    struct Case
    {
        u32 w, h;
        bool alpha, compress;
    };
    const Case cases[] = {
        {1, 1, false, false}, {2, 1, true, false}, {5, 3, true, false},  {5, 3, true, true},
        {64, 2, false, true}, {3, 7, true, true},  {300, 1, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " alpha " << c.alpha << " compressed " << c.compress);
        const ApiImage original = SampleApiImage(c.w, c.h, c.alpha);
        std::vector<u8> file;
        ASSERT_TRUE(EncodeApiImage(original, c.compress, file));
        EXPECT_EQ(file[3], (c.alpha ? 1 : 0) | (c.compress ? 2 : 0));
        if (!c.compress)
        {
            EXPECT_EQ(file.size(), 12 + api::BodySize(c.w, c.h, c.alpha));
        }

        CGraphics g;
        Released<CImage> image(g.LoadImage(Bytes(file)));
        ASSERT_NE(image.get(), nullptr);
        ASSERT_EQ(image->GetWidth(), static_cast<i32>(c.w));
        ASSERT_EQ(image->GetHeight(), static_cast<i32>(c.h));
        EXPECT_EQ(std::vector<u8>(image->Palette(), image->Palette() + 768), original.palette);
        EXPECT_EQ(std::vector<u8>(image->Pixels(), image->Pixels() + original.indices.size()), original.indices);
        if (c.alpha)
        {
            ASSERT_NE(image->Alpha(), nullptr);
            EXPECT_EQ(std::vector<u8>(image->Alpha(), image->Alpha() + original.alpha.size()), original.alpha);
        }
        else
            EXPECT_EQ(image->Alpha(), nullptr);
    }
}

TEST(ApiFile, RefusesSizesThatOverflowOrDoNotFit)
{
    const std::vector<u8> body = [] {
        std::vector<u8> b(api::BodySize(3, 2, false), 9);
        return b;
    }();
    auto plain = [](u32 w, u32 h, size_t bodyBytes)
    {
        std::vector<u8> v = Head(0, w, h);
        v.resize(v.size() + bodyBytes, 1);
        return v;
    };
    struct Case
    {
        const char* what;
        std::vector<u8> file;
    };
    // The second case multiplies to 2^32 - 1, which just fits; adding the 768 palette bytes is
    // what wraps, to 767, less than the 4096 supplied. All ones squared is 1 in 32 bits, making
    // 769 of the 1024 given. The alpha case inflates to 774 bytes where 3 x 2 with alpha needs
    // 778.
    const std::vector<Case> cases = {
        // 65536 x 65536 is 2^32 pixels: 0 in 32-bit arithmetic.
        {"product wraps to 0 in 32 bits", plain(65536, 65536, 768)},
        {"product wraps to a small size", plain(65537, 65535, 4096)},
        {"all ones", plain(0xFFFFFFFFu, 0xFFFFFFFFu, 1024)},
        {"width 0", plain(0, 3, 1024)},
        {"more pixels than any image", plain(32767, 32767, 1024)},
        {"plain body one byte short", plain(3, 2, body.size() - 1)},
        {"compressed: stream length past the data",
         [&] {
             std::vector<u8> v = CompressedFile(0, 3, 2, body);
             v.resize(v.size() - 1);
             return v;
         }()},
        {"compressed: inflates short", CompressedFile(0, 3, 2, std::vector<u8>(body.begin(), body.end() - 1))},
        {"compressed: inflates long", [&] {
             std::vector<u8> b = body;
             b.push_back(0);
             return CompressedFile(0, 3, 2, b);
         }()},
        {"compressed: not a zlib stream", [&] {
             std::vector<u8> v = CompressedFile(0, 3, 2, body);
             // Offset 16 is the first byte of the stream, after the 12 of the head and the 4 of
             // its length.
             v[16] ^= 0xFF;
             return v;
         }()},
        {"compressed: alpha flag wants more", CompressedFile(api::kFlagAlpha, 3, 2, body)},
        {"compressed: length field missing", Head(api::kFlagCompressed, 3, 2)},
        // 16 MiB of body could never come out of a stream of some 800 bytes.
        {"compressed: stream far too short for the size", CompressedFile(0, 4096, 4096, body)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CGraphics g;
        EXPECT_EQ(g.LoadImage(Bytes(c.file)), nullptr);
        // Each file is tried on both routes: as a new image, and as pixels for an existing one. g
        // is declared first so that it is destroyed after the image that points to it.
        Released<CImage> image(new CImage(&g, 3, 2, u"x"));
        g.LoadImagePixels(image.get(), Bytes(c.file));
        EXPECT_FALSE(image->HasPixels());
    }
    // The same body with the right framing loads: the cases fail for their
    // stated reason alone.
    CGraphics g;
    Released<CImage> good(g.LoadImage(Bytes(CompressedFile(0, 3, 2, body))));
    EXPECT_NE(good.get(), nullptr);
}

TEST(ApiFile, HeadOfTwelveBytesGivesTheSizeClampedToTheLargestImage)
{
    CGraphics g;
    struct Case
    {
        u32 w, h;
        i32 expectW, expectH;
    };
    // As a signed number 0xFFFFFFFF would be -1. CreateImage cuts it to kMaxSide and still makes
    // an image, whereas LoadImage refuses the all-ones file above.
    const Case cases[] = {{800, 480, 800, 480}, {0xFFFFFFFFu, 5, CImage::kMaxSide, 5}};
    for (const Case& c : cases)
    {
        Released<CImage> image(g.CreateImage(u"bg", Bytes(Head(0, c.w, c.h))));
        ASSERT_NE(image.get(), nullptr);
        EXPECT_EQ(image->GetWidth(), c.expectW);
        EXPECT_EQ(image->GetHeight(), c.expectH);
    }
}

TEST(ApiWriter, RefusesArraysThatDoNotMatchTheSize)
{
    std::vector<u8> out;
    ApiImage image = MakeApiImage(4, 4);
    image.indices.pop_back();
    EXPECT_FALSE(EncodeApiImage(image, false, out));
    image = MakeApiImage(4, 4);
    image.alpha.assign(3, 0); // 8 wanted
    EXPECT_FALSE(EncodeApiImage(image, true, out));
    EXPECT_FALSE(EncodeApiImage(MakeApiImage(0, 4), false, out));
    // The three refusals must leave out untouched, so the encoder may not put a head there before
    // it has checked the arrays.
    EXPECT_TRUE(out.empty());
}
