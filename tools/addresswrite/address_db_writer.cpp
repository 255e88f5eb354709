/*
 * Encodes address records and builds a complete address database from them in memory or on disk.
 * The Put functions write the stored form of one record or table, and BuildPoiKdTree makes the
 * spatial index. AddressDbWriter collects records under handles. Its Build checks the handles,
 * sorts copies of the records, replaces handles by record numbers and only then encodes, because
 * records store each other's final numbers. The sort forms that decide the order are reused as
 * block summaries, so the two cannot disagree.
 */
#include "tools/addresswrite/address_db_writer.h"

#include "core/text_convert.h"
#include "core/translit.h"
#include "tools/mapwrite/container_writer.h"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

// ---- Record encoders ----------------------------------------------------------

void PutAddressText(ByteWriter& w, const CStr& text)
{
    const CStrA utf8 = WideToUtf8(text);
    u32 n = utf8.GetLength();
    if (n > 0xFFFF)
    {
        // Cut before the character that would not fit whole.
        n = 0xFFFF;
        // The loop stops when the byte at n starts a character. If a three-byte character begins
        // at 65533, bytes 65535 and 65534 are continuation bytes, so n ends at 65533 and the whole
        // character is left out.
        while (n > 0 && (utf8.GetAt(n) & 0xC0) == 0x80)
            n--;
    }
    w.PutU16(static_cast<u16>(n));
    w.PutBytes(utf8.GetBytes(), n);
}

// The last category id the format keeps (the search cache has an entry for
// each id up to it).
constexpr u32 kLastPoiCategory = 9999;

namespace
{
// Coordinates are stored in the form EncodeCoordinate gives, latitude first. Build rounds its
// index points through the same function, so the two must stay in step.
void PutCoordinates(ByteWriter& w, i32 latitude, i32 longitude)
{
    w.PutU32(EncodeCoordinate(latitude));
    w.PutU32(EncodeCoordinate(longitude));
}

void PutSide(ByteWriter& w, const HouseNumberSide& s)
{
    w.PutI32(s.first);
    w.PutI32(s.last);
    w.PutU8(s.flag0);
    w.PutU8(s.extrasFlag);
    w.PutU8(s.scheme);
    w.PutU8(s.flag3);
    PutAddressText(w, s.firstText);
    PutAddressText(w, s.lastText);
}
} // namespace

void PutRegionRecord(ByteWriter& w, const RegionRecord& r)
{
    w.PutU32(r.code);
    PutAddressText(w, r.name);
}

void PutMunicipalityRecord(ByteWriter& w, const MunicipalityRecord& r, bool withScript)
{
    w.PutI32(r.number);
    w.PutI32(r.regionIndex);
    w.PutU32(r.streetCount);
    w.PutI32(r.firstStreet);
    // The flag sits in the middle of the record, so its presence must be the same throughout a
    // file; Build passes one value for every municipality.
    if (withScript)
        w.PutI32(r.scriptFlag);
    PutAddressText(w, r.name);
    PutCoordinates(w, r.latitude, r.longitude);
}

void PutStreetRecord(ByteWriter& w, const StreetRecord& r)
{
    w.PutI32(r.value1);
    w.PutI32(r.municipality);
    w.PutI32(r.houseNumberSet);
    PutAddressText(w, r.name);
    PutCoordinates(w, r.latitude, r.longitude);
}

void PutHouseNumberSet(ByteWriter& w, const HouseNumberSet& s)
{
    w.PutI32(s.number);
    w.PutU32(static_cast<u32>(s.ranges.size()));
    for (const HouseNumberRange& r : s.ranges)
    {
        // The flag word announces the list of single numbers written at the end of the range. It
        // is derived from the list itself and must agree with the test below, since an empty list
        // writes no count at all.
        w.PutU32(r.numbers.empty() ? 0 : kHouseRangeHasNumbers);
        w.PutU32(r.linkId);
        PutSide(w, r.side1);
        PutSide(w, r.side2);
        w.PutU32(static_cast<u32>(r.extras.size()));
        for (const HouseNumberExtra& e : r.extras)
        {
            w.PutU32(e.value);
            w.PutI32(e.number);
            w.PutU8(e.side);
            w.PutU8(e.flag);
            PutAddressText(w, e.text);
        }
        if (!r.numbers.empty())
        {
            w.PutU32(static_cast<u32>(r.numbers.size()));
            for (const HouseNumber& n : r.numbers)
            {
                w.PutI32(n.number);
                PutAddressText(w, n.text);
                PutCoordinates(w, n.latitude, n.longitude);
            }
        }
    }
    w.PutU32(static_cast<u32>(s.crossings.size()));
    for (const StreetCrossing& c : s.crossings)
    {
        // Unlike ranges, extras and numbers, the street indices have no count in front of them.
        for (i32 street : c.streets)
            w.PutI32(street);
        PutCoordinates(w, c.latitude, c.longitude);
    }
    PutCoordinates(w, s.latitude, s.longitude);
}

void PutPoiCategoryRecord(ByteWriter& w, const PoiCategoryRecord& r)
{
    // Only the low 16 bits of the value are stored, so 70000 would be written as 4464.
    w.PutU16(static_cast<u16>(r.value));
    w.PutU32(static_cast<u32>(r.groups.size()));
    for (const PoiCategoryGroup& g : r.groups)
    {
        w.PutI32(g.municipality);
        w.PutI32(g.count);
        w.PutI32(g.firstPoi);
    }
    // This is the root of the category's tree in the shared node table, so Build must set it
    // before encoding the categories.
    w.PutI32(r.spatialIndexSlot);
}

void PutPoiRecord(ByteWriter& w, const SearchResultRecord& r, bool secondPosition)
{
    w.PutI32(r.index);
    w.PutI32(r.poiId);
    w.PutI32(r.municipality);
    w.PutU16(r.category);
    // The order of this list is the stored order. An empty text still takes its length word, which
    // keeps the later fields in place.
    for (const CStr* text : {&r.name, &r.address, &r.phone, &r.text3, &r.mail, &r.web, &r.brand, &r.company})
        PutAddressText(w, *text);
    PutCoordinates(w, r.latitude, r.longitude);
    if (secondPosition)
        PutCoordinates(w, r.latitude2, r.longitude2);
}

void PutPoiIdEntry(ByteWriter& w, const PoiIdEntry& e)
{
    w.PutU32(e.id);
    w.PutU32(e.poiIndex);
}

void PutPoiKdNode(ByteWriter& w, const PoiKdNode& n)
{
    w.PutI32(n.bounds.north);
    w.PutI32(n.bounds.west);
    w.PutI32(n.bounds.south);
    w.PutI32(n.bounds.east);
    w.PutI32(n.split);
    w.PutU32(n.leaf);
    w.PutU32(n.first);
    w.PutU32(n.second);
    w.PutU8(n.axis);
    // The three zero bytes fill the word begun by the axis, so a node takes 36 bytes.
    w.PutU8(0);
    w.PutU8(0);
    w.PutU8(0);
}

bool PackZlib(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& packed)
{
    // size goes in as the capacity and comes back as the packed length. compressBound gives the
    // worst case, so one pass is enough, and the second resize drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    packed.resize(size);
    if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
        return false;
    packed.resize(size);
    return true;
}

bool PutPoiLeafList(ByteWriter& w, const std::vector<u32>& records)
{
    w.PutU32(static_cast<u32>(records.size()));
    // An empty list is just its zero count, with no packed size or data after it.
    if (records.empty())
        return true;
    ByteWriter numbers;
    for (u32 r : records)
        numbers.PutU32(r);
    std::vector<uint8_t> packed;
    // The count is already in w at this point, so a caller that gets false must discard w, as
    // AddPoiIndex does with its list.
    if (!PackZlib(numbers.Bytes(), packed))
        return false;
    w.PutU32(static_cast<u32>(packed.size()));
    w.PutBytes(packed.data(), packed.size());
    return true;
}

bool PutPoiNodeTable(ByteWriter& w, const std::vector<PoiKdNode>& nodes)
{
    ByteWriter table;
    for (const PoiKdNode& n : nodes)
        PutPoiKdNode(table, n);
    // Packing comes before the first write, so a failure leaves w unchanged.
    std::vector<uint8_t> packed;
    if (!PackZlib(table.Bytes(), packed))
        return false;
    w.PutU32(static_cast<u32>(nodes.size()));
    w.PutU32(static_cast<u32>(packed.size()));
    w.PutBytes(packed.data(), packed.size());
    return true;
}

namespace
{
// Builds the subtree over points[begin, end), reordering that range in place, and returns its node
// number. The range must not be empty, because the box starts from its first point. Child numbers
// count from the start of nodes, so several trees can share one table.
u32 BuildKdNode(std::vector<PoiIndexPoint>& points, size_t begin, size_t end, u32 leafSize,
                std::vector<PoiKdNode>& nodes, std::vector<std::vector<u32>>& leaves)
{
    const u32 index = static_cast<u32>(nodes.size());
    // Claim the slot before recursing so that a parent comes ahead of its children. The node is
    // filled in a local variable and stored by index at the end, since the recursion grows the
    // vector and would invalidate a reference into it.
    nodes.emplace_back();
    i32 north = points[begin].latitude, south = north;
    i32 west = points[begin].longitude, east = west;
    for (size_t i = begin; i < end; i++)
    {
        north = std::max(north, points[i].latitude);
        south = std::min(south, points[i].latitude);
        west = std::min(west, points[i].longitude);
        east = std::max(east, points[i].longitude);
    }
    PoiKdNode node;
    // A single point at latitude 500 and longitude 900 gets the box north 501, west 899, south
    // 499, east 901.
    node.bounds = CGeoRect{north + 1, west - 1, south - 1, east + 1};
    if (end - begin <= leafSize)
    {
        std::vector<u32> records;
        for (size_t i = begin; i < end; i++)
            records.push_back(points[i].record);
        // The splits above this leaf have shuffled the points, so the ascending order of records
        // has to be restored.
        std::sort(records.begin(), records.end());
        // The leaf number is a position in leaves, and AddPoiIndex keeps the same numbering in its
        // leaf table.
        node.leaf = static_cast<u32>(leaves.size());
        leaves.push_back(std::move(records));
        nodes[index] = node;
        return index;
    }
    // The median along the wider side of the box.
    const bool byLongitude = static_cast<i64>(east) - west >= static_cast<i64>(north) - south;
    // The sides are compared in 64 bits because the difference of two i32 values can overflow.
    // Equal sides split by longitude.
    node.axis = byLongitude ? kPoiSplitLongitude : kPoiSplitLatitude;
    // Five points with a leaf size of 2 split into two and three, and the three into one and two.
    // That makes three leaves and five nodes: root 0 with children 1 and 2, and node 2 with
    // children 3 and 4.
    const size_t middle = begin + (end - begin) / 2;
    std::nth_element(points.begin() + static_cast<std::ptrdiff_t>(begin),
                     points.begin() + static_cast<std::ptrdiff_t>(middle),
                     points.begin() + static_cast<std::ptrdiff_t>(end),
                     [byLongitude](const PoiIndexPoint& a, const PoiIndexPoint& b) {
                         return byLongitude ? a.longitude < b.longitude : a.latitude < b.latitude;
                     });
    // nth_element only partitions, so points equal to the split can lie on both sides. A search
    // for exactly that value has to visit both children.
    node.split = byLongitude ? points[middle].longitude : points[middle].latitude;
    // Points before the middle lie up to the split, the others from it on.
    node.first = BuildKdNode(points, begin, middle, leafSize, nodes, leaves);
    node.second = BuildKdNode(points, middle, end, leafSize, nodes, leaves);
    nodes[index] = node;
    return index;
}
} // namespace

u32 BuildPoiKdTree(std::vector<PoiIndexPoint> points, u32 leafSize, std::vector<PoiKdNode>& nodes,
                   std::vector<std::vector<u32>>& leaves)
{
    // No node is added for an empty set, and kPoiNoNode stands in for the root.
    if (points.empty())
        return kPoiNoNode;
    // A leaf size of 0 would never end: a range of one point would be split into nothing and
    // itself again. It is therefore raised to 1.
    return BuildKdNode(points, 0, points.size(), std::max<u32>(leafSize, 1), nodes, leaves);
}

CStrA AddressSortForm(const CStr& name, u32 descriptor, u32 scriptFlag)
{
    // The descriptor and the script flag together select the code page, so the same name can have
    // different forms under different flags.
    const i32 codePage = CodePageOfDescriptor(descriptor, scriptFlag);
    return TransliterateByCodePage(name, static_cast<u32>(codePage), /*upper=*/true);
}

u32 ScriptFlagOf(const CStr& name)
{
    switch (DetectCodePage(name))
    {
    case kCodePageCyrillic:
        return kScriptCyrillic;
    case kCodePageArabic:
        return kScriptArabic;
    case kCodePageGreek:
        return kScriptGreek;
    case kCodePageHebrew:
        return kScriptHebrew;
    // Names whose code page is none of the four above, including undetected ones, count as Latin.
    default:
        return kScriptLatin;
    }
}

// ---- AddressDbWriter ------------------------------------------------------------

namespace
{
// The records of one section, encoded, with what their block summaries need.
struct SectionRecords
{
    // One entry per record, in final record order.
    std::vector<std::vector<uint8_t>> bytes;
    bool summaries = false;
    // keys and forms are filled only when summaries is set, and then run parallel to bytes.
    std::vector<u32> keys;
    std::vector<CStrA> forms;

    template <class Put> void Add(Put put)
    {
        // put runs at once and is not kept, so callers may pass lambdas that capture loop
        // variables by reference.
        ByteWriter w;
        put(w);
        bytes.push_back(std::move(w.Bytes()));
    }
};

std::string ToString(const CStrA& s)
{
    return std::string(s.GetData(), s.GetLength());
}

// Cuts the records into blocks, each a u16 count followed by the records back to back. With 64 per
// block, 130 records make blocks of 64, 64 and 2. A section without records is still declared but
// gets no block.
bool AddSection(DataFileWriter& file, u32 k, u16 perBlock, const SectionRecords& s, std::string& error)
{
    // With a step of zero the loop below would never advance.
    if (perBlock == 0)
    {
        error = "a section needs at least one record per block";
        return false;
    }
    file.AddSection(k, perBlock);
    for (size_t at = 0; at < s.bytes.size(); at += perBlock)
    {
        const size_t end = std::min(s.bytes.size(), at + perBlock);
        ByteWriter block;
        block.PutU16(static_cast<u16>(end - at));
        for (size_t i = at; i < end; i++)
            block.PutBytes(s.bytes[i].data(), s.bytes[i].size());
        std::optional<DataFileKey> key;
        // The first and last entries describe the block's range only because the records are
        // already sorted by key and form.
        if (s.summaries)
            key = DataFileKey{s.keys[at], s.keys[end - 1], ToString(s.forms[at]), ToString(s.forms[end - 1])};
        if (!file.AddBlock(k, block.Bytes(), static_cast<uint32_t>(end - at), key))
        {
            error = "cannot pack a block of section " + std::to_string(k);
            return false;
        }
    }
    return true;
}

// Sorted order of n items by (key, form, name, handle).
std::vector<u32> SortedOrder(size_t n, const std::vector<u32>& keys, const std::vector<CStrA>& forms,
                             const std::vector<const CStr*>& names)
{
    // order maps a record number to a handle; Build inverts it to get from handle to record
    // number.
    std::vector<u32> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](u32 a, u32 b) {
        if (keys[a] != keys[b])
            return keys[a] < keys[b];
        if (const int c = forms[a].Compare(forms[b]))
            return c < 0;
        if (const int c = names[a]->Compare(*names[b]))
            return c < 0;
        // The handle as last resort makes the order total, so equal names come out the same way on
        // each run although std::sort is not stable.
        return a < b;
    });
    return order;
}

// The leaf lists, the leaf table and the node table as raw chunks, and the
// header words that find the tables.
bool AddPoiIndex(DataFileWriter& file, const std::vector<PoiKdNode>& nodes, const std::vector<std::vector<u32>>& leaves,
                 std::string& error)
{
    ByteWriter leafTable;
    for (const std::vector<u32>& records : leaves)
    {
        ByteWriter list;
        if (!PutPoiLeafList(list, records))
        {
            error = "cannot pack a leaf of the point-of-interest index";
            return false;
        }
        // Entry i holds what AddRawChunk returned for leaf i, which is how a node's leaf number
        // leads to its list.
        leafTable.PutU32(file.AddRawChunk(list.Bytes()));
    }
    ByteWriter nodeTable;
    if (!PutPoiNodeTable(nodeTable, nodes))
    {
        error = "cannot pack the point-of-interest index";
        return false;
    }
    file.SetHeaderWord(kAddressWordPoiLeaves, file.AddRawChunk(leafTable.Bytes()));
    file.SetHeaderWord(kAddressWordPoiNodes, file.AddRawChunk(nodeTable.Bytes()));
    return true;
}

bool IsMixed(u32 descriptor)
{
    // A descriptor without a single parser code page means that the file mixes scripts, so
    // municipalities carry their own flag.
    return DataFileParserCodePage(descriptor) == 0;
}
} // namespace

AddressDbWriter::AddressDbWriter(const AddressDbOptions& options) : m_options(options) {}

u32 AddressDbWriter::AddRegion(const RegionRecord& r)
{
    m_regions.push_back(r);
    // The handle is the position in the vector, here and in the other Add calls that return one.
    // References are not checked until Build, so records may be added before those they refer to.
    return static_cast<u32>(m_regions.size() - 1);
}

u32 AddressDbWriter::AddMunicipality(const MunicipalityRecord& m)
{
    m_municipalities.push_back(m);
    return static_cast<u32>(m_municipalities.size() - 1);
}

u32 AddressDbWriter::AddStreet(const StreetRecord& s)
{
    m_streets.push_back(s);
    return static_cast<u32>(m_streets.size() - 1);
}

u32 AddressDbWriter::AddHouseNumberSet(const HouseNumberSet& s)
{
    m_houseNumbers.push_back(s);
    return static_cast<u32>(m_houseNumbers.size() - 1);
}

void AddressDbWriter::AddPoiCategory(u16 category, u32 value)
{
    // A second call for the same category replaces its value. The map keeps categories sorted, and
    // Build takes the highest from its end.
    m_categories[category] = value;
}

u32 AddressDbWriter::AddPoi(const SearchResultRecord& p)
{
    m_pois.push_back(p);
    return static_cast<u32>(m_pois.size() - 1);
}

// Works on copies, so the writer stays unchanged and can build again. The order of steps matters:
// municipalities must be numbered before streets and points, whose sort keys contain the
// municipality's record number. out and layout are assigned only after the last check that can
// return false.
bool AddressDbWriter::Build(std::vector<uint8_t>& out, std::string& error, AddressDbLayout* layout) const
{
    const u32 descriptor = m_options.codePage;
    const bool mixed = IsMixed(descriptor);
    // The sign is tested before the cast, so a negative handle cannot turn into a large
    // valid-looking number. Where -1 means "none", the callers allow it separately.
    auto fits = [](i32 handle, size_t count) { return handle >= 0 && static_cast<size_t>(handle) < count; };

    // Handles first: nothing is written from records that do not fit.
    for (const MunicipalityRecord& m : m_municipalities)
    {
        if (m.regionIndex != -1 && !fits(m.regionIndex, m_regions.size()))
        {
            error = "a municipality refers to a region that was not added";
            return false;
        }
    }
    for (const StreetRecord& s : m_streets)
    {
        if (!fits(s.municipality, m_municipalities.size()) ||
            (s.houseNumberSet != -1 && !fits(s.houseNumberSet, m_houseNumbers.size())))
        {
            error = "a street refers to a municipality or house-number set that was not added";
            return false;
        }
    }
    for (const HouseNumberSet& set : m_houseNumbers)
    {
        for (const StreetCrossing& c : set.crossings)
        {
            for (i32 street : c.streets)
            {
                if (street != -1 && !fits(street, m_streets.size()))
                {
                    error = "a street crossing refers to a street that was not added";
                    return false;
                }
            }
        }
    }
    std::set<u32> ids;
    for (const SearchResultRecord& p : m_pois)
    {
        // The POI key holds the category in the 12 bits above the municipality.
        if (!fits(p.municipality, m_municipalities.size()) || p.category < kPoiCategoryBase ||
            p.category - kPoiCategoryBase >= (1u << 12) || p.category > kLastPoiCategory)
        {
            error = "a point of interest has no municipality, or a category outside 7000 to 9999";
            return false;
        }
        // Ids are compared as unsigned words, the form in which the id table stores them, so -1
        // counts as 4294967295.
        if (!ids.insert(static_cast<u32>(p.poiId)).second)
        {
            error = "two points of interest have the id " + std::to_string(static_cast<u32>(p.poiId));
            return false;
        }
    }
    // The POI key holds the municipality in 20 bits.
    if (!m_pois.empty() && m_municipalities.size() > (1u << 20))
    {
        // Record numbers start at 0, so exactly 1048576 municipalities still fit: the last one is
        // 1048575, which is 20 one bits.
        error = "too many municipalities for the point-of-interest keys";
        return false;
    }

    // Municipalities by search form.
    std::vector<MunicipalityRecord> municipalities = m_municipalities;
    // Municipalities have no group, so equal keys leave the order to the search form.
    std::vector<u32> keys(municipalities.size(), 0);
    std::vector<CStrA> forms;
    std::vector<const CStr*> names;
    for (MunicipalityRecord& m : municipalities)
    {
        // Settle the flag before the streets are handled, because their search forms depend on it.
        // A flag set by the caller is kept.
        if (mixed && m.scriptFlag == -1)
            m.scriptFlag = static_cast<i32>(ScriptFlagOf(m.name));
        forms.push_back(AddressSortForm(m.name, descriptor, 0));
        // These pointers refer to elements of the local copy, which must not be resized before the
        // sort.
        names.push_back(&m.name);
    }
    const std::vector<u32> munOrder = SortedOrder(municipalities.size(), keys, forms, names);
    // For Ulm, Aachen and Bonn added as handles 0, 1 and 2, munOrder is {1, 2, 0} and munIndex is
    // {2, 0, 1}: Ulm becomes record 2.
    std::vector<u32> munIndex(municipalities.size());
    for (u32 i = 0; i < munOrder.size(); i++)
        munIndex[munOrder[i]] = i;
    // forms is reused for streets and points, so keep a copy, indexed by handle, for the block
    // summaries.
    const std::vector<CStrA> munForms = forms;

    // Streets by municipality, then search form for the municipality's script.
    std::vector<StreetRecord> streets = m_streets;
    keys.clear();
    forms.clear();
    names.clear();
    for (StreetRecord& s : streets)
    {
        // Look up the municipality while the field still holds a handle; the next line overwrites
        // it with the record number. The municipalities vector itself stays in handle order.
        const MunicipalityRecord& m = municipalities[static_cast<u32>(s.municipality)];
        s.municipality = static_cast<i32>(munIndex[static_cast<u32>(s.municipality)]);
        keys.push_back(static_cast<u32>(s.municipality));
        forms.push_back(AddressSortForm(s.name, descriptor, mixed ? static_cast<u32>(m.scriptFlag) : 0));
        names.push_back(&s.name);
    }
    const std::vector<CStrA> streetForms = forms;
    const std::vector<u32> streetOrder = SortedOrder(streets.size(), keys, forms, names);
    std::vector<u32> streetIndex(streets.size());
    for (u32 i = 0; i < streetOrder.size(); i++)
        streetIndex[streetOrder[i]] = i;
    // Counts and first streets given by the caller are discarded, and a municipality without
    // streets ends with 0 and -1.
    for (MunicipalityRecord& m : municipalities)
    {
        m.streetCount = 0;
        m.firstStreet = -1;
    }
    for (u32 i = 0; i < streetOrder.size(); i++)
    {
        // The street now holds a record number, so munOrder leads back to the handle that indexes
        // the vector.
        MunicipalityRecord& m = municipalities[munOrder[static_cast<u32>(streets[streetOrder[i]].municipality)]];
        // Streets of one municipality are consecutive, so the first one met has the lowest number.
        // If record 0 owns streets 0 to 2 and record 1 owns 3 and 4, they get first 0 with count
        // 3, and first 3 with count 2.
        if (m.streetCount++ == 0)
            m.firstStreet = static_cast<i32>(i);
    }

    // Points of interest by category and municipality, then search form.
    std::vector<SearchResultRecord> pois = m_pois;
    keys.clear();
    forms.clear();
    names.clear();
    for (SearchResultRecord& p : pois)
    {
        // The group key must be built from the record number, not the handle, or the points would
        // not follow the municipality order.
        p.municipality = static_cast<i32>(munIndex[static_cast<u32>(p.municipality)]);
        keys.push_back(PoiGroupKey(p.category, static_cast<u32>(p.municipality)));
        forms.push_back(AddressSortForm(p.name, descriptor, 0));
        names.push_back(&p.name);
    }
    const std::vector<CStrA> poiForms = forms;
    const std::vector<u32> poiOrder = SortedOrder(pois.size(), keys, forms, names);
    std::vector<u32> poiIndex(pois.size());
    for (u32 i = 0; i < poiOrder.size(); i++)
    {
        poiIndex[poiOrder[i]] = i;
        pois[poiOrder[i]].index = static_cast<i32>(i);
    }

    // Categories 7000 up to the highest declared or used, each with its
    // municipality groups.
    u32 categoryEnd = kPoiCategoryBase;
    if (!m_categories.empty())
        categoryEnd = std::max(categoryEnd, static_cast<u32>(m_categories.rbegin()->first) + 1);
    for (const SearchResultRecord& p : pois)
        categoryEnd = std::max(categoryEnd, static_cast<u32>(p.category) + 1);
    // Gaps get a record too, so that category c is found at c - 7000. With 7002 declared and a
    // point in 7005, the end is 7006 and there are six records.
    std::vector<PoiCategoryRecord> categories(categoryEnd - kPoiCategoryBase);
    for (u32 c = kPoiCategoryBase; c < categoryEnd; c++)
    {
        const auto it = m_categories.find(static_cast<u16>(c));
        // A category that was not declared stores its own number as its value.
        categories[c - kPoiCategoryBase].value = it != m_categories.end() ? it->second : c;
    }
    for (u32 i = 0; i < poiOrder.size(); i++)
    {
        const SearchResultRecord& p = pois[poiOrder[i]];
        std::vector<PoiCategoryGroup>& groups = categories[p.category - kPoiCategoryBase].groups;
        // The points are sorted by category and municipality, so comparing with the last group is
        // enough. Records 10, 11 and 12 in municipalities 4, 4 and 9 give the groups {4, 2, 10}
        // and {9, 1, 12}.
        if (groups.empty() || groups.back().municipality != p.municipality)
            groups.push_back(PoiCategoryGroup{p.municipality, 0, static_cast<i32>(i)});
        groups.back().count++;
    }

    // The spatial index: a tree per category over its points with a position.
    std::vector<PoiKdNode> kdNodes;
    std::vector<std::vector<u32>> kdLeaves;
    if (m_options.poiLeafSize > 0)
    {
        std::vector<std::vector<PoiIndexPoint>> byCategory(categories.size());
        // Walking in record order makes i the record number that the leaves store.
        for (u32 i = 0; i < poiOrder.size(); i++)
        {
            const SearchResultRecord& p = pois[poiOrder[i]];
            // As the reader will see them: rounded to the stored precision.
            const i32 latitude = DecodeCoordinate(EncodeCoordinate(p.latitude));
            const i32 longitude = DecodeCoordinate(EncodeCoordinate(p.longitude));
            // A point without a position is left out of the tree but keeps its record and its id
            // entry.
            if (latitude != kCoordinateUnset && longitude != kCoordinateUnset)
                byCategory[p.category - kPoiCategoryBase].push_back(PoiIndexPoint{latitude, longitude, i});
        }
        for (size_t c = 0; c < categories.size(); c++)
        {
            // The trees share kdNodes and kdLeaves, so the slot is the root's number in the common
            // table. A category without positioned points keeps its default slot.
            if (!byCategory[c].empty())
                categories[c].spatialIndexSlot =
                    static_cast<i32>(BuildPoiKdTree(std::move(byCategory[c]), m_options.poiLeafSize, kdNodes, kdLeaves));
        }
    }

    std::vector<PoiIdEntry> idTable;
    // Here i is a handle, and poiIndex turns it into the record number.
    for (u32 i = 0; i < pois.size(); i++)
        idTable.push_back(PoiIdEntry{static_cast<u32>(pois[i].poiId), poiIndex[i]});
    // The ids were checked to be unique, so comparing them alone gives a definite order.
    std::sort(idTable.begin(), idTable.end(), [](const PoiIdEntry& a, const PoiIdEntry& b) { return a.id < b.id; });

    // Encode the sections.
    SectionRecords sections[kAddressSectionCount];
    for (const RegionRecord& r : m_regions)
        sections[kSectionRegions].Add([&](ByteWriter& w) { PutRegionRecord(w, r); });
    SectionRecords& munSection = sections[kSectionMunicipalities];
    munSection.summaries = true;
    for (u32 h : munOrder)
    {
        munSection.Add([&](ByteWriter& w) { PutMunicipalityRecord(w, municipalities[h], mixed); });
        // The same constant key as in the sort, since summaries must carry the values that decided
        // the order.
        munSection.keys.push_back(0);
        munSection.forms.push_back(munForms[h]);
    }
    SectionRecords& streetSection = sections[kSectionStreets];
    streetSection.summaries = true;
    for (u32 h : streetOrder)
    {
        streetSection.Add([&](ByteWriter& w) { PutStreetRecord(w, streets[h]); });
        streetSection.keys.push_back(static_cast<u32>(streets[h].municipality));
        streetSection.forms.push_back(streetForms[h]);
    }
    // Each set is copied because its crossings are rewritten from street handles to record
    // numbers. The sets keep their order, so the houseNumberSet of a street needs no such change;
    // the same holds for regions.
    for (HouseNumberSet set : m_houseNumbers)
    {
        for (StreetCrossing& c : set.crossings)
            for (i32& street : c.streets)
                if (street != -1)
                    street = static_cast<i32>(streetIndex[static_cast<u32>(street)]);
        sections[kSectionHouseNumbers].Add([&](ByteWriter& w) { PutHouseNumberSet(w, set); });
    }
    for (const PoiCategoryRecord& c : categories)
        sections[kSectionPoiCategories].Add([&](ByteWriter& w) { PutPoiCategoryRecord(w, c); });
    SectionRecords& poiSection = sections[kSectionPois];
    poiSection.summaries = true;
    const bool secondPosition = m_options.version >= kAddressDbVersion;
    for (u32 h : poiOrder)
    {
        poiSection.Add([&](ByteWriter& w) { PutPoiRecord(w, pois[h], secondPosition); });
        poiSection.keys.push_back(PoiGroupKey(pois[h].category, static_cast<u32>(pois[h].municipality)));
        poiSection.forms.push_back(poiForms[h]);
    }
    for (const PoiIdEntry& e : idTable)
        sections[kSectionPoiIds].Add([&](ByteWriter& w) { PutPoiIdEntry(w, e); });

    DataFileWriter file(kAddressDbMagic, m_options.version);
    file.SetCodePage(descriptor);
    // Without nodes the index is omitted and its two header words are not set.
    if (!kdNodes.empty() && !AddPoiIndex(file, kdNodes, kdLeaves, error))
        return false;
    for (u32 k = 0; k < kAddressSectionCount; k++)
    {
        if (!AddSection(file, k, m_options.perBlock[k], sections[k], error))
            return false;
    }
    // A local layout stands in when the caller wants none, so the code below needs no null checks.
    AddressDbLayout local;
    AddressDbLayout& where = layout ? *layout : local;
    where.municipality = munIndex;
    where.street = streetIndex;
    where.poi = poiIndex;
    out = file.Build(&where.file);
    return true;
}

bool AddressDbWriter::Write(const std::string& path, std::string& error, AddressDbLayout* layout) const
{
    std::vector<uint8_t> bytes;
    // The file is written only if Build succeeded, so a rejected database leaves whatever is at
    // path untouched.
    return Build(bytes, error, layout) && WriteFileAtomically(path, bytes, error);
}
