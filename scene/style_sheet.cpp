/*
 * Turns an XML style file into typed drawing styles. Load fetches the bytes, LoadFromBytes runs
 * the XML reader over them, and StyleXmlHandler passes each start tag to OnStartElement. That
 * finds the name in kElements, checks the attribute count and builds a short Field list, which
 * ApplyAttributes and SetField fill through the value parsers. Values go straight into the sheet's
 * members or into a record for a table, so there is no rollback after a parse error.
 * EnlargeForView rescales the loaded numbers in place and so belongs after loading.
 */
#include "scene/style_sheet.h"

#include "core/fsys.h"
#include "core/xml_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace
{
// The element names, in the order they are matched, and the attribute
// counts each needs.
struct ElementRule
{
    const char16_t* name;
    // Both bounds are inclusive and count attributes whatever their names, so "point" with 2 and 4
    // passes with two, three or four.
    u8 minCount;
    u8 maxCount;
};

// Marks a row without an upper bound; OnStartElement tests for it before comparing, so it is not a
// limit of 255 attributes.
constexpr u8 kAny = 255;

// A value here is at once the row in kElements, the case in OnStartElement and the bit in
// m_seenElements. A new name must go in at the same position in the enum and the table, or
// elements would be handled by another element's case.
enum ElementIndex : u32
{
    kDirectionArrow,
    kDrivingBan,
    kFileInfo,
    kPoint,
    kPolygon,
    kLine,
    kRailroads,
    kBorder,
    kBackground,
    kText,
    kBorderText,
    kHighlight,
    kIcon,
    kGpsArrow,
    kDirection,
    kCursor,
    kSpeed,
    kRuler,
    kProgress,
    kMapPoints,
    kNavTarget,
    kRecording,
    kScreenLock,
    kElevation,
    kTrack,
    kNoMap,
    kBattery,
    kGprs,
    kMapBar,
    kZoom,
    kAltRoute,
    kWholeRoute,
    kMenu,
    kPopupButton,
    kClickPoint,
    kTraffic,
    kTmc,
    kElementCount
};

constexpr ElementRule kElements[kElementCount] = {
    {u"direction-arrow", 2, 2}, {u"driving-ban", 2, 2}, {u"file-info", 2, 2},  {u"point", 2, 4},
    {u"polygon", 2, 3},         {u"line", 5, 5},        {u"railroads", 1, kAny}, {u"border", 3, 3},
    {u"background", 2, 2},      {u"text", 8, 8},        {u"border-text", 8, 8}, {u"highlight", 6, 6},
    {u"icon", 1, kAny},         {u"gps-arrow", 3, 3},   {u"direction", 1, 1},  {u"cursor", 1, 1},
    {u"speed", 2, 2},           {u"ruler", 5, 5},       {u"progress", 3, 3},   {u"map-points", 9, 9},
    {u"nav-target", 9, 9},      {u"recording", 3, 3},   {u"screenlock", 1, 1}, {u"elevation", 2, 2},
    {u"track", 3, 3},           {u"no-map", 4, 4},      {u"battery", 6, 6},    {u"gprs", 3, 3},
    {u"mapbar", 3, 3},          {u"zoom", 12, 12},      {u"alt-route", 5, 5},  {u"wholeRoute", 5, 5},
    {u"menu", 5, 5},            {u"popup-btn", 5, 5},   {u"clickpoint", 1, 1}, {u"traffic", 7, 7},
    {u"tmc", 7, 7},
};
static_assert(kElementCount <= 64, "one bit per element in the seen mask");

// Returns kElementCount, one past the last row, for an unknown name. Callers must test for it
// before they index kElements or shift by the result.
u32 FindElement(const CStr& name)
{
    for (u32 i = 0; i < kElementCount; ++i)
        if (name == kElements[i].name)
            return i;
    return kElementCount;
}

// The sizes of the view's enlargement: 1.4 x 1.25 (one unit of the last
// place below 1.75), and 0.875 less one unit for the bordered styles.
const CFixed kEnlarge = CFixed::FromRaw(6012954214) * CFixed::FromRaw(5368709120);
const CFixed kBorderedShrink = CFixed::FromRaw(3758096383);
// The limit on text sizes in SetField is the inverse of this factor (4/5 of the range), so the two
// have to change together.
const CFixed kTextSizeGrowth = CFixed(1.25);

// The ASCII prefix of a text as narrow characters (number readers only look
// at ASCII), at most limit of them.
std::string AsciiPrefix(const CStr& text, size_t limit)
{
    std::string out;
    const u32 n = text.GetLength();
    for (u32 i = 0; i < n && out.size() < limit; ++i)
    {
        const char16_t c = text[i];
        // A zero or non-ASCII character ends the prefix instead of being skipped, so digits on
        // either side of it never join into one number.
        if (c == 0 || c >= 0x80)
            break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// std::from_chars does not skip leading blanks itself, so ParseStyleFixed depends on this step as
// much as ParseDecimal does.
size_t SkipBlanks(const std::string& s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    return i;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Decimal digits after blanks and a sign, up to the first other character,
// held to +-2^40 (enough for any 32-bit target).
i64 ParseDecimal(const CStr& text)
{
    const std::string s = AsciiPrefix(text, 256);
    size_t i = SkipBlanks(s, 0);
    bool negative = false;
    // Takes one sign only: in "--5" the second minus is no digit, so the result is 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    // Capping after each digit keeps the next value * 10 + 9 near 1.1e13, far inside i64, so a
    // long run of digits cannot overflow. "99999999999999" ends at 1099511627776, which the
    // callers then clamp to their own range.
    constexpr i64 kLimit = i64{1} << 40;
    i64 value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (s[i] - '0'));
    return negative ? -value : value;
}
} // namespace

// "FF8000" is read at positions 4, 5, 2, 3, 0, 1 as 00, 80, FF and gives 0x000080FF. Characters
// after the sixth are ignored, and the top byte stays 0.
bool ParseStyleColor(const CStr& text, u32& out)
{
    if (text.GetLength() < 6)
        return false;
    // RRGGBB is read as BBGGRR, so red lands in the low byte.
    const u32 order[6] = {4, 5, 2, 3, 0, 1};
    u32 value = 0;
    for (u32 k : order)
    {
        const int digit = HexDigit(text[k]);
        // Stopping here is not a failure: the digits read so far become the colour. The stop
        // follows the reading order, not the text order, so "12G456" takes 5 and 6, meets G and
        // yields 0x56.
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<u32>(digit);
    }
    out = value;
    return true;
}

// Reads the number at the start of the text and ignores what follows it, so "1.5m" gives 1.5, raw
// 6442450944. Text without a number succeeds with 0; only a value outside the range returns false.
bool ParseStyleFixed(const CStr& text, CFixed& out)
{
    const std::string s = AsciiPrefix(text, 512);
    size_t i = SkipBlanks(s, 0);
    // std::from_chars accepts a minus but no plus, so a plus is stepped over. In "+-5" it is left
    // in place, which makes the text no number instead of -5.
    if (i < s.size() && s[i] == '+' && i + 1 < s.size() && s[i + 1] != '-')
        ++i;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data() + i, s.data() + s.size(), value);
    (void)end;
    // Reached by a literal that a double cannot hold, such as 1e999.
    if (error == std::errc::result_out_of_range)
        return false;
    if (error != std::errc())
        value = 0;    // no number: 0, as the C library reads it
    // Multiplying by 2^32 gives the raw 32.32 value, and the cast below drops the rest towards
    // zero: 0.1 becomes 429496729.6 and is stored as 429496729. The range test is on the
    // magnitude, so -2147483648 is refused just like 2147483648.
    const double scaled = value * 4294967296.0;
    // Inside the 64-bit range, NaN and infinities left out.
    if (!(std::fabs(scaled) < 9223372036854775808.0))
        return false;
    out = CFixed::FromRaw(static_cast<i64>(scaled));
    return true;
}

// Has no failure result: "abc" gives 0, "2.9" gives 2 and "3000000000" is held to 2147483647.
i32 ParseStyleInteger(const CStr& text)
{
    const i64 v = ParseDecimal(text);
    return static_cast<i32>(std::clamp<i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

namespace
{
// One attribute of an element and the field it sets.
struct Field
{
    enum Kind : u8
    {
        kColor,
        kFixed,
        kSceneWidth,   // metres, stored / 4096
        kTextSize,     // stored x 1.25
        kInteger,
        kId,
        kFileName,
    };
    const char16_t* name;
    Kind kind;
    // Borrowed pointer to a sheet member or a local record, which must outlive the ApplyAttributes
    // call. SetField casts it back by kind alone, so a kind that does not fit the real type would
    // write through the wrong pointer type.
    void* target;
};


// The F overloads derive the kind from the member's type, which keeps kind and target in
// agreement. A u32 is always taken as a colour here, so ids must go through Id.
Field F(const char16_t* name, u32& color)
{
    return {name, Field::kColor, &color};
}
Field F(const char16_t* name, CFixed& value)
{
    return {name, Field::kFixed, &value};
}
Field F(const char16_t* name, i32& value)
{
    return {name, Field::kInteger, &value};
}
Field F(const char16_t* name, CStr& fileName)
{
    return {name, Field::kFileName, &fileName};
}
// A scene width has the same C++ type as a plain fixed value, so overloading cannot tell them
// apart; the list has to name the conversion.
Field SceneWidth(const char16_t* name, CFixed& value)
{
    return {name, Field::kSceneWidth, &value};
}
Field TextSize(const char16_t* name, CFixed& value, bool grow)
{
    return {name, grow ? Field::kTextSize : Field::kFixed, &value};
}
// F would read a u32 as RRGGBB digits, while an id is decimal.
Field Id(u32& id)
{
    return {u"id", Field::kId, &id};
}

// Parses one value into its field; false leaves the field alone.
bool SetField(const Field& field, const CStr& value)
{
    switch (field.kind)
    {
    case Field::kColor:
        return ParseStyleColor(value, *static_cast<u32*>(field.target));
    case Field::kFixed:
        return ParseStyleFixed(value, *static_cast<CFixed*>(field.target));
    case Field::kSceneWidth:
    {
        // Parsed into a local first, so that a refused value leaves the target untouched. A width
        // of 8 has the raw value 8 x 2^32; shifted right by 12 it is 8 x 2^20, which is 8 / 4096.
        CFixed metres;
        if (!ParseStyleFixed(value, metres))
            return false;
        *static_cast<CFixed*>(field.target) = FixedShiftRight(metres, 12);
        return true;
    }
    case Field::kTextSize:
    {
        CFixed size;
        // The growth by a quarter must still fit.
        constexpr i64 kLimit = std::numeric_limits<i64>::max() / 5 * 4;
        // The raw size is held to 4/5 of the i64 range on both sides, because a value can fit
        // before the growth and not after it: 2000000000 parses, but 2500000000 is beyond 32.32.
        // An ordinary size of 12 is stored as 15.
        if (!ParseStyleFixed(value, size) || size.raw > kLimit || size.raw < -kLimit)
            return false;
        *static_cast<CFixed*>(field.target) = size * kTextSizeGrowth;
        return true;
    }
    case Field::kInteger:
        *static_cast<i32*>(field.target) = ParseStyleInteger(value);
        return true;
    // Negative ids become 0 and too large ones 4294967295. Text without digits also gives 0 and
    // still counts as set, so such an element makes a record with id 0.
    case Field::kId:
        *static_cast<u32*>(field.target) =
            static_cast<u32>(std::clamp<i64>(ParseDecimal(value), 0, std::numeric_limits<u32>::max()));
        return true;
    // An empty value is stored and counts as set too, so it replaces a default file name.
    case Field::kFileName:
        *static_cast<CStr*>(field.target) = value;
        return true;
    }
    return false;
}

// Takes the array by reference so that the size comes from the list itself and follows it when
// fields are added; passing a mere pointer would not compile.
template <size_t N>
constexpr size_t Count(const Field (&)[N])
{
    return N;
}
} // namespace

// The assignments override whatever PointsStyle and RulerStyle set by default. These starting
// values remain visible when an attribute is absent or refused, since SetField then leaves the
// member alone.
CStyleSheet::CStyleSheet()
{
    // Every number and colour of a new sheet is 0 except the railway colours.
    m_mapPoints.color = 0;
    m_navTarget.color = 0;
    m_ruler.whiteColor = 0;
}

namespace
{
using Attributes = std::vector<CStr>;

// Sets the named fields from the attributes (name, value, ...) in file
// order, a name given twice keeping its last value; a bit per field (by
// index) that an attribute set.
u32 ApplyAttributes(const Attributes& attributes, const Field* fields, size_t count)
{
    // Bit f stands for fields[f], so callers test bits by position in their list and a list may
    // hold at most 32 fields. The longest, for "zoom", has 12.
    u32 set = 0;
    for (size_t i = 0; i + 1 < attributes.size(); i += 2)
        for (size_t f = 0; f < count; ++f)
            if (attributes[i] == fields[f].name)
            {
                // A refused value sets no bit but does not clear one either: an earlier good value
                // of the same name stays, along with its bit.
                if (SetField(fields[f], attributes[i + 1]))
                    set |= 1u << f;
                break;
            }
    return set;
}
} // namespace

int CStyleSheet::Load(const CStr& path)
{
    CStrA bytes;
    const fsys::CFileRef file = fsys::CFileSystem::Instance().Open(path);
    if (file.IsEmpty() || !file.ReadAll(bytes))
    {
        // This path never reaches LoadFromBytes, so it empties the same four tables itself;
        // otherwise a failed load would leave the previous records in them.
        m_lines.clear();
        m_areas.clear();
        m_icons.clear();
        m_borders.clear();
        return kStyleLoadMissing;
    }
    return LoadFromBytes(bytes.GetData(), bytes.GetLength());
}

namespace
{
// Hands every start tag with its attributes to the sheet.
class StyleXmlHandler : public CXmlHandler
{
public:
    explicit StyleXmlHandler(CStyleSheet& sheet) : m_sheet(sheet) {}

    void OnXmlElement(CXmlReader& reader, bool end) override
    {
        // The sheet keeps no element stack, so an end tag has nothing to close.
        if (end)
            return;
        // The vector is a member so that its storage is reused between tags. Without the clear,
        // the attributes of earlier tags would be counted and applied again.
        m_attributes.clear();
        for (u32 i = 0; i < reader.GetAttributeCount(); ++i)
        {
            // Name and value go in as neighbours, the flat order that ApplyAttributes walks in
            // steps of two and OnStartElement halves to get its count.
            m_attributes.push_back(reader.GetAttributeName(i));
            m_attributes.push_back(reader.GetAttributeValue(i));
        }
        m_sheet.OnStartElement(reader.GetName(), m_attributes);
    }

private:
    CStyleSheet& m_sheet;
    std::vector<CStr> m_attributes;
};
} // namespace

int CStyleSheet::LoadFromBytes(const char* data, size_t size)
{
    // The two label tables are not emptied here. As the first record of an id wins, loading a
    // second file into the same sheet would keep the old label records, and m_seenElements would
    // keep its old bits.
    m_lines.clear();
    m_areas.clear();
    m_icons.clear();
    m_borders.clear();
    StyleXmlHandler handler(*this);
    XmlParseError error;
    // The whole document in one final piece: an empty or truncated file is
    // a parse error like a malformed one.
    if (ParseXmlString(&handler, data, size, &error))
        return kStyleLoadOk;
    return error.line == 0 && error.message == "out of memory" ? kStyleLoadNoParser : kStyleLoadBadXml;
}

// Works in three steps: find the row for the name, check the attribute count, then let the
// element's case list its fields and apply them. An element dropped in the first two steps changes
// nothing in the sheet.
void CStyleSheet::OnStartElement(const CStr& name, const std::vector<CStr>& attributes)
{
    const u32 index = FindElement(name);
    if (index == kElementCount)
        return;
    const u32 count = static_cast<u32>(attributes.size() / 2);
    const ElementRule& rule = kElements[index];
    // The count is checked before the names are looked at. A "line" with four attributes is
    // dropped even if all four are valid, while one with five passes even if some are unknown.
    if (count < rule.minCount || (rule.maxCount != kAny && count > rule.maxCount))
        return;
    const Attributes& a = attributes;
    // Decides whether the element's seen bit is set. Most groups leave it true once the count
    // fits, even if no attribute was recognised; table records need an id, and the cases for icons
    // and single files have their own tests.
    bool taken = true;
    switch (index)
    {
    case kDirectionArrow:
    case kDrivingBan:
    {
        RoadMarkStyle& mark = index == kDirectionArrow ? m_directionArrow : m_drivingBan;
        const Field f[] = {F(u"color", mark.color), F(u"alpha", mark.alpha)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kFileInfo:
    {
        const Field f[] = {F(u"night-mode", m_fileInfo.nightMode), F(u"v3d-mode", m_fileInfo.v3dMode)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kPoint:
    {
        // Starts from the record's defaults, so a "point" with only an id and a shift keeps the
        // default file name.
        IconStyleRecord record;
        const Field f[] = {F(u"file-name", record.fileName), F(u"shift-x", record.shiftX),
                           F(u"shift-y", record.shiftY), Id(record.id)};
        // 8 is 1 << 3, the position of Id in this list; the other table cases put Id first and
        // test 1. Moving Id means changing the mask. emplace ignores a repeated id, but the
        // element still counts as taken.
        if ((taken = (ApplyAttributes(a, f, Count(f)) & 8) != 0))
            m_icons.emplace(record.id, record);
        break;
    }
    case kPolygon:
    {
        AreaStyle record;
        const Field f[] = {Id(record.id), F(u"color", record.color), F(u"texture", record.texture)};
        if ((taken = (ApplyAttributes(a, f, Count(f)) & 1) != 0))
            m_areas.emplace(record.id, record);
        break;
    }
    case kLine:
    {
        // Five attributes must be present, yet only the id has to be set: a width that does not
        // parse leaves the record's default and the line is still added.
        LineStyle record;
        const Field f[] = {Id(record.id), F(u"outer-color", record.outerColor), F(u"inner-color", record.innerColor),
                           SceneWidth(u"outer-width", record.outerWidth),
                           SceneWidth(u"inner-width", record.innerWidth)};
        if ((taken = (ApplyAttributes(a, f, Count(f)) & 1) != 0))
            m_lines.emplace(record.id, record);
        break;
    }
    case kRailroads:
    {
        // Writes straight into the one group, so several "railroads" elements combine: each
        // changes only the members it names, and the later one wins where they overlap.
        const Field f[] = {F(u"outer-color", m_railroads.outerColor), F(u"inner-color", m_railroads.innerColor),
                           SceneWidth(u"outer-width", m_railroads.outerWidth),
                           SceneWidth(u"inner-width", m_railroads.innerWidth)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kBorder:
    {
        BorderStyle record;
        const Field f[] = {Id(record.id), F(u"color", record.color), F(u"width", record.width)};
        if ((taken = (ApplyAttributes(a, f, Count(f)) & 1) != 0))
            m_borders.emplace(record.id, record);
        break;
    }
    case kBackground:
    {
        const Field f[] = {F(u"color", m_background.color), F(u"under-color", m_background.underColor)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kText:
    case kBorderText:
    {
        // Both label elements share this case. The flag picks the table and also whether the two
        // sizes grow: a size of 12 is stored as 15 for "text" and as 12 for "border-text". The
        // height is never grown here.
        const bool grow = index == kText;
        TextStyle record;
        const Field f[] = {Id(record.id),
                           F(u"color", record.color),
                           F(u"back-color", record.backColor),
                           F(u"height", record.height),
                           TextSize(u"frame-size", record.frameSize, grow),
                           F(u"frame-color", record.frameColor),
                           TextSize(u"size", record.size, grow),
                           F(u"alpha", record.alpha)};
        if ((taken = (ApplyAttributes(a, f, Count(f)) & 1) != 0))
            (grow ? m_texts : m_borderTexts).emplace(record.id, record);
        break;
    }
    case kHighlight:
    {
        const Field f[] = {F(u"color", m_highlight.color),
                           F(u"bgcolor", m_highlight.bgColor),
                           SceneWidth(u"width", m_highlight.width),
                           F(u"alpha", m_highlight.alpha),
                           F(u"event-color", m_highlight.eventColor),
                           F(u"event-outline-color", m_highlight.eventOutlineColor)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kIcon:
    {
        // Only the first attribute counts, and only as "size".
        const Field f[] = {F(u"size", m_iconSize)};
        // The minimum count of 1 in kElements guarantees this pair; with a minimum of 0 the range
        // would run past the end.
        const Attributes first(a.begin(), a.begin() + 2);
        // Judged by the name alone, so a "size" whose value is refused still marks the element as
        // seen while m_iconSize keeps its old value.
        taken = first[0] == f[0].name;
        ApplyAttributes(first, f, Count(f));
        break;
    }
    case kGpsArrow:
    {
        const Field f[] = {F(u"color", m_gpsArrow.color), F(u"size", m_gpsArrow.size),
                           F(u"file-name", m_gpsArrow.fileName)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kDirection:
    case kCursor:
    case kClickPoint:
    case kScreenLock:
    {
        // Only the target member and the attribute name differ between these elements; the last
        // arm is the one for kScreenLock.
        CStr& target = index == kDirection    ? m_directionFile
                       : index == kCursor     ? m_cursorFile
                       : index == kClickPoint ? m_clickPointFile
                                              : m_lockIcon;
        const Field f[] = {F(index == kScreenLock ? u"lock-icon" : u"file-name", target)};
        // These elements carry exactly one attribute, so a wrong name means that nothing was read
        // and the element stays unseen.
        taken = ApplyAttributes(a, f, Count(f)) != 0;
        break;
    }
    case kSpeed:
    case kElevation:
    {
        TextColorsStyle& style = index == kSpeed ? m_speed : m_elevation;
        const Field f[] = {F(u"text-color", style.textColor), F(u"text-border-color", style.textBorderColor)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kRuler:
    {
        const Field f[] = {F(u"text-color", m_ruler.textColor), F(u"text-border-color", m_ruler.textBorderColor),
                           F(u"border-color", m_ruler.borderColor), F(u"black-color", m_ruler.blackColor),
                           F(u"white-color", m_ruler.whiteColor)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kProgress:
    {
        const Field f[] = {F(u"color", m_progress.color), F(u"bgcolor", m_progress.bgColor),
                           F(u"color2", m_progress.color2)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kMapPoints:
    case kNavTarget:
    {
        // The two elements share a struct and its nine attributes, and the index only picks the
        // member. A field added to this list also needs new counts in both rows of kElements.
        PointsStyle& s = index == kMapPoints ? m_mapPoints : m_navTarget;
        const Field f[] = {F(u"file-name", s.fileName), F(u"color", s.color),      F(u"line-color", s.lineColor),
                           F(u"text-color", s.textColor), F(u"back-color", s.backColor), F(u"size", s.size),
                           F(u"alpha", s.alpha),          F(u"height", s.height),        F(u"width", s.width)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kRecording:
    {
        const Field f[] = {F(u"running-icon", m_recording.runningIcon), F(u"paused-icon", m_recording.pausedIcon),
                           F(u"size", m_recording.size)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kTrack:
    {
        const Field f[] = {F(u"low-color", m_track.lowColor), F(u"high-color", m_track.highColor),
                           F(u"width", m_track.width)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kNoMap:
    {
        const Field f[] = {F(u"file-name", m_noMap.fileName), F(u"bgcolor", m_noMap.bgColor),
                           F(u"text-color", m_noMap.textColor), F(u"height", m_noMap.height)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kBattery:
    {
        const Field f[] = {F(u"full", m_battery.full), F(u"high", m_battery.high),   F(u"medium", m_battery.medium),
                           F(u"low", m_battery.low),   F(u"empty", m_battery.empty), F(u"acon", m_battery.acon)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kGprs:
    {
        const Field f[] = {F(u"data", m_gprs.data), F(u"connected", m_gprs.connected),
                           F(u"disconnected", m_gprs.disconnected)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kMapBar:
    {
        const Field f[] = {F(u"distance", m_mapBar.distance), F(u"speed", m_mapBar.speed),
                           F(u"elevation", m_mapBar.elevation)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kZoom:
    {
        ZoomStyle& z = m_zoom;
        const Field f[] = {F(u"in", z.in),           F(u"in_p", z.inPressed),     F(u"in_d", z.inDisabled),
                           F(u"out", z.out),         F(u"out_p", z.outPressed),   F(u"out_d", z.outDisabled),
                           F(u"auto", z.autoZoom),   F(u"auto_p", z.autoPressed), F(u"auto_d", z.autoDisabled),
                           F(u"color", z.color),     F(u"size", z.size),          F(u"alpha", z.alpha)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kAltRoute:
    case kWholeRoute:
    case kMenu:
    case kPopupButton:
    {
        // The last arm takes whatever is not named above it, now kPopupButton, so a further button
        // case needs an arm of its own.
        MapButtonStyle& b = index == kAltRoute     ? m_altRoute
                            : index == kWholeRoute ? m_wholeRoute
                            : index == kMenu       ? m_menu
                                                   : m_popupButton;
        const Field f[] = {F(u"color", b.color), F(u"size", b.size), F(u"alpha", b.alpha),
                           F(u"btnIcon", b.btnIcon), F(u"btnIcon_p", b.btnIconPressed)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kTraffic:
    {
        TrafficStyle& t = m_traffic;
        const Field f[] = {F(u"green", t.green), F(u"gray", t.gray),   F(u"red", t.red),    F(u"yellow", t.yellow),
                           F(u"color", t.color), F(u"size", t.size),   F(u"alpha", t.alpha)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    case kTmc:
    {
        TmcStyle& t = m_tmc;
        const Field f[] = {F(u"accident", t.accident), F(u"caution", t.caution), F(u"jam", t.jam),
                           F(u"roadworks", t.roadworks), F(u"color", t.color),   F(u"size", t.size),
                           F(u"alpha", t.alpha)};
        ApplyAttributes(a, f, Count(f));
        break;
    }
    // Catches an index that was given a row but no case, and keeps HasElement from reporting it as
    // read.
    default:
        taken = false;
        break;
    }
    // The shifted one must be 64 bits wide: the indexes run up to 36 (kTmc), and from kMenu (32)
    // on they do not fit a 32-bit mask.
    if (taken)
        m_seenElements |= u64{1} << index;
}

// Multiplies in place with no record of having run, so a second call compounds: a height of 10
// becomes about 17.5, then about 30.6. Line and railway widths are not touched.
void CStyleSheet::EnlargeForView()
{
    // About 1.75 x 0.875 = 1.53, so a bordered size of 12 ends near 18.4. A plain "text" size of
    // 12 was already 15 after reading and ends near 26.25.
    const CFixed bordered = kEnlarge * kBorderedShrink;
    for (auto& [id, style] : m_texts)
    {
        style.height = style.height * kEnlarge;
        style.frameSize = style.frameSize * kEnlarge;
        style.size = style.size * kEnlarge;
    }
    for (auto& [id, style] : m_borderTexts)
    {
        style.height = style.height * bordered;
        style.frameSize = style.frameSize * bordered;
        style.size = style.size * bordered;
    }
    for (auto& [id, style] : m_borders)
        style.width = style.width * bordered;
    m_highlight.width = m_highlight.width * bordered;
}

bool CStyleSheet::HasElement(const char16_t* name) const
{
    const u32 index = FindElement(CStr(name));
    // The range test comes first because an unknown name yields kElementCount, which has no bit of
    // its own. For table elements a set bit means that at least one record with an id was
    // accepted.
    return index < kElementCount && (m_seenElements >> index & 1) != 0;
}

const IconStyleRecord* CStyleSheet::FindIconStyle(u32 id) const
{
    // The pointer leads into the map's own node: further points do not move it, but a new load
    // empties the table and leaves it dangling.
    const auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : &found->second;
}

// Lists the group images first, then the icon records and the area textures, both in id order.
// Names are not made unique, so an image used twice appears twice.
std::vector<CStr> CStyleSheet::GetFileNames() const
{
    // Kept by hand: a file name member added to a group must be entered here too, or it will be
    // missing from the result.
    const CStr* const groups[] = {
        &m_gpsArrow.fileName, &m_directionFile,        &m_cursorFile,         &m_clickPointFile,
        &m_lockIcon,          &m_mapPoints.fileName,   &m_navTarget.fileName, &m_recording.runningIcon,
        &m_recording.pausedIcon, &m_noMap.fileName,    &m_gprs.data,          &m_gprs.connected,
        &m_gprs.disconnected, &m_battery.full,         &m_battery.high,       &m_battery.medium,
        &m_battery.low,       &m_battery.empty,        &m_battery.acon,       &m_mapBar.distance,
        &m_mapBar.speed,      &m_mapBar.elevation,     &m_menu.btnIcon,       &m_menu.btnIconPressed,
        &m_wholeRoute.btnIcon, &m_wholeRoute.btnIconPressed, &m_popupButton.btnIcon, &m_popupButton.btnIconPressed,
        &m_altRoute.btnIcon,  &m_altRoute.btnIconPressed, &m_traffic.green,   &m_traffic.gray,
        &m_traffic.red,       &m_traffic.yellow,       &m_tmc.accident,       &m_tmc.caution,
        &m_tmc.jam,           &m_tmc.roadworks,        &m_zoom.in,            &m_zoom.inPressed,
        &m_zoom.inDisabled,   &m_zoom.out,             &m_zoom.outPressed,    &m_zoom.outDisabled,
        &m_zoom.autoZoom,     &m_zoom.autoPressed,     &m_zoom.autoDisabled,
    };
    std::vector<CStr> names;
    for (const CStr* name : groups)
        if (name->IsNotEmpty())
            names.push_back(*name);
    for (const auto& [id, record] : m_icons)
        names.push_back(record.fileName);
    for (const auto& [id, area] : m_areas)
        if (area.texture.IsNotEmpty())
            names.push_back(area.texture);
    return names;
}
