/*
 * Reads a street's house-number set from a data block and derives from it the ordered number list
 * and the named crossings. Parse fills the ranges and crossings in stored order; the polylines are
 * not in the block, so they have to be set on the ranges before Expand or ListNumbers if generated
 * numbers are to get positions. Expand turns one range into items for its two sides, and
 * ListNumbers merges these with the explicit numbers in an ordered set. ListCrossings works on the
 * crossings alone and takes the names from the geocoder. The list methods are const and keep
 * nothing between calls.
 */
#include "addressdb/house_number_set.h"

#include "addressdb/address_records.h"
#include "addressdb/geocoder.h"
#include "core/char_class.h"
#include "core/log.h"
#include "core/translit.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
bool ReadSide(CDataBlock& block, HouseNumberSide& side)
{
    // The reads are chained in stored order, so the first one that fails ends the side and the
    // fields after it keep their defaults.
    return block.ReadI32(side.first) && block.ReadI32(side.last) && block.ReadU8(side.flag0) &&
           block.ReadU8(side.extrasFlag) && block.ReadU8(side.scheme) && block.ReadU8(side.flag3) &&
           block.ReadText(side.firstText) && block.ReadText(side.lastText);
}

bool ReadRange(CDataBlock& block, HouseNumberRange& range)
{
    u32 flags = 0;
    u32 count = 0;
    // The short circuit keeps count from being tested before its own read has succeeded. An extra
    // takes at least 12 bytes, so with 100 bytes left a count of 8 passes and 9 fails.
    if (!block.ReadU32(flags) || !block.ReadU32(range.linkId) || !ReadSide(block, range.side1) ||
        !ReadSide(block, range.side2) || !block.ReadU32(count) || count > block.Remaining() / kHouseExtraMinSize)
        return false;
    range.extras.resize(count);
    for (HouseNumberExtra& e : range.extras)
    {
        if (!block.ReadU32(e.value) || !block.ReadI32(e.number) || !block.ReadU8(e.side) || !block.ReadU8(e.flag) ||
            !block.ReadText(e.text))
            return false;
    }
    // Without the flag the stored range ends here. Reading a count anyway would consume the start
    // of the next range and shift all that follows.
    if (!(flags & kHouseRangeHasNumbers))
        return true;
    if (!block.ReadU32(count) || count > block.Remaining() / kHouseNumberMinSize)
        return false;
    range.numbers.resize(count);
    for (HouseNumber& n : range.numbers)
    {
        if (!block.ReadI32(n.number) || !block.ReadText(n.text) || !ReadCoordinates(block, n.latitude, n.longitude))
            return false;
    }
    return true;
}
} // namespace

// On false the set keeps whatever was read up to the failure, possibly with default entries at the
// end of a vector, so the caller should not use it as a complete set.
bool HouseNumberSet::Parse(CDataBlock& block)
{
    u32 count = 0;
    // Dividing the bytes left avoids the overflow that count times size could have. The smallest
    // range is 44 bytes, so 100 bytes left allow at most 2 ranges.
    if (!block.ReadI32(number) || !block.ReadU32(count) || count > block.Remaining() / kHouseRangeMinSize)
        return false;
    ranges.resize(count);
    for (HouseNumberRange& r : ranges)
    {
        if (!ReadRange(block, r))
            return false;
    }
    if (!block.ReadU32(count) || count > block.Remaining() / kStreetCrossingSize)
        return false;
    crossings.resize(count);
    for (StreetCrossing& c : crossings)
    {
        // The count check above leaves room for all of them.
        block.ReadI32(c.streets[0]);
        block.ReadI32(c.streets[1]);
        block.ReadI32(c.streets[2]);
        ReadCoordinates(block, c.latitude, c.longitude);
    }
    // The stored position is read even when the crossing below replaces it, because its bytes
    // belong to the set and must be consumed.
    if (!ReadCoordinates(block, latitude, longitude))
        return false;
    if (ranges.empty() && !crossings.empty())
    {
        // The index rounds down: 3 crossings give index 1, 4 give index 2, and a single one gives
        // index 0.
        latitude = crossings[crossings.size() / 2].latitude;
        longitude = crossings[crossings.size() / 2].longitude;
    }
    return true;
}

// ---- Numbers and their order ------------------------------------------------

CStr HouseNumber::ToText() const
{
    // Stored text wins over the number, so 12 with the text 12A shows as 12A. A negative number
    // without text gives an empty string.
    if (text.IsEmpty() && number >= 0)
    {
        CStr s;
        s.Format(u"%d", number);
        return s;
    }
    return text;
}

namespace
{
bool IsNumberDigit(char16_t c)
{
    return c < 256 && IsWideDigit(c);
}

u32 LeadingDigits(const CStr& s)
{
    u32 n = 0;
    while (n < s.GetLength() && IsNumberDigit(s.GetAt(n)))
        n++;
    return n;
}

// The text with blanks in front, so that its leading digits run to width.
CStr PadDigits(const CStr& s, u32 digits, u32 width)
{
    // Only the shorter digit run grows; when the runs are equally long, both texts come back
    // unchanged.
    if (digits >= width)
        return s;
    CStr padded;
    for (u32 i = digits; i < width; i++)
        padded.AppendChar(u' ');
    padded += s;
    return padded;
}
} // namespace

bool HouseNumber::operator<(const HouseNumber& other) const
{
    // Values decide only when both sides have one. If either is text only, the other is compared
    // through its text as well, so number 12 meets a text-only 12A as 12 against 12A.
    if (number >= 0 && other.number >= 0)
        return number < other.number;
    CStr a = ToText();
    CStr b = other.ToText();
    if (a.IsNotEmpty() && b.IsNotEmpty() && IsNumberDigit(a.GetAt(0)) && IsNumberDigit(b.GetAt(0)))
    {
        // Both runs are measured before either text is padded, since the blanks would make a later
        // count 0. For 9a and 10b the runs are 1 and 2, so 9a gets one blank in front and the
        // blank sorts before the 1.
        const u32 da = LeadingDigits(a);
        const u32 db = LeadingDigits(b);
        a = PadDigits(a, da, db);
        b = PadDigits(b, db, da);
    }
    return a.Compare(b) < 0;
}

// ---- Places along a link ------------------------------------------------------

namespace
{
// A polyline as Earth-centred positions with its segment lengths, for
// placing several points along it.
class PolylineWalk
{
public:
    explicit PolylineWalk(const std::vector<CGeoPoint>& points)
    {
        m_vectors.reserve(points.size());
        for (const CGeoPoint& p : points)
            m_vectors.push_back(GeoPointToVector(p));
        // m_lengths[i] is the stretch from m_vectors[i] to m_vectors[i + 1], so there is one
        // length fewer than points, and none for a single point or an empty polyline.
        for (size_t i = 1; i < m_vectors.size(); i++)
            m_lengths.push_back(CVector3::Distance(m_vectors[i - 1], m_vectors[i]));
    }

    CFixed Length() const
    {
        CFixed total;
        for (CFixed len : m_lengths)
            total += len;
        return total;
    }

    // False below two points or beyond the end.
    bool PointAt(CFixed distance, CGeoPoint& out) const
    {
        CFixed acc;
        for (size_t i = 0; i < m_lengths.size(); i++)
        {
            const CFixed len = m_lengths[i];
            // Both ends count as inside, so a distance that falls on a vertex is placed by the
            // earlier segment. A negative distance matches no segment and ends in false.
            if (acc <= distance && distance <= acc + len)
            {
                // Repeated points give a segment of length 0, which would be a division by zero
                // below; its start is the answer.
                if (len.raw == 0)
                {
                    out = VectorToGeoPoint(m_vectors[i]);
                    return true;
                }
                // With segments of 100 and 50, distance 120 falls in the second one and gives t =
                // 20 / 50 = 0.4.
                const CFixed t = (distance - acc) / len;
                out = VectorToGeoPoint(m_vectors[i] + FxVec3Scaled(m_vectors[i + 1] - m_vectors[i], t));
                return true;
            }
            acc += len;
        }
        return false;
    }

private:
    std::vector<CVector3> m_vectors;
    std::vector<CFixed> m_lengths;
};
} // namespace

void PositionAlongPolyline(const std::vector<CGeoPoint>& points, CFixed distance, CGeoPoint* out)
{
    CGeoPoint p;
    // The result goes through a local, so out is written only after a point was found. The walk is
    // rebuilt on each call; for several points on one line, keep a single PolylineWalk as Expand
    // does.
    if (out && PolylineWalk(points).PointAt(distance, p))
        *out = p;
}

// ---- A range's numbers ----------------------------------------------------------

namespace
{
// The numbers a side's scheme generates from first to last (both 0 or
// more): every second for schemes 2 and 3, every one for 4, first and last
// only from 5 on; last always closes the list. A side that would generate
// more than the cap gives first and last only.
std::vector<i32> GenerateSide(const HouseNumberSide& side)
{
    std::vector<i32> out;
    if (side.scheme < 2 || side.first < 0 || side.last < 0)
        return out;
    i32 step = side.scheme <= 3 ? 2 : side.scheme == 4 ? 1 : 0;
    // Both ends are 0 or more here, so the difference fits in an i32 whichever way the side runs.
    const u32 span = static_cast<u32>(side.first > side.last ? side.first - side.last : side.last - side.first);
    // From 1 to 20001 in steps of 2 the span is 20000 and the quotient 10000, which reaches the
    // cap, so only 1 and 20001 are listed.
    if (step > 0 && span / static_cast<u32>(step) >= HouseNumberRange::kMaxSideNumbers)
    {
        LogPrintf("house numbers: a side from %d to %d would give %u numbers; only its ends are listed", side.first,
                  side.last, span / static_cast<u32>(step) + 1);
        step = 0;
    }
    i32 n = side.first;
    // From 1 to 8 in steps of 2 this gives 1, 3, 5, 7 and then 8; from 9 to 5 it gives 9, 7, 5.
    // With equal ends the loop does not run and the number is listed once.
    while (n != side.last)
    {
        out.push_back(n);
        // A step of 0 would never move n, so the loop has to end after the first number.
        if (step == 0)
            break;
        // Steps by the distance left, so that a side ending near the largest
        // number never steps past it.
        n = n > side.last ? (n - side.last > step ? n - step : side.last)
                          : (side.last - n > step ? n + step : side.last);
    }
    out.push_back(side.last);
    return out;
}

// Removes from `from` every number that `other` holds.
void RemoveShared(std::vector<i32>& from, const std::vector<i32>& other)
{
    // A sorted copy is needed for the binary search, because a side may run downwards. The order
    // of from, which is the order along the link, is kept.
    std::vector<i32> sorted = other;
    std::sort(sorted.begin(), sorted.end());
    std::erase_if(from, [&](i32 n) { return std::binary_search(sorted.begin(), sorted.end(), n); });
}

// One side's items: its numbers, its extras (all but those of the other
// side) and a closing item when its extras flag is set; the first item and
// the last carry the side's own first and last; texts from numbers.
std::vector<HouseNumber> SideItems(const HouseNumberSide& side, const std::vector<i32>& numbers,
                                   const std::vector<HouseNumberExtra>& extras, u8 otherSide)
{
    std::vector<HouseNumber> items;
    items.reserve(numbers.size() + (side.extrasFlag ? extras.size() + 1 : 0));
    for (i32 n : numbers)
    {
        HouseNumber h;
        h.number = n;
        items.push_back(h);
    }
    if (side.extrasFlag)
    {
        for (const HouseNumberExtra& e : extras)
        {
            // Extras with a side value other than 1 or 2 pass this test for both sides.
            if (e.side == otherSide)
                continue;
            HouseNumber h;
            h.number = e.number;
            h.text = e.text;
            items.push_back(h);
        }
        // Takes the overwrite of the last item below, which would otherwise hit the last extra.
        // Numbers 1, 3, 5 with the extra 3a become 1, 3, 5, 3a, 5.
        items.emplace_back(); // the closing item, set below
    }
    if (!items.empty())
    {
        items.front().number = side.first;
        items.front().text = side.firstText;
    }
    // A lone item keeps the side's first number and text; the last ones need an item of their own.
    if (items.size() >= 2)
    {
        items.back().number = side.last;
        items.back().text = side.lastText;
    }
    for (HouseNumber& h : items)
    {
        if (h.number >= 0 && h.text.IsEmpty())
            h.text.Format(u"%d", h.number);
    }
    // Happens when Expand passes in first and last of a side without a scheme and both are 7 with
    // the same text. With the texts 7 and 7a both items stay.
    if (items.size() == 2 && items[0].number == items[1].number && items[0].text == items[1].text)
        items.pop_back();
    return items;
}
} // namespace

void HouseNumberRange::Expand(std::vector<HouseNumber>* out1, std::vector<HouseNumber>* out2) const
{
    // Either output may be null; a local list then stands in, since the sides are still worked out
    // together. The two outputs must be different vectors, and both are emptied even on the early
    // return.
    std::vector<HouseNumber> none1, none2;
    std::vector<HouseNumber>& items1 = out1 ? *out1 : none1;
    std::vector<HouseNumber>& items2 = out2 ? *out2 : none2;
    items1.clear();
    items2.clear();
    if (side1.scheme < 2 && side2.scheme < 2)
        return;

    std::vector<i32> numbers1 = GenerateSide(side1);
    std::vector<i32> numbers2 = GenerateSide(side2);
    // Reached when this side has no scheme but the other one does, or when its last number is
    // negative. The pair may then hold a negative last, which ListNumbers drops if it has no text
    // either.
    if (numbers1.empty() && side1.first >= 0)
        numbers1 = {side1.first, side1.last};
    if (numbers2.empty() && side2.first >= 0)
        numbers2 = {side2.first, side2.last};
    // A number on both sides stays on one: side 2 keeps it when side 1's
    // run lies inside side 2's, side 1 otherwise.
    if (!numbers1.empty() && !numbers2.empty())
    {
        if (side1.first >= side2.first && side1.last <= side2.last)
            RemoveShared(numbers1, numbers2);
        else
            RemoveShared(numbers2, numbers1);
    }
    items1 = SideItems(side1, numbers1, extras, /*otherSide=*/2);
    items2 = SideItems(side2, numbers2, extras, /*otherSide=*/1);

    // Evenly along the link: item k of n at (k + 1/2) / n of its length.
    if (polyline.size() < 2)
        return;
    const PolylineWalk walk(polyline);
    const CFixed length = walk.Length();
    for (std::vector<HouseNumber>* items : {&items1, &items2})
    {
        // An empty side would make the division below one by zero.
        if (items->empty())
            continue;
        // For a length of 100 and 4 items, step is 25 and half 12.5, which places them at 12.5,
        // 37.5, 62.5 and 87.5.
        const CFixed step = length / CFixed::FromInt(static_cast<i32>(items->size()));
        const CFixed half = CFixed::FromRaw(step.raw / 2);
        for (size_t k = 0; k < items->size(); k++)
        {
            // Starts from the item's present position, which stays as it is when PointAt finds no
            // place.
            CGeoPoint p((*items)[k].latitude, (*items)[k].longitude);
            if (walk.PointAt(half + step * CFixed::FromInt(static_cast<i32>(k)), p))
            {
                (*items)[k].latitude = p.lat;
                (*items)[k].longitude = p.lon;
            }
        }
    }
}

// ---- The street's lists ---------------------------------------------------------

namespace
{
struct NumberOrder
{
    bool operator()(const HouseNumber& a, const HouseNumber& b) const { return a < b; }
};
} // namespace

bool HouseNumberSet::ListNumbers(std::vector<HouseNumber>* out, bool stopAfterFirst) const
{
    if (!out)
        return false;
    out->clear();
    std::set<HouseNumber, NumberOrder> ordered;
    std::vector<HouseNumber> items1, items2;
    for (const HouseNumberRange& range : ranges)
    {
        range.Expand(&items1, &items2);
        // The order matters: the set keeps the first of equivalent items, so a generated number
        // with its place along the link wins over an explicit one of the same value.
        const std::vector<HouseNumber>* lists[] = {&items1, &items2, &range.numbers};
        for (const std::vector<HouseNumber>* items : lists)
        {
            for (size_t i = 0; i < items->size() && ordered.size() < kMaxListedNumbers; i++)
                ordered.insert((*items)[i]);
        }
        if (ordered.size() >= kMaxListedNumbers)
        {
            LogPrintf("house numbers: set %d lists more than %u numbers; the rest is left out", number,
                      kMaxListedNumbers);
            break;
        }
        if (stopAfterFirst && !ordered.empty())
            break;
    }
    for (const HouseNumber& h : ordered)
    {
        if (h.number >= 0 || h.text.IsNotEmpty())
            out->push_back(h);
    }
    return !out->empty();
}

bool CrossingName::operator<(const CrossingName& other) const
{
    // Both names are transliterated at each comparison. ListCrossings avoids that cost by sorting
    // entries that carry their form.
    return TransliterateByCodePage(name, codePage, false).Compare(TransliterateByCodePage(other.name, codePage, false)) <
           0;
}

void HouseNumberSet::ListCrossings(CGeocoder* geocoder, std::vector<CrossingName>* out) const
{
    if (!out)
        return;
    out->clear();
    if (!geocoder)
        return;
    // Names with their search forms, made once per entry.
    struct Entry
    {
        CStrA form;
        CrossingName name;
        bool operator<(const Entry& other) const { return form.Compare(other.form) < 0; }
    };
    // Ordered by form alone, so entries with equal forms collapse into the first one inserted.
    std::set<Entry> names;
    std::map<i32, i32> nextSuffix;
    for (const StreetCrossing& crossing : crossings)
    {
        for (i32 s : crossing.streets)
        {
            StreetRecord street;
            // The sign test comes before the cast, which would turn -1 into a huge index. A street
            // that cannot be read leaves the loop before it uses up a suffix number.
            if (s < 0 || !geocoder->GetStreet(static_cast<u32>(s), &street))
                continue;
            Entry e;
            e.name.name = street.name;
            // Counts by street index, not by name. The first meeting stores 2 and adds no suffix;
            // the second appends {2} and leaves 3 for the next.
            const auto [it, first] = nextSuffix.try_emplace(s, 2);
            if (!first)
            {
                CStr suffix;
                suffix.Format(u" {%d}", it->second++);
                e.name.name += suffix;
            }
            e.name.latitude = crossing.latitude;
            e.name.longitude = crossing.longitude;
            // Built after the suffix is added, so that the form used for sorting covers the name
            // as listed.
            e.form = TransliterateByCodePage(e.name.name, e.name.codePage, false);
            names.insert(std::move(e));
        }
    }
    for (const Entry& e : names)
        out->push_back(e.name);
}
