/*
 * Turns 256 x 256 RGB565 pictures into packed tile payloads and assembles levels of such tiles
 * into one raster map image. A picture passes through MakePalette, EncodeRasterBlock and
 * PackRasterPayload; its payload then goes to AddTile, which needs the level number that AddLevel
 * returned. The setters only collect data in the writer, and Build lays out the image from it: the
 * header, then one record per level with its index, tile table and payloads. The CRC is stored
 * last, because it covers bytes from both ends of the finished image.
 */
#include "tools/rdbwrite/rdb_writer.h"

#include "core/byte_reader.h"
#include "mapdata/raster_format.h"
#include "mapdata/raster_tile.h"
#include "tools/datafile/data_file_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <limits>

// The level record is written field by field in the order of its layout.
static_assert(kRasterLevelNameAt == kRasterLevelValuesAt + 8 * kRasterLevelValueCount);
static_assert(kRasterLevelWordsAt == kRasterLevelNameAt + 2 * kRasterLevelNameUnits);
static_assert(kRasterLevelFixedSize == kRasterLevelWordsAt + 4 * kRasterLevelWordCount);

namespace
{
using Rgb = std::array<int, 3>;

// Gives red, green and blue in the 0..255 range that MedianCut and Narrow count on, as signed
// values so that Distance can subtract them.
Rgb Widen(uint16_t c)
{
    u32 w[3];
    WidenRgb565(c, w);
    return {static_cast<int>(w[0]), static_cast<int>(w[1]), static_cast<int>(w[2])};
}

// Squared distance to a colour in the byte form RasterBlockColors fills. Distances are only
// compared and summed, so no root is needed. The largest is 3 * 255 * 255 = 195,075, and sixteen
// of them (3,121,200) still fit a 32-bit number.
int Distance(const Rgb& a, const uint8_t* b)
{
    const int dr = a[0] - b[0];
    const int dg = a[1] - b[1];
    const int db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

int Distance(const Rgb& a, const Rgb& b)
{
    const int dr = a[0] - b[0];
    const int dg = a[1] - b[1];
    const int db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// The palette and, for every colour of the picture, its nearest entry.
struct Palette
{
    // Never more than kRasterPaletteSize entries, so that an entry number fits the bytes of
    // nearest and of the two block planes.
    std::vector<uint16_t> colors;
    // Indexed by the RGB565 value itself. Colours that do not occur in the picture keep 0, which
    // says nothing about them.
    std::vector<uint8_t> nearest = std::vector<uint8_t>(65536, 0);
};

// Scales 0..255 back to 5, 6 and 5 bits; adding 127 before the division rounds to the nearest
// step. For red 128: (128 * 31 + 127) / 255 = 16, where plain truncation would give 15.
uint16_t Narrow(const Rgb& c)
{
    auto to = [](int v, int max) { return static_cast<uint16_t>((v * max + 127) / 255); };
    return static_cast<uint16_t>(to(c[0], 31) << 11 | to(c[1], 63) << 5 | to(c[2], 31));
}

// More than 256 colours: median cut. The box with the widest channel range
// is split at its weighted median along that channel until there are 256;
// each box gives its weighted mean.
std::vector<uint16_t> MedianCut(const std::vector<uint16_t>& used, const std::vector<uint32_t>& counts)
{
    // A box is never empty: the first one holds all used colours and a split leaves at least one
    // colour on both sides. The mean at the end relies on this, since it divides by the box's
    // pixel count.
    struct Box
    {
        std::vector<uint16_t> colors;
        int channel = 0;
        int range = 0;
    };
    auto measure = [](Box& box) {
        Rgb lo{255, 255, 255}, hi{0, 0, 0};
        for (uint16_t c : box.colors)
        {
            const Rgb w = Widen(c);
            for (int ch = 0; ch < 3; ++ch)
            {
                lo[ch] = std::min(lo[ch], w[ch]);
                hi[ch] = std::max(hi[ch], w[ch]);
            }
        }
        // Starting below zero gives a box whose colours are all equal the range 0 and channel 0,
        // so both fields are set whatever the box holds.
        box.range = -1;
        for (int ch = 0; ch < 3; ++ch)
            if (hi[ch] - lo[ch] > box.range)
            {
                box.range = hi[ch] - lo[ch];
                box.channel = ch;
            }
    };
    std::vector<Box> boxes(1);
    boxes[0].colors = used;
    measure(boxes[0]);
    while (boxes.size() < kRasterPaletteSize)
    {
        size_t widest = 0;
        for (size_t b = 1; b < boxes.size(); ++b)
            if (boxes[b].range > boxes[widest].range)
                widest = b;
        Box& box = boxes[widest];
        // When even the widest box has no spread, no other box can be split either, and the
        // palette stays shorter than its limit.
        if (box.range <= 0 || box.colors.size() < 2)
            break;
        const int ch = box.channel;
        std::stable_sort(box.colors.begin(), box.colors.end(),
                         [&](uint16_t a, uint16_t b) { return Widen(a)[ch] < Widen(b)[ch]; });
        uint64_t total = 0;
        for (uint16_t c : box.colors)
            total += counts[c];
        // The cut comes after the colour at which the running pixel count reaches half. Counts 5,
        // 1, 1, 3 (total 10) are cut after the first colour, as 2 * 5 >= 10. Counts 1, 1, 8 never
        // get there before the last colour, so the loop's limit stops at cut 2 and the upper box
        // still receives one colour.
        uint64_t running = 0;
        size_t cut = 1;
        for (; cut < box.colors.size() - 1; ++cut)
        {
            running += counts[box.colors[cut - 1]];
            if (2 * running >= total)
                break;
        }
        Box upper;
        upper.colors.assign(box.colors.begin() + static_cast<std::ptrdiff_t>(cut), box.colors.end());
        box.colors.resize(cut);
        // Both halves need a new range before the next search for the widest box. This box is
        // measured before the push_back below, which may move the vector's storage and leave the
        // reference dangling.
        measure(box);
        measure(upper);
        boxes.push_back(std::move(upper));
    }
    std::vector<uint16_t> palette;
    for (const Box& box : boxes)
    {
        // The mean is weighted by pixels, not by distinct colours: red 0 seen three times and red
        // 255 seen once give 255 / 4 = 63, which Narrow turns into 8.
        uint64_t n = 0, sum[3] = {};
        for (uint16_t c : box.colors)
        {
            const Rgb w = Widen(c);
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += uint64_t(w[ch]) * counts[c];
            n += counts[c];
        }
        palette.push_back(Narrow({int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)}));
    }
    return palette;
}

// Counts each RGB565 value, takes the used values as the palette when they fit and calls MedianCut
// otherwise, then maps each used colour to a palette entry for EncodeRasterBlock.
Palette MakePalette(const uint16_t* pixels)
{
    std::vector<uint32_t> counts(65536, 0);
    for (uint32_t i = 0; i < kRasterTileSide * kRasterTileSide; ++i)
        ++counts[pixels[i]];
    // Scanning the counts yields distinct colours in ascending order, so the same picture gives
    // the same palette every time.
    std::vector<uint16_t> used;
    for (uint32_t c = 0; c < counts.size(); ++c)
        if (counts[c])
            used.push_back(static_cast<uint16_t>(c));
    Palette p;
    if (used.size() <= kRasterPaletteSize)
        p.colors = used;
    else
        p.colors = MedianCut(used, counts);
    std::vector<Rgb> wide;
    for (uint16_t c : p.colors)
        wide.push_back(Widen(c));
    for (uint16_t c : used)
    {
        const Rgb w = Widen(c);
        int best = std::numeric_limits<int>::max();
        for (size_t k = 0; k < wide.size(); ++k)
        {
            const int d = Distance(w, wide[k]);
            // The strict comparison keeps the lowest entry on a tie, for example when two boxes of
            // MedianCut narrow to the same colour.
            if (d < best)
            {
                best = d;
                p.nearest[c] = static_cast<uint8_t>(k);
            }
        }
    }
    return p;
}

void PutRect(ByteWriter& w, const RdbTileRect& r)
{
    w.PutI32(r.north);
    w.PutI32(r.west);
    w.PutI32(r.south);
    w.PutI32(r.east);
}

void PutDouble(ByteWriter& w, double v)
{
    // Stores the bit pattern unchanged, so the value is kept exactly.
    w.PutU64(std::bit_cast<uint64_t>(v));
}

// Builds the subtree of the tiles; returns its node index.
int32_t BuildNode(const std::vector<RdbTileRect>& rects, const std::vector<uint32_t>& tiles, uint32_t leafTiles,
                  RdbTree& tree)
{
    // The node's place is taken before its children are built, which makes the root node 0 and
    // puts parents ahead of their children. The content is stored through the index at the end,
    // because the recursion grows the vector and a reference would not survive that.
    const int32_t index = static_cast<int32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    auto extent = [&](bool latitude, int32_t& lo, int32_t& hi) {
        lo = std::numeric_limits<int32_t>::max();
        hi = std::numeric_limits<int32_t>::min();
        for (uint32_t t : tiles)
        {
            lo = std::min(lo, latitude ? rects[t].south : rects[t].west);
            hi = std::max(hi, latitude ? rects[t].north : rects[t].east);
        }
    };
    if (tiles.size() > leafTiles)
    {
        int32_t latLo, latHi, lonLo, lonHi;
        extent(true, latLo, latHi);
        extent(false, lonLo, lonHi);
        // The axis with the wider extent is tried first. The differences are taken in 64 bits, as
        // two 32-bit coordinates of opposite sign can lie further apart than an int32_t holds.
        const bool latitudeFirst = int64_t{latHi} - latLo >= int64_t{lonHi} - lonLo;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            // Attempt 0 uses the preferred axis and attempt 1 the other one, which may still
            // separate tiles that all overlap the middle of the first.
            const bool latitude = latitudeFirst == (attempt == 0);
            const int32_t lo = latitude ? latLo : lonLo;
            const int32_t hi = latitude ? latHi : lonHi;
            const int32_t mid = static_cast<int32_t>((int64_t{lo} + hi) / 2);
            std::vector<uint32_t> lower, upper;
            for (uint32_t t : tiles)
            {
                const int32_t tLo = latitude ? rects[t].south : rects[t].west;
                const int32_t tHi = latitude ? rects[t].north : rects[t].east;
                // Both tests include the middle. With a range of 0..100 the middle is 50: a tile
                // 0..40 goes to the lower half, 60..100 to the upper, and 40..60 or 0..50 to one
                // or both as far as it touches 50, so 0..50 lands in both.
                if (tLo <= mid)
                    lower.push_back(t);
                if (tHi >= mid)
                    upper.push_back(t);
            }
            // Both halves must shrink, or the split would repeat for ever.
            if (lower.size() == tiles.size() || upper.size() == tiles.size())
                continue;
            // An inner node keeps the full range that was split, not the middle, together with the
            // axis; left holds the lower half and right the upper.
            RasterIndexNode node;
            node.lo = lo;
            node.hi = hi;
            node.flags = latitude ? kRasterNodeAxisLatitude : 0;
            node.left = lower.empty() ? kRasterNone : BuildNode(rects, lower, leafTiles, tree);
            node.right = upper.empty() ? kRasterNone : BuildNode(rects, upper, leafTiles, tree);
            tree.nodes[index] = node;
            return index;
        }
    }
    // Reached when the tiles are few enough, or when neither axis made both halves smaller; in the
    // second case the leaf holds more than leafTiles tiles.
    RasterIndexNode leaf;
    // A leaf records its longitude range, whichever axes the nodes above it were split on.
    extent(false, leaf.lo, leaf.hi);
    leaf.flags = kRasterNodeLeaf;
    leaf.right = kRasterNone;
    if (tiles.empty())
        leaf.left = kRasterNone;
    else
    {
        // For a leaf, left is a position in the shared list table instead of a node number. Tiles
        // 3 and 5 are appended as 3, 5, kRasterListEnd, and the end mark takes the place of a
        // stored count.
        leaf.left = static_cast<int32_t>(tree.listWords.size());
        tree.listWords.insert(tree.listWords.end(), tiles.begin(), tiles.end());
        tree.listWords.push_back(kRasterListEnd);
    }
    // With no tiles, extent leaves its starting limits (the largest and smallest int32_t) in lo
    // and hi, so they are replaced by zeros. This happens for the root of a level without tiles.
    if (tiles.empty())
        leaf.lo = leaf.hi = 0;
    tree.nodes[index] = leaf;
    return index;
}
} // namespace

// Output order is the palette, the first end colour of all blocks, the second end colour of all
// blocks, then the selector words: 512 + 4096 + 4096 + 16,384 = 25,088 bytes.
std::vector<uint8_t> EncodeRasterBlock(const uint16_t* pixels)
{
    const Palette palette = MakePalette(pixels);
    std::vector<Rgb> wide;
    for (uint16_t c : palette.colors)
        wide.push_back(Widen(c));

    ByteWriter out;
    // The palette has a fixed size in the block, so unused entries are written as 0.
    for (uint32_t k = 0; k < kRasterPaletteSize; ++k)
        out.PutU16(k < palette.colors.size() ? palette.colors[k] : 0);
    std::vector<uint8_t> planeA(kRasterBlockCount), planeB(kRasterBlockCount);
    std::vector<uint32_t> selectors(kRasterBlockCount);
    for (uint32_t k = 0; k < kRasterBlockCount; ++k)
    {
        // Blocks are numbered row by row from the top left. With 64 blocks to a row, block 65
        // starts at pixel column 4, row 4.
        const uint32_t column = kRasterBlockSide * (k % kRasterBlocksPerRow);
        const uint32_t row = kRasterBlockSide * (k / kRasterBlocksPerRow);
        Rgb source[16];
        std::vector<uint8_t> candidates;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint16_t c = pixels[(row + y) * kRasterTileSide + column + x];
                source[4 * y + x] = Widen(c);
                candidates.push_back(palette.nearest[c]);
            }
        // Duplicates are dropped to keep the pair search short: sixteen different candidates make
        // 136 pairs, while a block of one colour makes a single pair.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

        long bestError = std::numeric_limits<long>::max();
        uint8_t bestA = candidates[0], bestB = candidates[0];
        // j starts at i, so a colour is also paired with itself, which is the sole choice in a
        // block of one colour. Both loops end as soon as a pair reproduces the pixels exactly.
        for (size_t i = 0; i < candidates.size() && bestError > 0; ++i)
            for (size_t j = i; j < candidates.size() && bestError > 0; ++j)
            {
                uint8_t four[4][3];
                RasterBlockColors(palette.colors[candidates[i]], palette.colors[candidates[j]], four);
                long error = 0;
                for (const Rgb& s : source)
                {
                    int best = Distance(s, four[0]);
                    for (int c = 1; c < 4; ++c)
                        best = std::min(best, Distance(s, four[c]));
                    error += best;
                }
                if (error < bestError)
                {
                    bestError = error;
                    bestA = candidates[i];
                    bestB = candidates[j];
                }
            }
        uint8_t four[4][3];
        RasterBlockColors(palette.colors[bestA], palette.colors[bestB], four);
        uint32_t word = 0;
        // Selectors are chosen against the source pixels, not their palette entries, just as the
        // error was measured. A tie keeps the lower selector. Pixel (1, 2) is p = 9 and occupies
        // bits 18 and 19.
        for (uint32_t p = 0; p < 16; ++p)
        {
            uint32_t pick = 0;
            for (uint32_t c = 1; c < 4; ++c)
                if (Distance(source[p], four[c]) < Distance(source[p], four[pick]))
                    pick = c;
            word |= pick << (2 * p); // pixel (x, y) at bits 8y + 2x
        }
        planeA[k] = bestA;
        planeB[k] = bestB;
        selectors[k] = word;
    }
    out.PutBytes(planeA.data(), planeA.size());
    out.PutBytes(planeB.data(), planeB.size());
    for (uint32_t w : selectors)
        out.PutU32(w);
    return out.Bytes();
}

bool PackRasterPayload(const std::vector<uint8_t>& block, std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> packed;
    if (!PackLzmaBlock(block.data(), block.size(), packed))
        return false;
    ByteWriter w;
    // The first word is the length of the packed data, not of the block. The payload is assigned
    // only after packing succeeded, so a failure leaves the caller's vector as it was.
    w.PutU32(static_cast<uint32_t>(packed.size()));
    w.PutU32(0);
    w.PutBytes(packed.data(), packed.size());
    payload = std::move(w.Bytes());
    return true;
}

bool EncodeRasterTile(const uint16_t* pixels, std::vector<uint8_t>& payload)
{
    return PackRasterPayload(EncodeRasterBlock(pixels), payload);
}

RdbTree BuildRasterTree(const std::vector<RdbTileRect>& tiles, uint32_t leafTiles)
{
    RdbTree tree;
    std::vector<uint32_t> all(tiles.size());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // Tiles are known to the index by their position in the input, which Build keeps equal to
    // their place in the tile table. A leafTiles of 0 is raised to 1.
    BuildNode(tiles, all, std::max<uint32_t>(leafTiles, 1), tree);
    return tree;
}

// ---- RdbWriter ----------------------------------------------------------------

RdbWriter::RdbWriter(const std::string& code) : m_code(code.substr(0, kRasterCodeSize)) {}

void RdbWriter::SetHeaderBounds(const RdbTileRect& bounds)
{
    // Once set, these bounds replace the union of the tile rectangles in Build, even when tiles
    // are added later.
    m_bounds = bounds;
    m_haveBounds = true;
}

uint32_t RdbWriter::AddLevel(const std::u16string& name, double pixelSize)
{
    Level level;
    // Longer names are cut to the fixed field of the level record; Build fills shorter ones with
    // zeros.
    level.name = name.substr(0, kRasterLevelNameUnits);
    level.values[kRasterPixelSizeIndex] = pixelSize;
    m_levels.push_back(level);
    return static_cast<uint32_t>(m_levels.size() - 1);
}

void RdbWriter::SetLevelValues(uint32_t level, const double values[4])
{
    // Fills the first four of the level's five doubles. A level number that AddLevel did not
    // return is ignored.
    if (level < m_levels.size())
        std::copy(values, values + 4, m_levels[level].values);
}

void RdbWriter::SetLevelWords(uint32_t level, uint32_t first, uint32_t second)
{
    if (level < m_levels.size())
    {
        m_levels[level].words[0] = first;
        m_levels[level].words[1] = second;
    }
}

uint32_t RdbWriter::AddTile(uint32_t level, const RdbTileRect& rect, const std::vector<uint8_t>& payload)
{
    const int32_t corners[4][2] = {
        {rect.south, rect.west}, {rect.south, rect.east}, {rect.north, rect.east}, {rect.north, rect.west}};
    return AddTile(level, rect, corners, payload);
}

uint32_t RdbWriter::AddTile(uint32_t level, const RdbTileRect& rect, const int32_t corners[4][2],
                            const std::vector<uint8_t>& payload)
{
    // An unknown level gives kRasterListEnd, the mark that ends tile lists, instead of a tile
    // number; nothing is stored.
    if (level >= m_levels.size())
        return kRasterListEnd;
    Tile tile;
    tile.rect = rect;
    for (int k = 0; k < 4; ++k)
    {
        tile.corners[k][0] = corners[k][0];
        tile.corners[k][1] = corners[k][1];
    }
    tile.payload = payload;
    m_levels[level].tiles.push_back(std::move(tile));
    return static_cast<uint32_t>(m_levels[level].tiles.size() - 1);
}

void RdbWriter::SetLevelTree(uint32_t level, const RdbTree& tree)
{
    if (level < m_levels.size())
    {
        // The tree is written as given, so its list words must fit the tile numbers the level has
        // when Build runs.
        m_levels[level].tree = tree;
        m_levels[level].ownTree = true;
    }
}

uint32_t RdbWriter::TileCount(uint32_t level) const
{
    return level < m_levels.size() ? static_cast<uint32_t>(m_levels[level].tiles.size()) : 0;
}

std::vector<uint8_t> RdbWriter::Build() const
{
    RdbTileRect bounds = m_bounds;
    if (!m_haveBounds)
    {
        bool first = true;
        for (const Level& level : m_levels)
            for (const Tile& t : level.tiles)
            {
                // The first tile replaces the zero rectangle; otherwise the union would stretch to
                // latitude and longitude 0.
                if (first)
                    bounds = t.rect;
                bounds.north = std::max(bounds.north, t.rect.north);
                bounds.south = std::min(bounds.south, t.rect.south);
                bounds.west = std::min(bounds.west, t.rect.west);
                bounds.east = std::max(bounds.east, t.rect.east);
                first = false;
            }
    }

    ByteWriter w;
    w.PutBytes(kRasterMagic, sizeof kRasterMagic);
    w.PutU32(0); // the CRC, stored last
    // The field is zero-filled, so "ber" is followed by a zero byte. The constructor cut the code
    // to this size, which keeps the copy inside the array.
    char code[kRasterCodeSize] = {};
    std::copy(m_code.begin(), m_code.end(), code);
    w.PutBytes(code, sizeof code);
    w.PutU32(m_word12);
    w.PutU32(0);
    w.PutU32(static_cast<uint32_t>(m_levels.size()));
    PutRect(w, bounds);

    for (const Level& level : m_levels)
    {
        std::vector<RdbTileRect> rects;
        for (const Tile& t : level.tiles)
            rects.push_back(t.rect);
        // The rectangles are in tile order, so the list words of a built tree are tile numbers of
        // this level.
        const RdbTree tree = level.ownTree ? level.tree : BuildRasterTree(rects);

        const size_t recordAt = w.Size();
        w.PutU32(0); // the record size, patched below
        for (double v : level.values)
            PutDouble(w, v);
        for (uint32_t i = 0; i < kRasterLevelNameUnits; ++i)
            w.PutU16(i < level.name.size() ? level.name[i] : 0);
        w.PutU32(level.words[0]);
        w.PutU32(level.words[1]);
        w.PutU32(static_cast<uint32_t>(tree.nodes.size()));
        w.PutU32(static_cast<uint32_t>(tree.listWords.size()));
        w.PutU32(static_cast<uint32_t>(level.tiles.size()));
        for (const RasterIndexNode& node : tree.nodes)
        {
            w.PutI32(node.lo);
            w.PutI32(node.hi);
            w.PutI32(node.left);
            w.PutI32(node.right);
            w.PutU32(node.flags);
        }
        for (uint32_t word : tree.listWords)
            w.PutU32(word);
        // Tile entries, then the payloads they point at.
        size_t payloadAt = w.Size() + level.tiles.size() * kRasterTileEntrySize;
        for (const Tile& t : level.tiles)
        {
            for (const auto& corner : t.corners)
            {
                w.PutI32(corner[0]);
                w.PutI32(corner[1]);
            }
            PutRect(w, t.rect);
            // A tile without an image has offset 0 and size 0, and does not move the offsets of
            // the tiles after it.
            w.PutU32(t.payload.empty() ? 0 : static_cast<uint32_t>(payloadAt));
            w.PutU32(static_cast<uint32_t>(t.payload.size()));
            payloadAt += t.payload.size();
        }
        // The payloads must follow in the same order and without gaps, as the offsets above were
        // summed that way.
        for (const Tile& t : level.tiles)
            w.PutBytes(t.payload.data(), t.payload.size());
        // The stored size leaves out the size field itself.
        w.PatchU32(recordAt, static_cast<uint32_t>(w.Size() - recordAt - kRasterLevelSizeFieldSize));
    }
    std::vector<uint8_t> bytes = std::move(w.Bytes());
    // The CRC reads the last 64 bytes: a map without levels is padded.
    if (bytes.size() < kRasterCrcTailBytes)
        bytes.resize(kRasterCrcTailBytes, 0);
    // Sealing comes after padding and patching, since a later change to the covered bytes would
    // make the CRC wrong.
    SealRasterMap(bytes);
    return bytes;
}

bool RdbWriter::Write(const std::string& path) const
{
    const std::vector<uint8_t> bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes buffered data, so a failure at that point is reported too. A
    // file that could not be opened also ends here as false.
    out.close();
    return static_cast<bool>(out);
}

void SealRasterMap(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < kRasterCrcTailBytes || bytes.size() < kRasterCrcHeadBytes)
        return;
    const uint32_t crc = RasterMapCrc(bytes.data(), bytes.data() + bytes.size() - kRasterCrcTailBytes);
    // Stored low byte first: a CRC of 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[kRasterCrcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
}
