/*
 * Checks the font code mostly against FreeType itself, reading the same DejaVu Sans files
 * directly. Most tests scramble a TrueType file in memory and open a CFont on it; others mount the
 * test fonts and go through LoadFont, or call the file-name, packing and scrambling functions
 * alone. A test picks a height with UseHeight and then measures text or fetches glyphs, because
 * widths, offsets, bitmaps and cache keys all follow that height. Where advances are compared, the
 * reference face must first be set to the nominal size the font chose.
 */
#include "core/fsys.h"
#include "gui/font.h"
#include "gui/font_format.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"
#include "tools/fontpack/font_packer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A font file in memory behind junk bytes, so the file's offset in its
// stream is not 0.
fsys::CFileRef MemoryFile(const std::vector<u8>& bytes)
{
    // Scrambling goes by the offset within the file, modulo 256. As 37 is not a multiple of 256,
    // code that used the stream position instead would take table entry 37 for the font's first
    // byte where entry 0 belongs, and the face would not open.
    std::vector<u8> stream(37, 0xEE);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    return fsys::CFileRef(new fsys::CMemoryStream(stream.data(), stream.size()), 37, static_cast<u32>(bytes.size()));
}

// Scrambling undoes itself, so running the plain TrueType bytes through ScrambleFont gives the
// packed form that CFont unscrambles while reading.
std::unique_ptr<CFont> PackedDejaVu(bool bold = false)
{
    return std::make_unique<CFont>(MemoryFile(ScrambleFont(ReadBinaryFile(DejaVuSansPath(bold)))));
}

// The same face straight from its TrueType file: what FreeType itself says.
struct ReferenceFace
{
    FT_Face face = nullptr;
    explicit ReferenceFace(bool bold = false)
    {
        FT_New_Face(FreeTypeLibrary(), DejaVuSansPath(bold).c_str(), 0, &face);
    }
    ~ReferenceFace()
    {
        if (face)
            FT_Done_Face(face);
    }
    // Returns the bounding box height in 1/64 pixel. The box is in font units and y_scale is a
    // 16.16 factor from those to 26.6 pixels: at 2048 units per em and size 16 the factor is 0.5,
    // so a box of 2000 units gives 1000, about 15.6 pixels. The call also changes the face's
    // current size, which Advance depends on.
    i64 BoxHeight26Dot6(i32 size)
    {
        FT_Set_Pixel_Sizes(face, 0, size);
        return FT_MulFix(face->bbox.yMax - face->bbox.yMin, face->size->metrics.y_scale);
    }
    // The advance is in 1/64 pixel at the size last set on the face. Default loading applies
    // hinting, so the value belongs to that size and cannot be scaled from another one.
    i32 Advance(char16_t c)
    {
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
        return static_cast<i32>(face->glyph->advance.x);
    }
};

// Patches the TrueType "head" table's yMin and yMax (which give the face's
// bounding box) to the same value.
std::vector<u8> FlatBoundingBox(std::vector<u8> ttf)
{
    auto be16 = [&](size_t at) { return (ttf[at] << 8) | ttf[at + 1]; };
    // TrueType stores numbers big-endian. The top bytes become u32 before the shift, because a
    // byte of 0x80 or more shifted by 24 would not fit a signed int.
    auto be32 = [&](size_t at) { return (u32{ttf[at]} << 24) | (u32{ttf[at + 1]} << 16) | (be16(at + 2)); };
    const int tables = be16(4);
    for (int i = 0; i < tables; ++i)
    {
        // The table directory follows a 12-byte header, 16 bytes to an entry: tag, checksum,
        // offset, length. Entry 2 thus starts at 12 + 32 = 44 and its table offset is at 52.
        const size_t entry = 12 + 16 * static_cast<size_t>(i);
        if (std::string(reinterpret_cast<const char*>(&ttf[entry]), 4) == "head")
        {
            const size_t head = be32(entry + 8);
            // Both fields are 16 bits wide, at 38 and 42 in the table, so each needs two bytes
            // cleared. The checksum in the directory stays as it was; the test that uses this file
            // asserts that the face still opens.
            ttf[head + 38] = ttf[head + 42] = 0; // yMin = yMax = 0
            ttf[head + 39] = ttf[head + 43] = 0;
        }
    }
    return ttf;
}
} // namespace

TEST(FontFiles, FaceAndStyleChooseTheFile)
{
    // Face names are matched with their case: "Tahoma" and "tahoma" lead to the vlq2 files, while
    // "TAHOMA", "Arial" and an empty name end at vlq1. Italic makes a difference for vlq1 only;
    // for vlq2 just bold counts.
    struct Case { const char16_t* face; bool bold, italic; const char16_t* path; };
    const Case cases[] = {
        {u"Tahoma", true, true, u"/vlq2b.fnt"},
        {u"tahoma", false, true, u"/vlq2.fnt"},
        {u"Tahoma", true, false, u"/vlq2b.fnt"},
        {u"tahoma", false, false, u"/vlq2.fnt"},
        {u"TAHOMA", true, false, u"/vlq1b.fnt"},
        {u"Arial", false, false, u"/vlq1.fnt"},
        {u"Arial", false, true, u"/vlq1i.fnt"},
        {u"", true, true, u"/vlq1bi.fnt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.face).GetLength() << c.bold << c.italic);
        EXPECT_EQ(FontFilePath(c.face, c.bold, c.italic), CStr(c.path));
    }
}

TEST(FontFiles, ScrambleUsesTheTableByFileOffsetAndUndoesItself)
{
    // 600 bytes run through the 256-entry table twice and into a third round, so the wrap is
    // covered.
    std::vector<u8> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 7);
    const std::vector<u8> packed = ScrambleFont(bytes);
    // Offsets 255 and 256 sit on either side of the wrap, from the last table entry back to entry
    // 0. Offset 599 uses entry 599 - 512 = 87.
    for (size_t i : {0u, 255u, 256u, 599u})
        EXPECT_EQ(packed[i], bytes[i] ^ kFontScrambleTable[i % 256]) << i;
    EXPECT_EQ(ScrambleFont(packed), bytes);
}

TEST(FontFiles, PackerRefusesWhatIsNotAFont)
{
    TempDir dir;
    // This file exists and can be read, so the refusal has to come from its content; the missing
    // file below covers the other way to fail.
    ASSERT_TRUE(dir.WriteFile("junk.ttf", std::string(1000, 'x')));
    std::string error;
    EXPECT_FALSE(PackFontFile(dir.Path("junk.ttf"), dir.Path("junk.fnt"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(PackFontFile(dir.Path("missing.ttf"), dir.Path("x.fnt"), error));
    ASSERT_TRUE(PackFontFile(DejaVuSansPath(false), dir.Path("vlq1.fnt"), error)) << error;
    const std::vector<u8> packed = ReadBinaryFile(dir.Path("vlq1.fnt"));
    // Unscrambling gives back the source byte for byte, so the packer may add no header, padding
    // or trailer.
    EXPECT_EQ(ScrambleFont(packed), ReadBinaryFile(DejaVuSansPath(false)));
}

TEST(Font, OpensThroughTheUnscramblingStream)
{
    auto font = PackedDejaVu(true);
    ASSERT_TRUE(font->HasFace());
    EXPECT_STREQ(font->GetFace()->family_name, "DejaVu Sans");
    EXPECT_STREQ(font->GetFace()->style_name, "Bold");
}

TEST(Font, UnreadableFilesGiveAFontWithoutGlyphs)
{
    const std::vector<u8> ttf = ReadBinaryFile(DejaVuSansPath(false));
    const std::vector<u8> packed = ScrambleFont(ttf);
    struct Case { fsys::CFileRef file; const char* what; };
    // Each case fails differently. An empty reference has nothing to read, a plain TrueType file
    // is turned into noise by the unscrambling, and the first 2000 bytes start correctly but lack
    // most of the font's data.
    const Case cases[] = {
        {fsys::CFileRef(), "no file"},
        {MemoryFile(ttf), "not scrambled"},
        {MemoryFile(std::vector<u8>(packed.begin(), packed.begin() + 2000)), "cut short"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFont font(c.file);
        EXPECT_FALSE(font.HasFace());
        font.UseHeight(16);
        // Starting from 1 shows that a failed GetGlyph writes 0 to the advance instead of leaving
        // the caller's value. The nines below do the same for GetCharOffsets.
        i32 advance = 1;
        i32 advanceY = 1;
        EXPECT_FALSE(font.GetGlyph(u'A', &advance, &advanceY, nullptr, nullptr));
        EXPECT_EQ(advance, 0);
        EXPECT_EQ(font.GetTextWidth(u"Abc", 0x10000), 0);
        i32 offsets[3] = {9, 9, 9};
        font.GetCharOffsets(u"Abc", offsets);
        EXPECT_EQ(offsets[0], 0);
        EXPECT_EQ(offsets[2], 0);
    }
}

TEST(Font, PixelSizeIsTheLargestWhoseBoxFits)
{
    auto font = PackedDejaVu();
    ReferenceFace reference;
    for (i32 height : {8, 16, 19, 33, 64})
    {
        SCOPED_TRACE(height);
        // Two bounds pin the result down: size s fits the height and s + 1 no longer does. The
        // height is multiplied by 64 to match the box's 1/64 pixels, so 16 is compared as 1024.
        const i32 s = font->SetPixelSize(height);
        EXPECT_LE(reference.BoxHeight26Dot6(s), 64 * height);
        EXPECT_GT(reference.BoxHeight26Dot6(s + 1), 64 * height);
    }
    // Heights of 0 and below still give a usable size, the minimum of 1.
    EXPECT_EQ(font->SetPixelSize(0), 1);
    EXPECT_EQ(font->SetPixelSize(-5), 1);
}

TEST(Font, SizingEndsForFlatBoxesAndHugeHeights)
{
    // A zero bounding-box height used to divide by zero, and a height beyond
    // the largest size used to step forever once the size was clamped.
    CFont flat(MemoryFile(ScrambleFont(FlatBoundingBox(ReadBinaryFile(DejaVuSansPath(false))))));
    ASSERT_TRUE(flat.HasFace());
    EXPECT_EQ(flat.GetFace()->bbox.yMax - flat.GetFace()->bbox.yMin, 0);
    // A box of height 0 fits at every size, so the fit alone cannot end the search. Any size from
    // 1 to the requested height is accepted.
    const i32 s = flat.SetPixelSize(16);
    EXPECT_GE(s, 1);
    EXPECT_LE(s, 16);
    flat.UseHeight(16);
    EXPECT_GT(flat.GetTextWidth(u"Hello", 0x10000), 0);

    auto font = PackedDejaVu();
    // 65535 is the upper limit for sizes. The second height, multiplied by 64, needs more than 32
    // bits, so overflow in that comparison would show here.
    EXPECT_EQ(font->SetPixelSize(2000000), 65535);
    EXPECT_EQ(font->SetPixelSize(0x7FFFFFFF), 65535);
}

// The two measurements round differently. GetTextWidth adds the 1/64 advances and drops the
// fraction once at the end, while GetCharOffsets rounds each advance up to a whole pixel. Two
// advances of 600 (9.375 pixels) make a width of 1200 >> 6 = 18 but offsets of 10 and 20, so the
// last offset can exceed the width.
TEST(Font, WidthsAndOffsetsAreFreeTypesAdvances)
{
    const std::u16string text = u"Velquor, 42 Wg!";
    auto font = PackedDejaVu();
    ReferenceFace reference;
    for (i32 height : {16, 33})
    {
        SCOPED_TRACE(height);
        font->UseHeight(height);
        EXPECT_EQ(font->GetRequestedHeight(), height);
        // The nominal size is the em size picked so that the box fits the height, not the height
        // itself. Setting the reference to the height would compare advances of two different
        // sizes.
        FT_Set_Pixel_Sizes(reference.face, 0, font->GetNominalSize());
        i64 sum = 0;
        i64 halfSum = 0;
        i32 offset = 0;
        std::vector<i32> offsets(text.size());
        font->GetCharOffsets(text.c_str(), offsets.data());
        for (size_t i = 0; i < text.size(); ++i)
        {
            const i32 advance = reference.Advance(text[i]);
            sum += advance;
            // The scale is a 16.16 divisor: 65536 is natural size and 131072 halves the text. The
            // division truncates for each character before summing, so 601 adds 300, and halving
            // the finished sum could differ.
            halfSum += static_cast<i64>(advance) * 65536 / 131072;
            offset += (advance + 63) >> 6;
            EXPECT_EQ(offsets[i], offset) << i;
        }
        EXPECT_EQ(font->GetTextWidth(text.c_str(), 0x10000), sum >> 6);
        EXPECT_EQ(font->GetTextWidth(text.c_str(), 131072), halfSum >> 6);
        EXPECT_NEAR(font->GetTextWidth(text.c_str(), 131072) * 2, sum >> 6, 2);
        // A scale of 0 would divide by zero: it counts as the natural size.
        EXPECT_EQ(font->GetTextWidth(text.c_str(), 0), sum >> 6);
    }
    EXPECT_EQ(font->GetTextWidth(nullptr, 0x10000), 0);
    EXPECT_EQ(font->GetTextWidth(u"", 0x10000), 0);
}

// The height, the last glyph's metrics, the font table and the glyph scratch
// buffer were process-wide: a second thread measuring and drawing at its own
// height changed what the first one measured and drew.
TEST(Font, TwoThreadsAtTheirOwnHeightsShareOneFont)
{
    // LoadFont below reads its files from the mounted test fonts, so mounting comes first.
    ASSERT_TRUE(MountTestFonts());
    const std::u16string text = u"Velquor, 42 Wg!";
    struct Expected
    {
        i32 height = 0;
        i32 width = 0;
        std::vector<i32> offsets;
        u64 ink = 0; // the coverage sum of every glyph of the text
    };
    // Captures nothing and adds to the sum behind the context pointer, so both threads can use it
    // at once. Rows times pitch takes in the whole buffer and relies on a positive pitch.
    auto ink = [](const FT_Bitmap& bitmap, i32, i32, void* context) {
        u64& sum = *static_cast<u64*>(context);
        for (u32 i = 0; i < bitmap.rows * static_cast<u32>(bitmap.pitch); ++i)
            sum += bitmap.buffer[i];
    };
    auto measure = [&](CFont& font, i32 height) {
        Expected e;
        e.height = height;
        // The height must be set before anything is measured, as every value below depends on it.
        font.UseHeight(height);
        e.width = font.GetTextWidth(text.c_str(), 0x10000);
        e.offsets.resize(text.size());
        font.GetCharOffsets(text.c_str(), e.offsets.data());
        for (char16_t c : text)
        {
            i32 ax = 0;
            i32 ay = 0;
            font.GetGlyph(c, &ax, &ay, ink, &e.ink);
        }
        return e;
    };
    CFont* font = LoadFont(u"Verdana", false, false);
    ASSERT_TRUE(font->HasFace());
    // Both baselines are taken before the second thread starts, so they hold what each height
    // gives undisturbed. They have to differ, or a height leaking between threads would go
    // unnoticed.
    const Expected small = measure(*font, 14);
    const Expected large = measure(*font, 31);
    ASSERT_NE(small.width, large.width);

    std::atomic<int> mismatches{0};
    auto worker = [&](const Expected& expected) {
        // Each thread finds the font through the table as well.
        CFont* mine = LoadFont(u"Verdana", false, false);
        if (mine != font)
            mismatches++;
        for (int i = 0; i < 300; ++i)
        {
            const Expected got = measure(*mine, expected.height);
            if (got.width != expected.width || got.offsets != expected.offsets || got.ink != expected.ink ||
                mine->GetRequestedHeight() != expected.height)
                mismatches++;
        }
    };
    // std::thread copies its arguments, so std::cref passes the baseline itself. The worker refers
    // to locals of this test, so the join must come before they end, and before the count is
    // checked.
    std::thread other(worker, std::cref(large));
    worker(small);
    other.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(Font, GlyphCallbackGetsTheUnpackedBitmap)
{
    auto font = PackedDejaVu();
    font->UseHeight(33);
    struct Seen
    {
        int calls = 0;
        u32 rows = 0, width = 0;
        i32 left = 0, top = 0;
        int maxCoverage = 0;
    } seen;
    auto callback = [](const FT_Bitmap& b, i32 left, i32 top, void* context) {
        Seen& s = *static_cast<Seen*>(context);
        ++s.calls;
        s.rows = b.rows;
        s.width = b.width;
        s.left = left;
        s.top = top;
        for (u32 i = 0; i < b.rows * static_cast<u32>(b.pitch); ++i)
        {
            // A level from 0 to 15 becomes level times 17, so 8 gives 136 and 15 gives 255, and
            // full coverage survives the packing.
            EXPECT_EQ(b.buffer[i] % 17, 0) << "4-bit levels unpack to multiples of 17";
            s.maxCoverage = std::max<int>(s.maxCoverage, b.buffer[i]);
        }
    };
    i32 advance = 0;
    i32 advanceY = 0;
    ASSERT_TRUE(font->GetGlyph(u'M', &advance, &advanceY, callback, &seen));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.maxCoverage, 255);
    // These getters describe the glyph fetched last, so they must be compared before the next
    // GetGlyph.
    EXPECT_EQ(font->GetGlyphWidth(), static_cast<i32>(seen.width));
    EXPECT_EQ(font->GetGlyphRows(), static_cast<i32>(seen.rows));
    EXPECT_EQ(font->GetGlyphTop(), seen.top);
    EXPECT_EQ(font->GetGlyphLeft(), seen.left);
    // "M" stands on the baseline: its top is the nominal size less its height above it.
    EXPECT_GT(seen.top, 0);
    EXPECT_LT(seen.top, font->GetNominalSize());
    // A character the face lacks gives nothing.
    EXPECT_FALSE(font->GetGlyph(0xE000, &advance, &advanceY, callback, &seen));
    // The count is still 1 because the callback was not run, and the advance left over from "M"
    // was overwritten with 0.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(advance, 0);
}

TEST(GlyphCache, EvictsTheLeastRecentlyUsedBeyond256)
{
    auto font = PackedDejaVu();
    font->UseHeight(16);
    // 257 characters with distinct glyphs.
    std::vector<char16_t> chars;
    // Leaves out 0x7F to 0xA0, the control characters and the no-break space. That gives 94
    // characters up to 0x7E and 163 more from 0xA1, ending at 0x143.
    for (char16_t c = 0x21; chars.size() < 257; ++c)
        if (c < 0x7F || c >= 0xA1)
            chars.push_back(c);
    // The key pairs the height given to UseHeight with the glyph index, not the character.
    // Characters sharing a glyph would share an entry, which is why the list needs distinct
    // glyphs.
    auto keyOf = [&](char16_t c) {
        return CGlyphCache::Key{16, FT_Get_Char_Index(font->GetFace(), c)};
    };
    i32 advance = 0;
    i32 advanceY = 0;
    // Fetching without a callback still fills the cache. Afterwards it is exactly full, with
    // chars[0] the next to go.
    for (size_t i = 0; i < 256; ++i)
        ASSERT_TRUE(font->GetGlyph(chars[i], &advance, &advanceY, nullptr, nullptr));
    EXPECT_EQ(font->GetGlyphCache().Size(), 256u);
    // Using the oldest glyph again moves it to the front...
    font->GetGlyph(chars[0], &advance, &advanceY, nullptr, nullptr);
    EXPECT_EQ(font->GetGlyphCache().Order().front(), keyOf(chars[0]));
    // ...so the 257th pushes out the second oldest instead.
    font->GetGlyph(chars[256], &advance, &advanceY, nullptr, nullptr);
    EXPECT_EQ(font->GetGlyphCache().Size(), 256u);
    EXPECT_TRUE(font->GetGlyphCache().Contains(keyOf(chars[0])));
    EXPECT_FALSE(font->GetGlyphCache().Contains(keyOf(chars[1])));
    EXPECT_TRUE(font->GetGlyphCache().Contains(keyOf(chars[256])));
    // The back of the order is the next entry to be evicted: chars[1] is gone and chars[0] was
    // moved forward, which leaves chars[2].
    EXPECT_EQ(font->GetGlyphCache().Order().back(), keyOf(chars[2]));

    // Another height keeps its own entries of the same glyph.
    font->UseHeight(20);
    font->GetGlyph(chars[0], &advance, &advanceY, nullptr, nullptr);
    // The entry for height 20 pushes out chars[2] at height 16, so chars[0] is now held at both
    // heights.
    EXPECT_TRUE(font->GetGlyphCache().Contains(CGlyphCache::Key{20, keyOf(chars[0]).index}));
    EXPECT_TRUE(font->GetGlyphCache().Contains(keyOf(chars[0])));
}

TEST(GlyphPacking, FourBitsPerPixelLowNibbleFirst)
{
    struct Case { u8 grey; u8 nibble; };
    // The expected levels match (grey + 8) / 16 capped at 15: 7 gives 0, 8 gives 1, 120 gives 8,
    // and 248 would give 16 without the cap.
    const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {247, 15}, {248, 15}, {255, 15}, {120, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.grey));
        const u8 pixels[2] = {c.grey, 0};
        EXPECT_EQ(PackGlyphBitmap(pixels, 2)[0], c.nibble);
        const u8 swapped[2] = {0, c.grey};
        EXPECT_EQ(PackGlyphBitmap(swapped, 2)[0], c.nibble << 4);
    }
    // An odd count packs into (n + 1) / 2 bytes and unpacks to n + 1, the last 0.
    const u8 three[3] = {247, 7, 255};
    // The levels are 15, 0 and 15, so both bytes are 0x0F: the first holds 15 low and 0 high, the
    // second 15 low and an unused high half.
    const std::vector<u8> packed = PackGlyphBitmap(three, 3);
    ASSERT_EQ(packed.size(), 2u);
    // Unpacking writes two pixels for each packed byte, so the buffer needs four places for three
    // pixels. It starts with ones so that the written zeros can be told apart.
    u8 out[4] = {1, 1, 1, 1};
    UnpackGlyphBitmap(packed, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 0);
}

TEST(LoadFont, OneFontPerFileFromTheFileSystem)
{
    ASSERT_TRUE(MountTestFonts());
    CFont* a = LoadFont(u"Tahoma", true, true);
    // Fonts are shared by file path, not by face and style, so two requests that resolve to one
    // path return the same pointer.
    EXPECT_EQ(LoadFont(u"Tahoma", true, false), a); // both "/vlq2b.fnt"
    EXPECT_NE(LoadFont(u"Arial", true, false), a);
    ASSERT_TRUE(a->HasFace());
    EXPECT_STREQ(a->GetFace()->style_name, "Bold");
    CFont* missing = LoadFont(u"Tahoma", false, false);
    EXPECT_TRUE(missing->HasFace());
}
