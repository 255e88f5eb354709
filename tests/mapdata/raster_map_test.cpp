// Raster map files: written with tools/rdbwrite and read back through
// CRasterMapDb, tile images against a decoder written here from the format's
// description, and damaged files.
#include "core/byte_reader.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/raster_format.h"
#include "mapdata/raster_map.h"
#include "mapdata/raster_tile.h"
#include "tests/support/temp_dir.h"
#include "tools/datafile/data_file_writer.h"
#include "tools/rdbwrite/rdb_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>

namespace
{
// Coordinates are whole thousandths of an arc second, 3600 x 1000 to the degree, so 180 degrees is
// 648,000,000 and fits in 32 bits.
constexpr int32_t kDeg = 3600000;
constexpr uint32_t kLevelAt = kRasterHeaderSize; // the first level record
constexpr uint32_t kNodeTableAt = kLevelAt + kRasterLevelFixedSize;

// A picture whose 4 x 4 blocks hold at most two colours out of a few, so the
// encoder reproduces it exactly.
std::vector<uint16_t> TwoColourPicture(uint32_t seed)
{
    std::mt19937 random(seed);
    const uint16_t colors[] = {0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0x8410, 0xFFE0, 0x1234};
    std::vector<uint16_t> pixels(256 * 256);
    for (int by = 0; by < 64; ++by)
        for (int bx = 0; bx < 64; ++bx)
        {
            const uint16_t a = colors[random() % 8];
            const uint16_t b = colors[random() % 8];
            const uint32_t mask = random();
            // Bit p of mask picks the colour of the pixel at row p / 4 and column p % 4 of the
            // block: in block row 1, column 2, bit 6 sets picture row 5, column 10.
            for (int p = 0; p < 16; ++p)
                pixels[(by * 4 + p / 4) * 256 + bx * 4 + p % 4] = (mask >> p & 1) ? a : b;
        }
    return pixels;
}

// The picture as the decoder gives it back: 8-bit channels, bottom row first.
std::vector<uint8_t> Widened(const std::vector<uint16_t>& pixels)
{
    std::vector<uint8_t> rgb(kRasterImageSize);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const uint16_t c = pixels[y * 256 + x];
            uint8_t* out = &rgb[(255 - y) * 768 + 3 * x];
            out[0] = static_cast<uint8_t>((c >> 11) * 255 / 31);
            out[1] = static_cast<uint8_t>((c >> 5 & 63) * 255 / 63);
            out[2] = static_cast<uint8_t>((c & 31) * 255 / 31);
        }
    return rgb;
}

// The block format decoded pixel by pixel, straight from its description.
std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> image(kRasterImageSize);
    auto u16At = [&](size_t at) { return static_cast<uint32_t>(block[at] | block[at + 1] << 8); };
    auto u32At = [&](size_t at) { return u16At(at) | u16At(at + 2) << 16; };
    for (int py = 0; py < 256; ++py)
        for (int px = 0; px < 256; ++px)
        {
            const int k = (py / 4) * 64 + px / 4;
            const uint32_t c0 = u16At(2 * block[512 + k]);
            const uint32_t c1 = u16At(2 * block[4608 + k]);
            const int x = px % 4, y = py % 4;
            // One byte per pixel row, two bits per pixel. For px 5, py 2 the block is 1, x is 1
            // and y is 2, so the pick is bits 18 and 19 of the word at 8708.
            const uint32_t pick = u32At(8704 + 4 * k) >> (8 * y + 2 * x) & 3;
            const uint32_t a[3] = {(c0 >> 11) * 255 / 31, (c0 >> 5 & 63) * 255 / 63, (c0 & 31) * 255 / 31};
            const uint32_t b[3] = {(c1 >> 11) * 255 / 31, (c1 >> 5 & 63) * 255 / 63, (c1 & 31) * 255 / 31};
            for (int ch = 0; ch < 3; ++ch)
            {
                // The two inner colours are mixed one third and two thirds, and both terms round
                // down on their own: with 8 at both ends they are 5 + 2 = 7, not 8. Folding the
                // divisions into one would change the result.
                const uint32_t four[4] = {a[ch], (2 * a[ch]) / 3 + b[ch] / 3, a[ch] / 3 + (2 * b[ch]) / 3, b[ch]};
                image[(255 - py) * 768 + 3 * px + ch] = static_cast<uint8_t>(four[pick]);
            }
        }
    return image;
}

RdbTileRect Rect(double north, double west, double south, double east)
{
    return {static_cast<int32_t>(north * kDeg), static_cast<int32_t>(west * kDeg), static_cast<int32_t>(south * kDeg),
            static_cast<int32_t>(east * kDeg)};
}

CGeoPoint Point(double lat, double lon)
{
    return CGeoPoint(static_cast<int32_t>(lat * kDeg), static_cast<int32_t>(lon * kDeg));
}

// Writes v low byte first and leaves the checksum as it was; a test that wants the file to get
// past that check calls SealRasterMap afterwards.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    ByteReader r(bytes.data() + at, 4);
    uint32_t v = 0;
    r.ReadU32(v);
    return v;
}

// One of the five words of the first level record.
uint32_t LevelWord(const std::vector<uint8_t>& bytes, uint32_t index)
{
    return U32At(bytes, kLevelAt + kRasterLevelWordsAt + 4 * index);
}

// Where the first level's tile table starts.
size_t TileTableAt(const std::vector<uint8_t>& bytes)
{
    // The tables lie back to back: index nodes, then 4-byte list words, then tiles. Both counts
    // are read from the bytes given, so take the position before patching either of them.
    return kNodeTableAt + size_t{kRasterNodeSize} * LevelWord(bytes, kRasterNodeCountIndex) +
           4 * size_t{LevelWord(bytes, kRasterListWordCountIndex)};
}

// Keeps one temporary directory for a test's files and one encoded image that its tiles share. The
// databases are locals of the tests, so they are gone before the directory object is.
class RasterMapTest : public testing::Test
{
public:
    // Writes the bytes and opens them.
    std::unique_ptr<CRasterMapDb> Open(const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_dir.Path("map" + std::to_string(m_files++) + ".rdb");
        // The stream is a temporary and is closed at the end of this statement, so the bytes are
        // written out before the database opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return std::make_unique<CRasterMapDb>(Utf8ToWide(path.c_str(), path.size()));
    }

    // A 4 x 3 grid of one-degree tiles from 50N 10E at level 0, tile 5
    // without an image, and one tile over all of it at level 1.
    RdbWriter GridMap()
    {
        RdbWriter w("berlin");
        w.AddLevel(u"Streets", 2.0 / 4096);
        w.AddLevel(u"Town", 8.0 / 4096);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
            {
                const uint32_t n = static_cast<uint32_t>(row * 4 + col);
                // Tiles are numbered row by row from the south, so 5 is row 1, column 1, from 51N
                // 11E to 52N 12E. An empty payload stands for no image.
                w.AddTile(0, Rect(51 + row, 10 + col, 50 + row, 11 + col), n == 5 ? std::vector<uint8_t>() : Payload());
            }
        w.AddTile(1, Rect(53, 10, 50, 14), Payload());
        return w;
    }

    // Encodes the picture on the first call and hands out the same vector afterwards, so a test
    // with many tiles does not repeat the compression.
    const std::vector<uint8_t>& Payload()
    {
        if (m_payload.empty())
            EncodeRasterTile(TwoColourPicture(1).data(), m_payload);
        return m_payload;
    }

    TempDir m_dir;
    int m_files = 0;
    std::vector<uint8_t> m_payload;
};
} // namespace

TEST_F(RasterMapTest, WriterRoundTripsLevelsTilesAndImages)
{
    RdbWriter w = GridMap();
    // Another seed than Payload() uses, so that the image of a different tile would be noticed.
    const std::vector<uint16_t> picture = TwoColourPicture(7);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(EncodeRasterTile(picture.data(), payload));
    const uint32_t extra = w.AddTile(1, Rect(60, 20, 59, 21), payload);
    const auto db = Open(w.Build());
    ASSERT_TRUE(db->IsOk());

    EXPECT_EQ(db->GetCode(), CStrA("berl", 4));
    ASSERT_EQ(db->GetLevelCount(), 2u);
    EXPECT_EQ(db->GetLevel(0)->GetName(), CStr(u"Streets"));
    EXPECT_EQ(db->GetLevel(1)->GetName(), CStr(u"Town"));
    EXPECT_DOUBLE_EQ(db->GetLevel(1)->GetPixelSize(), 8.0 / 4096);
    EXPECT_EQ(db->GetLevel(0)->GetTileCount(), 12u);
    EXPECT_EQ(db->GetLevel(2), nullptr);

    const RasterTileEntry e = db->ReadTileEntry(0, 6); // row 1, column 2
    EXPECT_EQ(e.north, 52 * kDeg);
    EXPECT_EQ(e.west, 12 * kDeg);
    EXPECT_EQ(e.corners[0][0], 51 * kDeg); // lower-left
    EXPECT_EQ(e.corners[0][1], 12 * kDeg);
    EXPECT_EQ(e.corners[2][0], 52 * kDeg); // upper-right
    EXPECT_EQ(e.corners[2][1], 13 * kDeg);

    // Boxes, points and edges: edges count, tile 5 (no image) never does.
    struct Case
    {
        std::vector<CGeoPoint> points;
        std::vector<uint32_t> tiles;
    };
    // The points are reduced to the box that holds them. (51, 12) touches tiles 1, 2, 5 and 6, and
    // 5 drops out for want of an image; the wide box covers 12 tiles less that one.
    const Case cases[] = {
        {{Point(50.5, 10.5)}, {0}},
        {{Point(51, 12)}, {1, 2, 6}}, // a corner shared by four tiles, one without image
        {{Point(50.2, 10.2), Point(52.8, 13.8)}, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}},
        {{Point(51.5, 11.5), Point(51.6, 11.6), Point(51.4, 11.4)}, {}}, // inside tile 5 only
        {{Point(49, 10)}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.points.size() << " points, " << c.tiles.size() << " tiles");
        // The old 99 must go even when nothing is found.
        std::vector<uint32_t> found{99};
        db->FindTiles(0, c.points, found);
        EXPECT_EQ(found, c.tiles);
        if (c.points.size() == 1)
        {
            EXPECT_EQ(db->GetLevel(0)->ContainsPoint(c.points[0], 0), !c.tiles.empty());
        }
    }

    std::vector<uint32_t> found;
    db->FindTiles(1, {Point(59.5, 20.5)}, found);
    ASSERT_EQ(found, std::vector<uint32_t>{extra});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(db->ReadTilePayload(db->ReadTileEntry(1, extra), bytes));
    const uint8_t* image = DecodeRasterTile(bytes.data(), bytes.size());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image, image + kRasterImageSize), Widened(picture));
}

TEST_F(RasterMapTest, TreeFindsEveryTileOfALargeGrid)
{
    // Many tiles make an index of several levels; every point of every tile
    // and every box of neighbours must still be found.
    RdbWriter w("big");
    w.AddLevel(u"x", 1.0);
    std::vector<RdbTileRect> rects;
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 13; ++col)
        {
            rects.push_back({(row + 1) * 1000, col * 1500, row * 1000, (col + 1) * 1500});
            w.AddTile(0, rects.back(), Payload());
        }
    const auto db = Open(w.Build());
    ASSERT_TRUE(db->IsOk());
    EXPECT_GT(db->GetLevel(0)->GetNodeCount(), 20u);
    for (uint32_t t = 0; t < rects.size(); ++t)
    {
        const RdbTileRect& r = rects[t];
        std::vector<uint32_t> found;
        // Well inside the tile, so it must be the one result. On the corner below, neighbours may
        // come too, so just the tile's presence is checked.
        db->FindTiles(0, {CGeoPoint(r.south + 300, r.west + 700)}, found);
        ASSERT_EQ(found, std::vector<uint32_t>{t});
        // On a corner: the tile and its neighbours that share it.
        db->FindTiles(0, {CGeoPoint(r.north, r.east)}, found);
        EXPECT_NE(std::find(found.begin(), found.end(), t), found.end());
    }
}

TEST_F(RasterMapTest, PointOnTheMiddleFindsTilesInEitherHalf)
{
    // Two tiles meeting at the root's middle, each in one half only; either
    // one without an image.
    RdbTree tree;
    // The root splits longitudes 0 to 2000 at 1000 and sends the halves to nodes 1 and 2. In a
    // leaf, left is where its list starts in listWords: node 1 starts at word 0 and gets tile 0,
    // node 2 starts at word 2 and gets tile 1, both up to the end mark.
    RasterIndexNode root;
    root.lo = 0;
    root.hi = 2000;
    root.left = 1;
    root.right = 2;
    root.flags = 0; // longitude
    RasterIndexNode left;
    left.flags = kRasterNodeLeaf;
    left.left = 0;
    RasterIndexNode right = left;
    right.left = 2;
    tree.nodes = {root, left, right};
    tree.listWords = {0, kRasterListEnd, 1, kRasterListEnd};
    for (int withoutImage = 0; withoutImage < 2; ++withoutImage)
    {
        SCOPED_TRACE(withoutImage);
        RdbWriter w("mid");
        w.AddLevel(u"x", 1.0);
        const std::vector<uint8_t> none;
        w.AddTile(0, {1000, 0, 0, 1000}, withoutImage == 0 ? none : Payload());
        w.AddTile(0, {1000, 1000, 0, 2000}, withoutImage == 1 ? none : Payload());
        w.SetLevelTree(0, tree);
        const auto db = Open(w.Build());
        ASSERT_TRUE(db->IsOk());
        // Longitude 1000 belongs to both halves. A search that tried one half alone would miss the
        // image when it is in the other, which is why the loop empties first one tile and then the
        // other.
        EXPECT_TRUE(db->GetLevel(0)->ContainsPoint(CGeoPoint(500, 1000), 0));
        std::vector<uint32_t> found;
        db->FindTiles(0, {CGeoPoint(500, 1000)}, found);
        EXPECT_EQ(found, std::vector<uint32_t>{withoutImage == 0 ? 1u : 0u});
        // Off the middle only one half is searched.
        EXPECT_EQ(db->GetLevel(0)->ContainsPoint(CGeoPoint(500, 999), 0), withoutImage == 1);
    }
}

TEST_F(RasterMapTest, TileAcrossTheDateLineContainsPointsOnBothSides)
{
    RdbWriter w("dl");
    w.AddLevel(u"x", 1.0);
    w.AddTile(0, Rect(10, 170, -10, -170), Payload());
    const auto db = Open(w.Build());
    ASSERT_TRUE(db->IsOk());
    const CRasterLevel* level = db->GetLevel(0);
    EXPECT_TRUE(level->ContainsPoint(Point(0, 179), 0));
    EXPECT_TRUE(level->ContainsPoint(Point(0, -179), 0));
    EXPECT_FALSE(level->ContainsPoint(Point(0, 0), 0));
    // The box walk does not wrap: only a box from the tile's east to its
    // west finds it.
    std::vector<uint32_t> found;
    db->FindTiles(0, {Point(0, 179)}, found);
    EXPECT_TRUE(found.empty());
    // Compared without wrapping, the box from -170 to 170 meets the tile's east edge at -170 and
    // its west edge at 170, whereas 179 lies beyond the east value.
    db->FindTiles(0, {Point(0, -170), Point(0, 170)}, found);
    EXPECT_EQ(found, std::vector<uint32_t>{0});
}

TEST_F(RasterMapTest, LevelNameWithoutZeroFillsTheField)
{
    RdbWriter w("n");
    // 300 characters overfill the field's 256 and leave no closing zero, so the reader has to take
    // the length from the field's size.
    w.AddLevel(std::u16string(300, u'x'), 1.0);
    const auto db = Open(w.Build());
    ASSERT_TRUE(db->IsOk());
    EXPECT_EQ(db->GetLevel(0)->GetName().GetLength(), 256u);
}

TEST_F(RasterMapTest, EntryCacheDropsTheLeastRecentlyUsed)
{
    RdbWriter w("c");
    w.AddLevel(u"x", 1.0);
    for (int i = 0; i < 101; ++i)
        w.AddTile(0, {i + 1, 0, i, 1}, {});
    const auto db = Open(w.Build());
    ASSERT_TRUE(db->IsOk());
    // The cache holds 100 entries. Reading 0 to 99 fills it, reading 0 again makes 1 the oldest,
    // and entry 100 then pushes 1 out.
    for (uint32_t i = 0; i < 100; ++i)
        db->ReadTileEntry(0, i);
    db->ReadTileEntry(0, 0); // back to the front
    db->ReadTileEntry(0, 100);
    EXPECT_EQ(db->GetCachedEntryCount(), 100u);
    EXPECT_TRUE(db->IsEntryCached(0, 0));
    EXPECT_FALSE(db->IsEntryCached(0, 1));
    EXPECT_TRUE(db->IsEntryCached(0, 100));
}

TEST_F(RasterMapTest, RefusesDamagedFiles)
{
    const std::vector<uint8_t> good = GridMap().Build();
    ASSERT_TRUE(Open(good)->IsOk());
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool ok;
    };
    // A case that ends with SealRasterMap has a valid checksum, so its refusal must come from the
    // field itself. The others are about the checksum or the file's length.
    const Case cases[] = {
        {"wrong magic",
         [](auto& b) {
             b[2] = 'x';
             SealRasterMap(b);
         },
         false},
        {"CRC computed with its own bytes in",
         [](auto& b) {
             PatchU32(b, kRasterCrcAt, 0x01020304);
             // The checksum covers the first 36 bytes and the last 64. Here it is taken while its
             // field still holds 0x01020304, and the reader must not accept a sum that includes
             // the field's own contents.
             uLong c = crc32(0L, b.data(), 36);
             c = crc32(c, b.data() + b.size() - 64, 64);
             PatchU32(b, kRasterCrcAt, static_cast<uint32_t>(c));
         },
         false},
        {"last byte changed", [](auto& b) { b.back() ^= 1; }, false},
        {"code changed", [](auto& b) { b[kRasterCodeAt] ^= 1; }, false},
        {"bytes 36..39 changed",
         [](auto& b) {
             // These bytes come right after the 36 that are summed and before the last 64, so
             // changing them leaves the checksum valid.
             b[36] ^= 0xFF;
             b[39] ^= 0x55;
         },
         true},
        {"nonzero word at 16",
         [](auto& b) {
             PatchU32(b, kRasterZeroWordAt, 1);
             SealRasterMap(b);
         },
         false},
        {"level count the file cannot hold",
         [](auto& b) {
             PatchU32(b, kRasterLevelCountAt, 0xFFFFFFFF);
             SealRasterMap(b);
         },
         false},
        {"shorter than 64 bytes", [](auto& b) { b.resize(60); }, false},
        {"empty", [](auto& b) { b.clear(); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const auto db = Open(bytes);
        EXPECT_EQ(db->IsOk(), c.ok);
        // A refused file still answers queries: no levels, an emptied result vector, an absent
        // node and an entry without payload.
        if (!c.ok)
        {
            EXPECT_EQ(db->GetLevelCount(), 0u);
            std::vector<uint32_t> found{1};
            db->FindTiles(0, {Point(50.5, 10.5)}, found);
            EXPECT_TRUE(found.empty());
            EXPECT_TRUE(db->ReadIndexNode(0, 0).IsAbsent());
            EXPECT_FALSE(db->ReadTileEntry(0, 0).HasPayload());
        }
    }
    const auto missing = std::make_unique<CRasterMapDb>(CStr(u"/nonexistent/x.rdb"));
    EXPECT_FALSE(missing->IsOk());
}

TEST_F(RasterMapTest, RefusesLevelWhoseTablesRunPastItsRecord)
{
    std::vector<uint8_t> bytes = GridMap().Build();
    // Level 0 claims more tiles than its record holds; level 1 still reads.
    PatchU32(bytes, kLevelAt + kRasterLevelWordsAt + 4 * kRasterTileCountIndex, 100000);
    SealRasterMap(bytes);
    const auto db = Open(bytes);
    // A level's tables are judged level by level, so one bad count does not close the file.
    ASSERT_TRUE(db->IsOk());
    EXPECT_FALSE(db->GetLevel(0)->IsOk());
    EXPECT_FALSE(db->ReadTileEntry(0, 0).HasPayload());
    EXPECT_FALSE(db->GetLevel(0)->ContainsPoint(Point(50.5, 10.5), 0));
    EXPECT_TRUE(db->GetLevel(1)->IsOk());
    EXPECT_TRUE(db->GetLevel(1)->ContainsPoint(Point(50.5, 10.5), 0));
}

TEST_F(RasterMapTest, RefusesTileListRunningPastTheTable)
{
    // Four tiles: the root is a leaf with one list; its terminator is the
    // table's last word.
    RdbWriter w("l");
    w.AddLevel(u"x", 1.0);
    for (int col = 0; col < 4; ++col)
        w.AddTile(0, {1000, col * 1000, 0, (col + 1) * 1000}, Payload());
    std::vector<uint8_t> bytes = w.Build();
    ASSERT_EQ(LevelWord(bytes, kRasterNodeCountIndex), 1u);
    ASSERT_EQ(LevelWord(bytes, kRasterListWordCountIndex), 5u);
    // One node and five list words: four tile numbers and the end mark, which is the last word
    // before the tile table.
    const size_t terminatorAt = TileTableAt(bytes) - 4;
    ASSERT_EQ(U32At(bytes, terminatorAt), kRasterListEnd);
    // 2 is a valid tile number, so the one thing wrong is the missing end. The whole list is then
    // refused, good first entries included, and so is a read that starts at the last word.
    PatchU32(bytes, terminatorAt, 2);
    SealRasterMap(bytes);
    const auto db = Open(bytes);
    ASSERT_TRUE(db->IsOk());
    EXPECT_TRUE(db->ReadTileList(0, 0).empty());
    EXPECT_TRUE(db->ReadTileList(0, 4).empty());
    EXPECT_FALSE(db->GetLevel(0)->ContainsPoint(CGeoPoint(500, 500), 0));
    std::vector<uint32_t> found{1};
    db->FindTiles(0, {CGeoPoint(500, 500)}, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(RasterMapTest, RefusesNodeCycles)
{
    RdbWriter w("cy");
    w.AddLevel(u"x", 1.0);
    for (int col = 0; col < 12; ++col)
        w.AddTile(0, {1000, col * 1000, 0, (col + 1) * 1000}, Payload());
    std::vector<uint8_t> bytes = w.Build();
    // The root's children both lead back to the root.
    ASSERT_EQ(U32At(bytes, kNodeTableAt + 16) & kRasterNodeLeaf, 0u);
    PatchU32(bytes, kNodeTableAt + 8, 0);
    PatchU32(bytes, kNodeTableAt + 12, 0);
    SealRasterMap(bytes);
    const auto db = Open(bytes);
    ASSERT_TRUE(db->IsOk());
    // A point on the middle belongs to both halves, so both patched children come into play, not
    // just one.
    const int32_t mid = (db->ReadIndexNode(0, 0).lo + db->ReadIndexNode(0, 0).hi) / 2;
    EXPECT_FALSE(db->GetLevel(0)->ContainsPoint(CGeoPoint(500, mid), 0));
    std::set<uint32_t> tiles{7};
    // The box covers the 12 tiles. CollectTiles adds to the set it is given, so the 7 put in
    // beforehand must be there alone.
    db->GetLevel(0)->CollectTiles(MapRect{1000, 0, 0, 12000}, tiles, 0);
    EXPECT_EQ(tiles, std::set<uint32_t>{7}); // the walk added nothing
}

TEST_F(RasterMapTest, RefusesPayloadsOutsideTheFile)
{
    RdbWriter w("p");
    w.AddLevel(u"x", 1.0);
    w.AddTile(0, {1000, 0, 0, 1000}, Payload());
    const std::vector<uint8_t> good = w.Build();
    const size_t entryAt = TileTableAt(good);
    // In a tile entry the payload's offset is at byte 48 and its size at byte 52.
    const uint32_t offset = U32At(good, entryAt + 48);
    const uint32_t size = U32At(good, entryAt + 52);
    const uint32_t fileSize = static_cast<uint32_t>(good.size());
    struct Case
    {
        const char* name;
        uint32_t offset, size;
        bool ok;
    };
    // In the last case offset + 0xFFFFFFFF wraps in 32 bits to offset - 1, which would look like
    // an end inside the file. A refused read also has to empty the vector, which starts with one
    // byte.
    const Case cases[] = {
        {"as written", offset, size, true},
        {"one byte past the end", offset, fileSize - offset + 1, false},
        {"starts past the end", fileSize + 10, size, false},
        {"size wraps the offset", offset, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        PatchU32(bytes, entryAt + 48, c.offset);
        PatchU32(bytes, entryAt + 52, c.size);
        SealRasterMap(bytes);
        const auto db = Open(bytes);
        ASSERT_TRUE(db->IsOk());
        std::vector<uint8_t> payload{1};
        EXPECT_EQ(db->ReadTilePayload(db->ReadTileEntry(0, 0), payload), c.ok);
        EXPECT_EQ(payload.size(), c.ok ? size : 0u);
    }
}

TEST(RasterTile, DecodeMatchesTheReferenceDecoder)
{
    std::mt19937 random(42);
    std::vector<uint8_t> block(kRasterDecodedSize);
    for (uint8_t& b : block)
        b = static_cast<uint8_t>(random());
    // Palette entry 7 has red and blue 1 (8 when widened) and green 0; as
    // both end colours, the thirds round down: colours 1 and 2 are 5 + 2.
    block[2 * 7] = 0x01;
    block[2 * 7 + 1] = 0x08; // red 1, green 0, blue 1
    block[512] = block[4608] = 7;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(PackRasterPayload(block, payload));
    const uint8_t* image = DecodeRasterTile(payload.data(), payload.size());
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> reference = ReferenceDecode(block);
    EXPECT_EQ(std::vector<uint8_t>(image, image + kRasterImageSize), reference);

    // The first block's top-left pixel is at the start of the last row.
    uint8_t four[4][3];
    RasterBlockColors(0x0801, 0x0801, four);
    EXPECT_EQ(four[1][0], 8 * 2 / 3 + 8 / 3); // red 1 widens to 8: 5 + 2
    EXPECT_EQ(four[1][2], 8 * 2 / 3 + 8 / 3);
    // The low two bits of block 0's first pick byte belong to its top-left pixel, which the
    // bottom-up image keeps at 255 x 768.
    const uint32_t firstPick = (block[8704] & 3);
    EXPECT_EQ(image[255 * 768 + 0], four[firstPick][0]);
    const int lastPixel = 0 * 768 + 765;
    EXPECT_EQ(image[lastPixel], reference[lastPixel]);
}

TEST(RasterTile, RefusesPayloadsThatDoNotHoldABlock)
{
    std::vector<uint8_t> block(kRasterDecodedSize, 3);
    std::vector<uint8_t> good;
    ASSERT_TRUE(PackRasterPayload(block, good));
    ASSERT_NE(DecodeRasterTile(good.data(), good.size()), nullptr);

    std::vector<uint8_t> shortBlock;
    ASSERT_TRUE(PackRasterPayload(std::vector<uint8_t>(1000, 3), shortBlock));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> payload;
    };
    // A payload starts with a 4-byte length, and the LZMA data begin at byte 8: a properties byte,
    // 4 bytes of dictionary size and 8 of unpacked size, so the header ends after 21 bytes. The
    // vector is not const because the lines below patch cases by position; a case inserted before
    // them shifts those numbers.
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 21)},
        {"length past the payload", good},
        {"length below the LZMA header", good},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 8)},
        {"decodes to 1000 bytes", shortBlock},
        {"claims a block but holds 1000 bytes", shortBlock},
        {"bad properties", good},
    };
    // Eight bytes come before the LZMA data, so size - 8 is the right length and size - 7 is one
    // too many; 12 falls short of the 13-byte LZMA header.
    PatchU32(cases[2].payload, 0, static_cast<uint32_t>(good.size() - 7));
    PatchU32(cases[3].payload, 0, 12);
    // This case lost 8 bytes, so its length is lowered by the same 8. The length then fits, and it
    // is the stream that ends too early.
    PatchU32(cases[4].payload, 0, static_cast<uint32_t>(good.size() - 16));
    // The header now claims a whole block, so the shortage shows up in the unpacking and not in
    // the size field.
    PatchU32(cases[6].payload, 13, kRasterDecodedSize);
    // LZMA properties bytes go up to 9 x 5 x 5 - 1 = 224.
    cases[7].payload[8] = 230;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeRasterTile(c.payload.data(), c.payload.size()), nullptr);
    }
    EXPECT_EQ(DecodeRasterTile(nullptr, 100), nullptr);
}

TEST(RasterTile, EncoderKeepsBlocksOfTwoColoursExact)
{
    const std::vector<uint16_t> picture = TwoColourPicture(3);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(EncodeRasterTile(picture.data(), payload));
    const uint8_t* image = DecodeRasterTile(payload.data(), payload.size());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(image, image + kRasterImageSize), Widened(picture));

    // A gradient of more than 256 colours comes back close.
    std::vector<uint16_t> gradient(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            gradient[y * 256 + x] = static_cast<uint16_t>((x / 8) << 11 | (y / 4) << 5 | ((x + y) / 16));
    ASSERT_TRUE(EncodeRasterTile(gradient.data(), payload));
    image = DecodeRasterTile(payload.data(), payload.size());
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> want = Widened(gradient);
    double error = 0;
    for (size_t i = 0; i < want.size(); ++i)
        error += std::abs(int(image[i]) - int(want[i]));
    EXPECT_LT(error / want.size(), 6.0);
}
