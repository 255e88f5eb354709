// The spatial point-of-interest index: lookups against a brute-force scan of
// the points the writer indexed, the bounds kept per country, the node table
// kept for the country with the most points, and hand-made trees that are
// corrupt in one way each.
#include "tests/addressdb/address_test_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace
{
constexpr i32 kLat0 = 52 * 3600000;
constexpr i32 kLon0 = 13 * 3600000;

struct Point
{
    u16 category;
    i32 latitude;
    i32 longitude;
};

// Points of interest in two categories over about 10 km, with a few piled
// on one position and a few on one line of longitude.
std::vector<Point> MakePoints(u32 count, u32 seed, i32 lat0 = kLat0, i32 lon0 = kLon0)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<i32> offset(0, 20000);
    std::vector<Point> points;
    for (u32 i = 0; i < count; i++)
    {
        const u16 category = i % 3 == 0 ? 7003 : 7001;
        // Multiples of 32: the stored precision.
        i32 lat = lat0 + offset(random) * 32;
        i32 lon = lon0 + offset(random) * 32;
        if (i % 50 == 0)
            lat = lat0 + 320000, lon = lon0 + 320000;
        else if (i % 50 == 1)
            lon = lon0 + 160000;
        points.push_back({category, lat, lon});
    }
    return points;
}

// A writer with one municipality and the points, in handle order.
AddressDbWriter WriterFor(const std::vector<Point>& points, AddressDbOptions options = AddressDbOptions())
{
    AddressDbWriter w(options);
    MunicipalityRecord m;
    m.name = u"Ort";
    const u32 town = w.AddMunicipality(m);
    for (u32 i = 0; i < points.size(); i++)
    {
        SearchResultRecord p;
        p.poiId = static_cast<i32>(1000 + i);
        p.municipality = static_cast<i32>(town);
        p.category = points[i].category;
        p.name = u"Punkt";
        p.latitude = points[i].latitude;
        p.longitude = points[i].longitude;
        w.AddPoi(p);
    }
    return w;
}

struct Rect
{
    i32 north, west, south, east;
    const i32* Get() const { return &north; }
};

bool Inside(const Point& p, const Rect& r)
{
    return p.latitude <= r.north && p.latitude >= r.south && p.longitude >= r.west && p.longitude <= r.east;
}

std::vector<uint8_t> Build(const AddressDbWriter& w, AddressDbLayout* layout = nullptr)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(bytes, error, layout)) << error;
    return bytes;
}

u32 HeaderWord(const std::vector<uint8_t>& bytes, u32 word)
{
    u32 v = 0;
    for (u32 i = 0; i < 4; i++)
        v |= static_cast<u32>(bytes[word * 4 + i]) << (8 * i);
    return v;
}

// Spoils the packed node table so that a fresh read of it fails.
void SpoilNodeTable(std::vector<uint8_t>& bytes)
{
    const u32 at = HeaderWord(bytes, kAddressWordPoiNodes) + 8;
    for (u32 i = 0; i < 8; i++)
        bytes[at + i] ^= 0x5A;
}
} // namespace

TEST(PoiIndex, FindsEveryPointInsideOnce)
{
    const std::vector<Point> points = MakePoints(3000, 7);
    AddressFolder folder;
    AddressDbLayout layout;
    AddressDbOptions options;
    options.poiLeafSize = 8;
    ASSERT_TRUE(folder.Write("deu.gc", WriterFor(points, options), &layout));
    CGeocoder g(&folder.countries, nullptr);
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);

    std::vector<u16> categoryOf(points.size());
    for (u32 h = 0; h < points.size(); h++)
        categoryOf[layout.poi[h]] = points[h].category;
    SearchResultRecord first;
    ASSERT_EQ(g.GetPoi(layout.poi[0], &first), 1u);
    ASSERT_EQ(first.category, points[0].category);

    std::mt19937 random(11);
    std::uniform_int_distribution<i32> corner(-500, 20500);
    std::uniform_int_distribution<u32> pick(0, static_cast<u32>(points.size() - 1));
    std::vector<Rect> rects = {
        {kLat0 + 700000, kLon0 - 100, kLat0 - 100, kLon0 + 700000}, // everything
        {kLat0 + 320000, kLon0 + 320000, kLat0 + 320000 - 64, kLon0 + 320000 + 64}, // the pile on its corner
        {kLat0 + 400000, kLon0 + 160000 - 32, kLat0, kLon0 + 160000}, // the line on the east edge
        {kLat0 + 400000, kLon0 + 160000, kLat0, kLon0 + 160000 + 32}, // and on the west edge
    };
    for (int i = 0; i < 50; i++)
    {
        const i32 a = corner(random) * 32, b = corner(random) * 32, c = corner(random) * 32, d = corner(random) * 32;
        rects.push_back({kLat0 + std::max(a, b), kLon0 + std::min(c, d), kLat0 + std::min(a, b), kLon0 + std::max(c, d)});
        // Edges through a point on each side.
        const Point& p = points[pick(random)];
        rects.push_back({p.latitude, p.longitude - 3200, p.latitude - 3200, p.longitude});
        rects.push_back({p.latitude + 3200, p.longitude, p.latitude, p.longitude + 3200});
    }
    for (const Rect& r : rects)
    {
        for (u16 category : {7001, 7003})
        {
            SCOPED_TRACE(testing::Message() << category << " " << r.north << " " << r.west << " " << r.south << " "
                                            << r.east);
            std::vector<u32> out;
            ASSERT_EQ(g.FindPoisInRect(category, r.Get(), out), 1u);
            EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
            EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
            u32 inside = 0;
            for (u32 h = 0; h < points.size(); h++)
            {
                if (points[h].category != category || !Inside(points[h], r))
                    continue;
                inside++;
                EXPECT_TRUE(std::binary_search(out.begin(), out.end(), layout.poi[h])) << "point " << h;
            }
            // Nothing of the other category.
            for (u32 n : out)
                ASSERT_TRUE(n < categoryOf.size() && categoryOf[n] == category) << n;
            // A small rectangle reads a few leaves, not the category.
            if (inside < 100)
            {
                EXPECT_LT(out.size(), 600u);
            }
        }
    }
}

TEST(PoiIndex, MissingIndexOrCategoryGivesNothing)
{
    const std::vector<Point> points = MakePoints(40, 3);
    const Rect all{kLat0 + 700000, kLon0, kLat0, kLon0 + 700000};
    AddressFolder folder;
    AddressDbOptions none;
    none.poiLeafSize = 0;
    ASSERT_TRUE(folder.Write("deu.gc", WriterFor(points, none)));
    ASSERT_TRUE(folder.Write("aut.gc", WriterFor(points)));
    CGeocoder g(&folder.countries, nullptr);
    std::vector<u32> out{1, 2};
    EXPECT_EQ(g.FindPoisInRect(7001, all.Get(), out), 0u); // nothing open
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    EXPECT_EQ(g.FindPoisInRect(7001, all.Get(), out), 0u); // no index in the file
    ASSERT_EQ(g.SelectCountryByName(u"aut"), 1);
    EXPECT_EQ(g.FindPoisInRect(7002, all.Get(), out), 0u); // a category without points
    EXPECT_EQ(g.FindPoisInRect(7999, all.Get(), out), 0u); // no such category
    EXPECT_EQ(g.FindPoisInRect(7001, all.Get(), out), 1u);
    EXPECT_FALSE(out.empty());
}

// A rectangle that touches a node's box only along an edge overlaps it, but
// nothing is left of it after clipping: the node is skipped.
TEST(PoiIndex, RectangleTouchingOnlyAnEdgeFindsNothing)
{
    const std::vector<Point> points = MakePoints(200, 5);
    AddressFolder folder;
    ASSERT_TRUE(folder.Write("deu.gc", WriterFor(points)));
    CGeocoder g(&folder.countries, nullptr);
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    i32 east = kLon0;
    for (const Point& p : points)
        east = std::max(east, p.longitude);
    // The root's box reaches one unit beyond the easternmost point.
    const Rect touching{kLat0 + 700000, east + 1, kLat0, east + 5000};
    std::vector<u32> out;
    EXPECT_EQ(g.FindPoisInRect(7001, touching.Get(), out), 1u);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(g.PoiBoundsOverlap(u"deu", touching.Get()));
    const Rect reaching{kLat0 + 700000, east, kLat0, east + 5000};
    EXPECT_EQ(g.FindPoisInRect(7001, reaching.Get(), out), 1u);
    EXPECT_FALSE(out.empty());
}

// Bounds per country for the current category; two countries, one node table
// kept (the one whose lookup found most), the other read for every lookup.
TEST(PoiIndex, KeepsBoundsPerCountryAndTheBusiestCountrysTable)
{
    AddressFolder folder;
    // Austria lies 5 degrees east of Germany here.
    const std::vector<Point> deu = MakePoints(600, 1);
    const std::vector<Point> aut = MakePoints(3000, 2, kLat0, kLon0 + 5 * 3600000);
    std::vector<uint8_t> deuBytes = Build(WriterFor(deu));
    std::vector<uint8_t> autBytes = Build(WriterFor(aut));
    ASSERT_TRUE(folder.WriteBytes("deu.gc", deuBytes));
    ASSERT_TRUE(folder.WriteBytes("aut.gc", autBytes));
    const Rect germany{kLat0 + 700000, kLon0, kLat0, kLon0 + 700000};
    const Rect austria{kLat0 + 700000, kLon0 + 5 * 3600000, kLat0, kLon0 + 5 * 3600000 + 700000};
    const Rect smallAustria{kLat0 + 100000, kLon0 + 5 * 3600000, kLat0, kLon0 + 5 * 3600000 + 100000};

    CGeocoder g(&folder.countries, nullptr);
    std::vector<u32> out;
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    EXPECT_TRUE(g.PoiBoundsOverlap(u"deu", austria.Get())); // nothing known yet
    ASSERT_EQ(g.FindPoisInRect(7001, germany.Get(), out), 1u);
    EXPECT_EQ(out.size(), 400u);
    EXPECT_EQ(g.GetPoiLookupCategory(), 7001u);
    EXPECT_FALSE(g.PoiBoundsOverlap(u"deu", austria.Get()));
    EXPECT_TRUE(g.PoiBoundsOverlap(u"aut", germany.Get())); // not searched there yet
    EXPECT_EQ(g.FindPoisInRect(7001, austria.Get(), out), 0u); // outside Germany's bounds
    EXPECT_TRUE(out.empty());

    // Germany's table is kept: a spoilt copy on disk is not read again.
    // (Selecting a country opens its file afresh.)
    std::vector<uint8_t> deuSpoilt = deuBytes, autSpoilt = autBytes;
    SpoilNodeTable(deuSpoilt);
    SpoilNodeTable(autSpoilt);
    ASSERT_TRUE(folder.WriteBytes("deu.gc", deuSpoilt));
    ASSERT_EQ(g.SelectCountryByName(u"aut"), 1);
    ASSERT_EQ(g.FindPoisInRect(7001, smallAustria.Get(), out), 1u);
    const size_t few = out.size();
    ASSERT_GT(few, 0u);
    ASSERT_LT(few, 400u);
    EXPECT_FALSE(g.PoiBoundsOverlap(u"aut", germany.Get()));
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    EXPECT_EQ(g.FindPoisInRect(7001, germany.Get(), out), 1u);
    EXPECT_EQ(out.size(), 400u);

    // Austria's lookup found fewer: its table is read each time.
    ASSERT_TRUE(folder.WriteBytes("aut.gc", autSpoilt));
    ASSERT_EQ(g.SelectCountryByName(u"aut"), 1);
    EXPECT_EQ(g.FindPoisInRect(7001, smallAustria.Get(), out), 0u);
    EXPECT_TRUE(out.empty());

    // Until a lookup there finds more than Germany's did: then Austria's is
    // kept, and Germany's (spoilt) file is read again.
    ASSERT_TRUE(folder.WriteBytes("aut.gc", autBytes));
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    ASSERT_EQ(g.SelectCountryByName(u"aut"), 1);
    ASSERT_EQ(g.FindPoisInRect(7001, austria.Get(), out), 1u);
    EXPECT_EQ(out.size(), 2000u);
    ASSERT_TRUE(folder.WriteBytes("aut.gc", autSpoilt));
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    EXPECT_EQ(g.FindPoisInRect(7001, germany.Get(), out), 0u);
    ASSERT_EQ(g.SelectCountryByName(u"aut"), 1);
    EXPECT_EQ(g.FindPoisInRect(7001, smallAustria.Get(), out), 1u);
    EXPECT_EQ(out.size(), few);

    // Another category empties the bounds: every country may hold points.
    ASSERT_EQ(g.FindPoisInRect(7003, austria.Get(), out), 1u);
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_TRUE(g.PoiBoundsOverlap(u"deu", austria.Get()));
    EXPECT_FALSE(g.PoiBoundsOverlap(u"aut", germany.Get()));

    // A reset forgets the kept table and the bounds.
    g.ResetPoiLookup();
    EXPECT_EQ(g.GetPoiLookupCategory(), 0u);
    EXPECT_TRUE(g.PoiBoundsOverlap(u"aut", germany.Get()));
    EXPECT_EQ(g.FindPoisInRect(7003, austria.Get(), out), 0u);
}

namespace
{
// An index made by hand, appended to a file the writer made: two
// categories, 7001 with its root at node 0 and 7003 at node 1.
struct HandIndex
{
    std::vector<PoiKdNode> nodes;
    std::vector<std::vector<u32>> leaves;
    // Changes to the bytes once placed: offsets of the node table and of
    // the leaf table, and of each leaf list.
    std::function<void(std::vector<uint8_t>&, u32 nodeTable, u32 leafTable, const std::vector<u32>& lists)> spoil;
};

PoiKdNode Leaf(u32 leaf)
{
    PoiKdNode n;
    n.bounds = CGeoRect{kLat0 + 1000, kLon0, kLat0, kLon0 + 1000};
    n.leaf = leaf;
    return n;
}

PoiKdNode Inner(u32 first, u32 second, i32 split)
{
    PoiKdNode n;
    n.bounds = CGeoRect{kLat0 + 1000, kLon0, kLat0, kLon0 + 1000};
    n.split = split;
    n.first = first;
    n.second = second;
    n.axis = kPoiSplitLongitude;
    return n;
}

std::vector<uint8_t> FileWith(const HandIndex& index)
{
    std::vector<Point> points = {{7001, kLat0 + 10, kLon0 + 10}};
    for (i32 i = 0; i < 5; i++)
        points.push_back({7003, kLat0 + 100 * i, kLon0 + 100 * i});
    AddressDbOptions options;
    options.poiLeafSize = 100; // one leaf per category: 7003's root is node 1
    std::vector<uint8_t> bytes = Build(WriterFor(points, options));
    std::vector<u32> lists;
    for (const std::vector<u32>& leaf : index.leaves)
    {
        lists.push_back(static_cast<u32>(bytes.size()));
        ByteWriter w;
        EXPECT_TRUE(PutPoiLeafList(w, leaf));
        bytes.insert(bytes.end(), w.Bytes().begin(), w.Bytes().end());
    }
    const u32 leafTable = static_cast<u32>(bytes.size());
    for (u32 at : lists)
        for (u32 i = 0; i < 4; i++)
            bytes.push_back(static_cast<uint8_t>(at >> (8 * i)));
    const u32 nodeTable = static_cast<u32>(bytes.size());
    ByteWriter table;
    EXPECT_TRUE(PutPoiNodeTable(table, index.nodes));
    bytes.insert(bytes.end(), table.Bytes().begin(), table.Bytes().end());
    PatchU32(bytes, kAddressWordPoiNodes * 4, nodeTable);
    PatchU32(bytes, kAddressWordPoiLeaves * 4, leafTable);
    if (index.spoil)
        index.spoil(bytes, nodeTable, leafTable, lists);
    return bytes;
}
} // namespace

TEST(PoiIndex, RefusesCorruptTrees)
{
    // 7003: an inner node splitting at kLon0 + 500 over leaves 1 and 2, which
    // both list record 3.
    const std::vector<PoiKdNode> good = {Leaf(0), Inner(2, 3, kLon0 + 500), Leaf(1), Leaf(2)};
    const std::vector<std::vector<u32>> leaves = {{0}, {1, 3}, {3, 4, 5}};
    const Rect all{kLat0 + 1000, kLon0, kLat0, kLon0 + 1000};
    const Rect west{kLat0 + 1000, kLon0, kLat0, kLon0 + 400};
    using Bytes = std::vector<uint8_t>;
    using Lists = std::vector<u32>;
    struct Case
    {
        const char* what;
        HandIndex index;
        Rect rect;
        u32 result;
        std::vector<u32> want;
    };
    const Case cases[] = {
        {"two leaves listing one record give it once", {good, leaves, {}}, all, 1, {1, 3, 4, 5}},
        {"the west side only", {good, leaves, {}}, west, 1, {1, 3}},
        {"an empty leaf", {good, {{0}, {}, {3}}, {}}, all, 1, {3}},
        {"root beyond the node table", {{Leaf(0)}, leaves, {}}, all, 0, {}},
        {"child beyond the node table", {{Leaf(0), Inner(2, 9, kLon0 + 500), Leaf(1)}, leaves, {}}, all, 0, {}},
        {"a cycle", {{Leaf(0), Inner(1, kPoiNoNode, kLon0 + 500)}, leaves, {}}, all, 0, {}},
        {"node count above what unpacks",
         {good, leaves, [](Bytes& b, u32 nodes, u32, const Lists&) { PatchU32(b, nodes, 5); }}, all, 0, {}},
        {"node count below what unpacks",
         {good, leaves, [](Bytes& b, u32 nodes, u32, const Lists&) { PatchU32(b, nodes, 3); }}, all, 0, {}},
        {"huge node count for its packed bytes",
         {good, leaves, [](Bytes& b, u32 nodes, u32, const Lists&) { PatchU32(b, nodes, 0x01000000); }}, all, 0, {}},
        {"packed nodes past the end of the file",
         {good, leaves, [](Bytes& b, u32 nodes, u32, const Lists&) { PatchU32(b, nodes + 4, 0x7FFFFFFF); }}, all, 0,
         {}},
        {"node table beyond the file",
         {good, leaves, [](Bytes& b, u32, u32, const Lists&) { PatchU32(b, kAddressWordPoiNodes * 4, 0xFFFFFFF0); }},
         all, 0, {}},
        {"no leaf table",
         {good, leaves, [](Bytes& b, u32, u32, const Lists&) { PatchU32(b, kAddressWordPoiLeaves * 4, 0); }}, all, 0,
         {}},
        {"leaf number beyond the file", {{Leaf(0), Inner(2, 3, kLon0 + 500), Leaf(1), Leaf(0x40000000)}, leaves, {}},
         all, 0, {}},
        {"leaf list beyond the file",
         {good, leaves, [](Bytes& b, u32, u32 leafTable, const Lists&) { PatchU32(b, leafTable + 8, 0xFFFFFFF0); }},
         all, 0, {}},
        {"leaf count above what unpacks",
         {good, leaves, [](Bytes& b, u32, u32, const Lists& lists) { PatchU32(b, lists[2], 4); }}, all, 0, {}},
        {"huge leaf count for its packed bytes",
         {good, leaves, [](Bytes& b, u32, u32, const Lists& lists) { PatchU32(b, lists[2], 0x3FFFFFFF); }}, all, 0,
         {}},
        {"packed leaf past the end of the file",
         {good, leaves, [](Bytes& b, u32, u32, const Lists& lists) { PatchU32(b, lists[2] + 4, 0x10000); }}, all, 0,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AddressFolder folder;
        ASSERT_TRUE(folder.WriteBytes("deu.gc", FileWith(c.index)));
        CGeocoder g(&folder.countries, nullptr);
        ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
        std::vector<u32> out;
        EXPECT_EQ(g.FindPoisInRect(7003, c.rect.Get(), out), c.result);
        EXPECT_EQ(out, c.want);
    }
}
