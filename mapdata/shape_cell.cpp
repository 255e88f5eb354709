/*
 * Turns the raw bytes of one shape cell into something that can be queried by element, part and
 * point. Decoding happens once: the layout check validates every table and record and stores
 * absolute offsets, then the points are scaled inside the blob, then the names are unpacked into
 * two parallel lists. The element and part accessors afterwards read straight from the blob and
 * test only the indices they are given, so they rely on that check. CreateFiltered can first build
 * a smaller blob without the unwanted elements. CShapeCellRef shares a finished cell between
 * holders through an atomic count, and the last holder frees it.
 */
#include "mapdata/shape_cell.h"

#include "core/text_convert.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/shape_format.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

// Points are handed out as MapPoint pointers into the blob, which holds them
// little-endian.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(MapPoint) == kShapePointSize);

namespace
{
// No real part equals this: a checked part index is below m_partCount, itself a 32-bit number.
constexpr u32 kNoPart = 0xFFFFFFFFu;

const CStr& EmptyName()
{
    // The name getters return references, so the empty name must outlive the call.
    static const CStr empty;
    return empty;
}

// Built byte by byte, so p needs no alignment.
u32 GetU32(const u8* p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

u16 GetU16(const u8* p)
{
    return static_cast<u16>(p[0] | p[1] << 8);
}

// True when every byte belongs to a complete sequence that Utf8ToWide
// decodes; it would stop quietly at the first bad one instead.
bool IsWellFormedUtf8(const u8* p, u32 n)
{
    u32 i = 0;
    while (i < n)
    {
        const u8 lead = p[i];
        u32 length = 1;
        if (lead < 0x80)
            length = 1;
        else if (lead < 0xC2) // a continuation byte, or the overlong leads C0/C1
            return false;
        else if (lead < 0xE0)
            length = 2;
        else if (lead < 0xF0)
            length = 3;
        else if (lead <= 0xF4)
            length = 4;
        else
            return false;
        // i is below n here, so n - i cannot wrap. A three-byte lead as the last byte has 3 > 1
        // and is rejected before the loop reads past the end.
        if (length > n - i)
            return false;
        for (u32 k = 1; k < length; k++)
        {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

bool IsSeparator(char16_t c)
{
    return c == u'|' || c == u'~';
}

// The form of a two-form name that the mode asks for; p is the position of
// its first split character.
std::u16string PickNameForm(std::u16string_view text, size_t p, u32 mode)
{
    // p is the index of a character of text, so p + 1 is at most its size; a split at the very end
    // gives an empty Latin form.
    const std::u16string_view latin = text.substr(p + 1);
    switch (mode & 3)
    {
    case 2: {
        // Keep the segments before the one that holds the split.
        size_t separator = std::u16string_view::npos;
        for (size_t i = p; i-- > 0;)
        {
            if (IsSeparator(text[i]))
            {
                separator = i;
                break;
            }
        }
        // Writing the split as ^, "A1|Haus^House" has p 7 and separator 2 and gives "A1|House".
        // Later segments stay, since latin runs to the end of the text.
        if (separator != std::u16string_view::npos && separator >= 1)
            return std::u16string(text.substr(0, separator + 1)) + std::u16string(latin);
        // Reached with a bar at position 0, which the test above leaves out: "|Haus^House" gives
        // "|House", so the empty first segment survives.
        if (!text.empty() && text[0] == u'|' && !latin.empty() && latin[0] != u'|')
            return u"|" + std::u16string(latin);
        return std::u16string(latin);
    }
    case 3:
        return std::u16string(text.substr(0, p)) + u", " + std::u16string(latin);
    default: {
        // The native form, then whatever follows the Latin form's segment.
        std::u16string out(text.substr(0, p));
        // With ^ as the split, "A1|Haus^House~x" skips "House" and gives "A1|Haus~x"; without a
        // later separator the result ends at the native form. Modes 0 and 1 both come here.
        for (size_t i = p + 1; i < text.size(); i++)
        {
            if (IsSeparator(text[i]))
            {
                out.append(text.substr(i));
                break;
            }
        }
        return out;
    }
    }
}

CStr ToCStr(std::u16string_view text)
{
    return CStr(text.data(), static_cast<u32>(text.size()));
}
} // namespace

// Reads both settings once, so all names of a cell are decoded under the same version and mode
// even if a setting changes meanwhile.
ShapeNameOptions ShapeNameOptions::Current()
{
    ShapeNameOptions options;
    options.dataVersion = MapDataVersion.load(std::memory_order_relaxed);
    options.nameMode = MapNameLanguage.load(std::memory_order_relaxed) & 3;
    return options;
}

// ---- CShapeCell ----------------------------------------------------------------

CShapeCell::CShapeCell(const CStrA& blob) : m_blob(blob) {}

std::unique_ptr<CShapeCell> CShapeCell::CreateFiltered(const CStrA& blob, const ShapeClassFilter& filter, u32 level)
{
    return CreateFiltered(blob, filter, level, ShapeNameOptions::Current());
}

// The result is never null: a blob that is too long or malformed gives a cell marked invalid with
// all counts at zero. The returned cell is already decoded at the given level.
std::unique_ptr<CShapeCell> CShapeCell::CreateFiltered(const CStrA& blob, const ShapeClassFilter& filter, u32 level,
                                                       const ShapeNameOptions& options)
{
    std::unique_ptr<CShapeCell> cell(new CShapeCell());
    if (blob.GetLength() > kShapeFilterMaxBlob)
    {
        cell->Refuse();
        return cell;
    }
    // Records are cut out only when the road class is the filter's single key; any other filter,
    // an empty one included, keeps the whole blob. The size test comes first because begin() of an
    // empty filter must not be read.
    const bool roadsOnly = filter.size() == 1 && filter.begin()->first == kShapeRoadClass;
    if (!roadsOnly)
    {
        cell->m_blob = blob;
        cell->Decode(level, options);
        return cell;
    }

    // Every offset used below is checked by the layout check of the source.
    CShapeCell source(blob);
    // The source is checked but not decoded: its bytes are copied below and must still hold
    // unscaled points, which cell->Decode then scales once.
    if (!source.CheckLayout())
    {
        cell->Refuse();
        return cell;
    }
    const u8* in = blob.GetBytes();
    const u32 count = source.m_elementCount;
    const u32 size = source.m_recordSize;
    const u32 tableEnd = source.m_elementTable + count * size;

    CStrA out;
    // The header and the directory lie before the element table and are copied unchanged, so
    // source.m_dirOffset is valid in out too.
    out.Append(in, source.m_elementTable);
    u32 kept = 0;
    for (u32 n = 0; n < count; n++)
    {
        const u8* record = in + source.m_elementTable + n * size;
        if (filter.count(record[kShapeElemClassAt]) != 0)
        {
            out.Append(record, size);
            kept++;
        }
    }
    // Points and parts are copied whole, including those of dropped elements, so the part and
    // point indices in the kept records stay right.
    out.Append(in + tableEnd, blob.GetLength() - tableEnd);

    if (kept != count)
    {
        // The tables behind the element table moved down by what was left out.
        const u32 removed = (count - kept) * size;
        // Word 0 is the element table, whose start does not move. With 10 records of 24 bytes and
        // 4 kept, removed is 144 and a word of 1000 becomes 856. A zero word means no table and
        // stays zero; the others lie behind the old element table, so the subtraction cannot wrap.
        for (u32 i = 1; i < source.m_dirCount; i++)
        {
            const u32 at = source.m_dirOffset + 4 * i;
            const u32 word = GetU32(out.GetBytes() + at);
            if (word != 0)
                out.PutU32At(word - removed, at);
        }
        // Decode checks the new blob by this count; the old one would make it read table bytes as
        // element records.
        out.PutU32At(kept, kShapeWordElementCount * 4);
    }
    cell->m_blob = out;
    cell->Decode(level, options);
    return cell;
}

// Zero counts make the element, part and directory getters give their empty results, so a refused
// cell can still be queried. Returns false so that a check can end with it directly.
bool CShapeCell::Refuse()
{
    m_isValid = false;
    m_elementCount = 0;
    m_dirCount = 0;
    m_pointCount = 0;
    m_partCount = 0;
    return false;
}

// Does no bounds check: the caller must know that four bytes lie at the offset.
u32 CShapeCell::ReadU32At(u32 blobOffset) const
{
    return GetU32(m_blob.GetBytes() + blobOffset);
}

u32 CShapeCell::GetHeaderWord(u32 i) const
{
    if (i >= kShapeCellHeaderWords || m_blob.GetLength() < (i + 1) * 4)
        return 0;
    return ReadU32At(i * 4);
}

// Changes only the blob. Counts and offsets already taken from the header by CheckLayout are not
// refreshed.
bool CShapeCell::SetHeaderWord(u32 i, u32 value)
{
    return i < kShapeCellHeaderWords && m_blob.PutU32At(value, i * 4);
}

// The header stores the rectangle as maxX, minY, minX, maxY. The values are returned as stored,
// since scaling touches only the point table.
MapRect CShapeCell::GetRect() const
{
    MapRect r;
    r.maxX = static_cast<i32>(GetHeaderWord(kShapeWordRect));
    r.minY = static_cast<i32>(GetHeaderWord(kShapeWordRect + 1));
    r.minX = static_cast<i32>(GetHeaderWord(kShapeWordRect + 2));
    r.maxY = static_cast<i32>(GetHeaderWord(kShapeWordRect + 3));
    return r;
}

bool CShapeCell::HasNativeLatinNames() const
{
    return (GetHeaderWord(kShapeWordNames) & kShapeNativeLatinFlag) != 0;
}

// Directory words count from the end of the header; the members set here count from the start of
// the blob. Each limit is tested by subtracting a value already known to fit, so hostile or
// damaged sizes cannot wrap: with 1000 data bytes and dirOffset 200, dirCount may be at most 200.
bool CShapeCell::CheckLayout()
{
    const u32 length = m_blob.GetLength();
    // Must come first: the subtraction below would wrap for a shorter blob.
    if (length < kShapeCellHeaderSize)
        return Refuse();
    const u32 dataLength = length - kShapeCellHeaderSize;
    const u32 count = GetHeaderWord(kShapeWordElementCount);
    const u32 dirCount = GetHeaderWord(kShapeWordDirCount);
    const u32 dirOffset = GetHeaderWord(kShapeWordDirOffset);
    const u32 size = GetHeaderWord(kShapeWordRecordSize);
    const u32 names = GetHeaderWord(kShapeWordNames) & kShapeNameCountMask;

    // The fixed fields are read from every record, and size is a divisor below.
    if (size < kShapeElemMinSize)
        return Refuse();
    if (dirOffset > dataLength || dirCount > (dataLength - dirOffset) / 4)
        return Refuse();
    // Each name takes at least its length word.
    if (names > dataLength / 2)
        return Refuse();

    m_dirOffset = kShapeCellHeaderSize + dirOffset;
    m_dirCount = dirCount;
    // A word beyond a short directory reads as 0, the same as a table that is absent.
    auto word = [&](u32 i) { return i < dirCount ? ReadU32At(m_dirOffset + 4 * i) : 0u; };

    // The element table follows the directory and lies in the data area.
    const u32 elements = word(kShapeDirElements);
    // With 1000 data bytes, elements at 280 and records of 24 bytes, count may be at most 720 / 24
    // = 30. This also keeps count * size from overflowing.
    if (elements < dirOffset + 4 * dirCount || elements > dataLength || count > (dataLength - elements) / size)
        return Refuse();
    const u32 elementsEnd = elements + count * size;
    // Every other table lies behind it, inside the data area.
    for (u32 i = 1; i < dirCount; i++)
    {
        const u32 w = word(i);
        if (w != 0 && (w < elementsEnd || w > dataLength))
            return Refuse();
    }

    // Points run from directory word 1 up to word 2.
    const u32 points = word(kShapeDirPoints);
    const u32 parts = word(kShapeDirParts);
    u32 pointCount = 0;
    if (points != 0)
    {
        // The parts table marks the end of the points, so points without parts are refused as well
        // (parts is then 0). The start must be a multiple of 4 because the points are handed out
        // as MapPoint pointers.
        if (parts < points || points % 4 != 0 || (parts - points) % kShapePointSize != 0)
            return Refuse();
        pointCount = (parts - points) / kShapePointSize;
    }
    // Parts run from word 2 up to the next table behind it, or the end.
    u32 partCount = 0;
    if (parts != 0)
    {
        // Tables need not be in directory order, so the nearest start at or behind parts is taken:
        // parts at 1400 with later words 0, 2000 and 1800 ends at 1800. Bytes left over after the
        // last whole record are ignored.
        u32 partsEnd = dataLength;
        for (u32 i = kShapeDirParts + 1; i < dirCount; i++)
        {
            const u32 w = word(i);
            if (w >= parts && w < partsEnd)
                partsEnd = w;
        }
        partCount = (partsEnd - parts) / kShapePartSize;
    }

    m_elementCount = count;
    m_recordSize = size;
    m_elementTable = kShapeCellHeaderSize + elements;
    m_pointTable = kShapeCellHeaderSize + points;
    m_pointCount = pointCount;
    m_partTable = kShapeCellHeaderSize + parts;
    m_partCount = partCount;

    // Every part record must name points of the point table, and every
    // element parts of the part table.
    const u8* bytes = m_blob.GetBytes();
    for (u32 k = 0; k < partCount; k++)
    {
        const u8* part = bytes + m_partTable + k * kShapePartSize;
        const u32 first = GetU32(part);
        const u32 n = GetU32(part + 4);
        // Compared by subtraction because a sum could wrap: first 5 and n 0xFFFFFFFF would add up
        // to 4 and pass. An empty part may start right at the end of the points.
        if (first > pointCount || n > pointCount - first)
            return Refuse();
    }
    for (u32 n = 0; n < count; n++)
    {
        const u8* record = bytes + m_elementTable + n * size;
        const u32 first = GetU32(record + kShapeElemFirstPartAt);
        const u32 used = GetU16(record + kShapeElemPartCountAt);
        if (first > partCount || used > partCount - first)
            return Refuse();
    }
    return true;
}

void CShapeCell::ScalePoints(u32 level)
{
    if (m_pointCount == 0)
        return;
    const u32 shift = kShapePointShift + level;
    const u32 length = m_blob.GetLength();
    u8* bytes = reinterpret_cast<u8*>(m_blob.GetBuffer());
    u8* p = bytes + m_pointTable;
    // x and y are scaled alike, so the table is walked as one run of 32-bit words, two for each
    // point.
    for (u32 i = 0; i < m_pointCount * 2; i++, p += 4)
    {
        // 32-bit arithmetic: bits shifted out are lost.
        u32 v;
        std::memcpy(&v, p, 4);
        // Shifting by 32 or more is undefined in C++, hence the explicit 0. The unsigned shift
        // keeps negative coordinates right: with a shift of 4, -3 (0xFFFFFFFD) becomes 0xFFFFFFD0,
        // which is -48.
        v = shift >= 32 ? 0 : v << shift;
        std::memcpy(p, &v, 4);
    }
    // The length is passed explicitly because the blob is binary and may contain zero bytes.
    m_blob.ReleaseBuffer(length);
}

// The names lie directly behind the header, each a 16-bit length followed by its text. An
// element's name index selects the same position in both lists. One bad name refuses the whole
// cell.
bool CShapeCell::DecodeNames(const ShapeNameOptions& options)
{
    const u32 count = GetHeaderWord(kShapeWordNames) & kShapeNameCountMask;
    if (count == 0)
        return true;
    const bool twoForms = HasNativeLatinNames();
    const bool utf8 = (options.dataVersion & 0xFFFF) >= kShapeUtf8NamesVersion;
    m_names.assign(count, CStr());
    m_shortNames.assign(count, CStr());

    const u8* bytes = m_blob.GetBytes();
    const u32 length = m_blob.GetLength();
    u32 pos = kShapeCellHeaderSize;
    std::u16string text;
    for (u32 i = 0; i < count; i++)
    {
        // pos never passes length: the layout check guarantees the header, and each step forward
        // is tested first.
        if (length - pos < 2)
            return Refuse();
        const u32 n = GetU16(bytes + pos);
        pos += 2;
        if (n > kShapeMaxNameLength)
            return Refuse();
        // The stored length counts bytes in UTF-8 data and 16-bit units otherwise: 5 means 5 bytes
        // or 10.
        const u32 textBytes = utf8 ? n : 2 * n;
        if (textBytes > length - pos)
            return Refuse();

        if (utf8)
        {
            if (!IsWellFormedUtf8(bytes + pos, n))
                return Refuse();
            const CStr wide = Utf8ToWide(reinterpret_cast<const char*>(bytes + pos), n);
            text.assign(wide.GetString(), wide.GetLength());
        }
        else
        {
            text.resize(n);
            for (u32 k = 0; k < n; k++)
                text[k] = static_cast<char16_t>(GetU16(bytes + pos + 2 * k));
        }
        pos += textBytes;

        if (twoForms)
        {
            // A name without the split character has one form only and is kept whole in every
            // mode.
            const size_t split = text.find(kShapeNativeLatinSplit);
            if (split != std::u16string::npos)
                text = PickNameForm(text, split, options.nameMode);
        }
        m_names[i] = ToCStr(text);
        // The short name is cut after the form has been chosen: "A1|House" gives "A1", and a name
        // that begins with a separator gives an empty one.
        size_t cut = 0;
        while (cut < text.size() && !IsSeparator(text[cut]))
            cut++;
        m_shortNames[i] = cut == text.size() ? m_names[i] : ToCStr(std::u16string_view(text).substr(0, cut));
    }
    return true;
}

bool CShapeCell::Decode(u32 level)
{
    return Decode(level, ShapeNameOptions::Current());
}

// The layout check must precede the scaling, which uses the offsets it sets. A later call returns
// the first outcome and ignores its level and options; a failed decode is not tried again.
bool CShapeCell::Decode(u32 level, const ShapeNameOptions& options)
{
    // Points are scaled in place: never twice.
    if (m_decoded)
        return m_isValid;
    m_decoded = true;
    if (!m_isValid || !CheckLayout())
        return Refuse();
    ScalePoints(level);
    if (!DecodeNames(options))
        return false;
    return true;
}

u32 CShapeCell::GetDirectoryWord(u32 i) const
{
    return i < m_dirCount ? ReadU32At(m_dirOffset + 4 * i) : 0;
}

// The pointer leads into the cell's own blob and must not be kept longer than the cell.
const u8* CShapeCell::GetElementRecord(u32 n) const
{
    if (n >= m_elementCount)
        return nullptr;
    return m_blob.GetBytes() + m_elementTable + n * m_recordSize;
}

ShapeElementInfo CShapeCell::GetElement(u32 n) const
{
    ShapeElementInfo info;
    const u8* record = GetElementRecord(n);
    if (!record)
        return info;
    info.segmentLink = GetU32(record + kShapeElemSegmentLinkAt);
    info.value = GetU32(record + kShapeElemValueAt);
    info.firstPart = GetU32(record + kShapeElemFirstPartAt);
    info.nameIndex = GetU32(record + kShapeElemNameAt);
    info.attributes = GetU16(record + kShapeElemAttributesAt);
    info.partCount = GetU16(record + kShapeElemPartCountAt);
    info.flags = GetU16(record + kShapeElemFlagsAt);
    info.elementClass = record[kShapeElemClassAt];
    info.direction = record[kShapeElemDirectionAt] & 0x03;
    return info;
}

u8 CShapeCell::GetElementClass(u32 n) const
{
    const u8* record = GetElementRecord(n);
    return record ? record[kShapeElemClassAt] : 0;
}

const CStr& CShapeCell::GetElementName(u32 n) const
{
    const u8* record = GetElementRecord(n);
    if (!record)
        return EmptyName();
    const u32 index = GetU32(record + kShapeElemNameAt);
    // The layout check does not cover name indices, so a record with one out of range gets the
    // empty name here.
    return index < m_names.size() ? m_names[index] : EmptyName();
}

const CStr& CShapeCell::GetElementShortName(u32 n) const
{
    const u8* record = GetElementRecord(n);
    if (!record)
        return EmptyName();
    const u32 index = GetU32(record + kShapeElemNameAt);
    return index < m_shortNames.size() ? m_shortNames[index] : EmptyName();
}

u32 CShapeCell::GetElementPartCount(u32 n) const
{
    const u8* record = GetElementRecord(n);
    return record ? GetU16(record + kShapeElemPartCountAt) : 0;
}

// Turns the element's k-th part into an index in the cell's part table: with first part 12, k = 2
// gives 14.
u32 CShapeCell::PartIndex(u32 n, u32 k) const
{
    const u8* record = GetElementRecord(n);
    if (!record || k >= GetU16(record + kShapeElemPartCountAt))
        return kNoPart;
    // CheckLayout made sure that the element's parts lie in the part table.
    return GetU32(record + kShapeElemFirstPartAt) + k;
}

u32 CShapeCell::GetPartPointCount(u32 n, u32 k) const
{
    const u32 part = PartIndex(n, k);
    return part == kNoPart ? 0 : ReadU32At(m_partTable + part * kShapePartSize + 4);
}

// The pointer is good for GetPartPointCount(n, k) points and as long as the cell lives. An empty
// part can give a non-null pointer that must not be read.
const MapPoint* CShapeCell::GetPartPoints(u32 n, u32 k) const
{
    const u32 part = PartIndex(n, k);
    if (part == kNoPart)
        return nullptr;
    const u32 first = ReadU32At(m_partTable + part * kShapePartSize);
    return reinterpret_cast<const MapPoint*>(m_blob.GetBytes() + m_pointTable + first * kShapePointSize);
}

MapRect CShapeCell::GetElementBounds(u32 n) const
{
    MapRect r;
    bool any = false;
    const u32 parts = GetElementPartCount(n);
    for (u32 k = 0; k < parts; k++)
    {
        const MapPoint* points = GetPartPoints(n, k);
        const u32 count = GetPartPointCount(n, k);
        for (u32 i = 0; i < count; i++)
        {
            const MapPoint& p = points[i];
            // The first point sets all four sides, so the rectangle's initial values never mix
            // into the bounds. An element without points returns those initial values.
            if (!any)
            {
                r = {p.x, p.y, p.x, p.y};
                any = true;
                continue;
            }
            ExtendMapRect(r, p);
        }
    }
    return r;
}

u32 CShapeCell::GetMemorySize() const
{
    // Characters count two bytes each, and short names are counted in full even where they equal
    // the long name. The containers' own overhead is left out.
    u64 characters = 0;
    for (const CStr& name : m_names)
        characters += name.GetLength();
    for (const CStr& name : m_shortNames)
        characters += name.GetLength();
    return static_cast<u32>(m_blob.GetLength() + 2 * characters);
}

// ---- CShapeCellRef -------------------------------------------------------------

CShapeCellRef::CShapeCellRef(const CShapeCellRef& other) : m_cell(other.m_cell), m_count(other.m_count)
{
    // Relaxed order is enough: other holds a count itself, so the cell cannot be freed during the
    // copy. An empty reference has no counter.
    if (m_count)
        m_count->fetch_add(1, std::memory_order_relaxed);
}

CShapeCellRef::CShapeCellRef(CShapeCellRef&& other) noexcept : m_cell(other.m_cell), m_count(other.m_count)
{
    other.m_cell = nullptr;
    other.m_count = nullptr;
}

CShapeCellRef& CShapeCellRef::operator=(const CShapeCellRef& other)
{
    // Take the new count before dropping the old one: other may be this.
    if (other.m_count)
        other.m_count->fetch_add(1, std::memory_order_relaxed);
    // Copied out before Release, which clears the fields of other too when it is this object.
    CShapeCell* cell = other.m_cell;
    std::atomic<u32>* count = other.m_count;
    Release();
    m_cell = cell;
    m_count = count;
    return *this;
}

CShapeCellRef& CShapeCellRef::operator=(CShapeCellRef&& other) noexcept
{
    // Without this test a self-move would release the cell and end up empty.
    if (this != &other)
    {
        Release();
        m_cell = other.m_cell;
        m_count = other.m_count;
        other.m_cell = nullptr;
        other.m_count = nullptr;
    }
    return *this;
}

void CShapeCellRef::Reset(std::unique_ptr<CShapeCell> cell)
{
    Release();
    if (cell)
    {
        // The counter is allocated before the cell leaves its unique_ptr, so a throwing new does
        // not leak the cell.
        m_count = new std::atomic<u32>(1);
        m_cell = cell.release();
    }
}

void CShapeCellRef::Release()
{
    // Acquire-release order makes what other threads did with the cell before dropping their
    // references visible to the thread that deletes it.
    if (m_count && m_count->fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete m_cell;
        delete m_count;
    }
    m_cell = nullptr;
    m_count = nullptr;
}

u32 CShapeCellRef::GetUseCount() const
{
    // Only a snapshot: other threads may copy or drop references right after the read.
    return m_count ? m_count->load(std::memory_order_relaxed) : 0;
}
