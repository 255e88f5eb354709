/*
 * Decides from an object's tags alone what it is on the map: road, line, area, point of interest,
 * place, address or turn restriction. A classifier looks its keys up through OsmTagLookup and
 * answers false when the object is not of its kind. A missing key is a null pointer, which the
 * small helpers at the top accept, so lookups are passed to them unchecked. No function relies on
 * an earlier call, so they can run in any order on the same object. Where several tags compete,
 * the order of the tests settles which one counts.
 */
#include "tools/osm/osm_tags.h"

#include "core/text_convert.h"
#include "core/translit.h"
#include "mapdata/shape_format.h"
#include "tools/osm/poi_categories.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
bool Is(const char* value, std::string_view wanted)
{
    return value && wanted == value;
}

bool IsAny(const char* value, std::initializer_list<std::string_view> wanted)
{
    if (!value)
        return false;
    for (std::string_view w : wanted)
        if (w == value)
            return true;
    return false;
}

bool Yes(const char* value)
{
    return IsAny(value, {"yes", "true", "1"});
}

// One row per highway value that makes a road. Rows with drivable false still become roads of the
// model but stay out of the road network.
struct HighwayClass
{
    std::string_view highway;
    uint16_t roadClass;
    uint16_t speedKmh; // usual speed without a limit tagged
    bool drivable;
    bool connector;
};

// Ramps take the class below the road they lead off, so that leaving a
// motorway onto its ramp is an exit to guidance.
constexpr HighwayClass kHighways[] = {
    {"motorway", kRoadMotorway, 120, true, false},
    {"motorway_link", kRoadTrunk, 60, true, true},
    {"trunk", kRoadTrunk, 90, true, false},
    {"trunk_link", kRoadPrimary, 50, true, true},
    {"primary", kRoadPrimary, 60, true, false},
    {"primary_link", kRoadSecondary, 40, true, true},
    {"secondary", kRoadSecondary, 50, true, false},
    {"secondary_link", kRoadTertiary, 40, true, true},
    {"tertiary", kRoadTertiary, 50, true, false},
    {"tertiary_link", kRoadMinor, 30, true, true},
    {"unclassified", kRoadMinor, 40, true, false},
    {"road", kRoadMinor, 40, true, false},
    {"residential", kRoadResidential, 30, true, false},
    {"living_street", kRoadService, 7, true, false},
    {"service", kRoadService, 20, true, false},
    {"track", kRoadTrack, 15, true, false},
    {"pedestrian", kRoadTrack, 5, false, false},
    {"footway", kRoadPath, 5, false, false},
    {"path", kRoadPath, 5, false, false},
    {"cycleway", kRoadPath, 15, false, false},
    {"bridleway", kRoadPath, 5, false, false},
    {"steps", kRoadPath, 2, false, false},
};

const HighwayClass* FindHighway(const char* highway)
{
    if (!highway)
        return nullptr;
    for (const HighwayClass& h : kHighways)
        if (h.highway == highway)
            return &h;
    return nullptr;
}

// Reads the leading number and ignores what follows: "50 mph" gives 50. No digit at the start, or
// a value beyond 32 bits, gives false.
bool ReadUnsigned(std::string_view text, uint32_t& out)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end != text.data();
}

// Weight limits in tonnes ("3.5", "7.5 t"); false when not a number.
bool ReadTonnes(const char* value, double& tonnes)
{
    if (!value)
        return false;
    const std::string_view text(value);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), tonnes);
    return ec == std::errc() && end != text.data();
}

// Values that close a road to general motor traffic. "destination" is not among them, as
// ReadAccess keeps such a road open and marks it instead; an unlisted value counts as open.
bool Denied(const char* value)
{
    return IsAny(value, {"no", "private", "agricultural", "forestry", "delivery", "permit", "military"});
}

OsmAccess ReadAccess(const OsmTagLookup& tags)
{
    OsmAccess access;
    // The most specific tag that says something wins.
    for (const char* key : {"motorcar", "motor_vehicle", "vehicle", "access"})
    {
        // The first key present decides, whatever its value: motor_vehicle=yes with access=no
        // gives an open road, as "access" is not reached.
        const char* v = tags.Get(key);
        if (!v)
            continue;
        access.motorVehicles = !Denied(v);
        access.destinationOnly = Is(v, "destination");
        break;
    }
    double tonnes = 0;
    // The comparison is strict: a limit of exactly 3.5 leaves lorries allowed, 3.0 shuts them out.
    // A maxweight that is not a number has no effect.
    if (Denied(tags.Get("hgv")) || (ReadTonnes(tags.Get("maxweight"), tonnes) && tonnes < 3.5))
        access.lorries = false;
    // Comes last so that a road closed to motor vehicles is closed to lorries even with hgv=yes.
    if (!access.motorVehicles)
        access.lorries = false;
    return access;
}

bool Unpaved(const OsmTagLookup& tags, const HighwayClass& h)
{
    // A surface tag settles the matter alone: surface=asphalt makes even a grade3 track paved.
    // Without it tracktype decides, and only then the class.
    const char* surface = tags.Get("surface");
    if (surface)
        return IsAny(surface, {"unpaved", "gravel", "fine_gravel", "dirt", "earth", "ground", "grass", "sand", "mud",
                               "compacted", "pebblestone", "wood"});
    const char* grade = tags.Get("tracktype");
    if (grade)
        return !Is(grade, "grade1");
    // The drivable test keeps out highway=pedestrian, which shares the class kRoadTrack in the
    // table.
    return h.roadClass == kRoadTrack && h.drivable;
}

std::u16string Wide(const char* utf8)
{
    if (!utf8)
        return {};
    const CStr wide = Utf8ToWide(utf8, std::strlen(utf8));
    return std::u16string(wide.GetString() ? wide.GetString() : u"", wide.GetLength());
}

std::u16string Romanised(const std::u16string& native)
{
    const CStr text(native.data(), static_cast<u32>(native.size()));
    const u32 page = DetectCodePage(text);
    // Other scripts get no Latin form here; ReadName then leaves latin empty unless int_name
    // supplies one.
    if (page != kCodePageCyrillic && page != kCodePageGreek && page != kCodePageArabic)
        return {};
    const CStrA ascii = RomanizeToAscii(text, /*upper=*/false);
    return std::u16string(ascii.GetBytes(), ascii.GetBytes() + ascii.GetLength());
}
} // namespace

// llround treats both signs alike: 10 becomes 4 (from 3.6) and -10 becomes -4. The factor is below
// one, so the result fits its type: 180 degrees, 1,800,000,000, becomes 648,000,000.
MapPoint ToMapUnits(const OsmPosition& p)
{
    // 1e-7 degree x 0.36 = 1/3,600,000 degree.
    auto units = [](int32_t v) { return static_cast<int32_t>(std::llround(static_cast<double>(v) * 0.36)); };
    return MapPoint{units(p.lon), units(p.lat)};
}

// Tries fixed words, then country defaults, then a number. Callers may use kmh only when true is
// returned.
bool ParseMaxspeed(const char* value, uint16_t& kmh)
{
    if (!value)
        return false;
    const std::string_view text(value);
    struct Word
    {
        std::string_view text;
        uint16_t kmh;
    };
    constexpr Word kWords[] = {{"walk", 7}, {"none", 130}, {"signals", 0}};
    for (const Word& w : kWords)
    {
        if (text == w.text)
        {
            // "signals" names no fixed limit: its 0 makes the function answer false, as if nothing
            // were tagged.
            kmh = w.kmh;
            return w.kmh != 0;
        }
    }
    // Country defaults, "XX:urban" and the like.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos)
    {
        // The part before the colon is ignored, so "DE:urban" and "FR:urban" both give 50. An
        // unlisted kind gives false and is not tried as a number.
        const std::string_view kind = text.substr(colon + 1);
        constexpr Word kKinds[] = {{"urban", 50}, {"rural", 90}, {"motorway", 130}, {"living_street", 7},
                                   {"zone30", 30}, {"zone20", 20}, {"bicycle_road", 30}, {"walk", 7}};
        for (const Word& w : kKinds)
        {
            if (kind == w.text)
            {
                kmh = w.kmh;
                return true;
            }
        }
        return false;
    }
    uint32_t number = 0;
    if (!ReadUnsigned(text, number) || number == 0 || number > 400)
        return false;
    // 1609 metres to the mile, with 500 added to round to the nearest: 30 mph is (48270 + 500) /
    // 1000 = 48. Without "mph" the number is taken as km/h.
    if (text.find("mph") != std::string_view::npos)
        number = (number * 1609 + 500) / 1000;
    kmh = static_cast<uint16_t>(number);
    return true;
}

OsmName ReadName(const OsmTagLookup& tags)
{
    OsmName name;
    name.native = Wide(tags.Get("name"));
    name.ref = Wide(tags.Get("ref"));
    name.latin = Wide(tags.Get("int_name"));
    if (name.latin.empty())
        name.latin = Romanised(name.native);
    // A Latin form equal to the native one is dropped, so a non-empty latin differs from native.
    if (name.latin == name.native)
        name.latin.clear();
    return name;
}

OsmPoiDetails ReadPoiDetails(const OsmTagLookup& tags)
{
    // Takes the first key that is present, even if its value is empty; "phone" is thus preferred
    // to "contact:phone".
    auto first = [&tags](std::initializer_list<const char*> keys) {
        for (const char* key : keys)
        {
            if (const char* v = tags.Get(key))
                return Wide(v);
        }
        return std::u16string();
    };
    OsmPoiDetails d;
    d.street = first({"addr:street"});
    d.houseNumber = first({"addr:housenumber"});
    d.city = first({"addr:city"});
    d.phone = first({"phone", "contact:phone"});
    d.email = first({"email", "contact:email"});
    d.website = first({"website", "contact:website", "url"});
    d.brand = first({"brand"});
    d.operatorName = first({"operator"});
    return d;
}

bool ReadAddress(const OsmTagLookup& tags, OsmAddress& out)
{
    out.city = Wide(tags.Get("addr:city"));
    out.street = Wide(tags.Get("addr:street"));
    out.houseNumber = Wide(tags.Get("addr:housenumber"));
    // A town alone is enough; without one it takes street and house number together. out is
    // written even when the answer is false.
    return !out.city.empty() || (!out.street.empty() && !out.houseNumber.empty());
}

bool ReadInterpolation(const OsmTagLookup& tags, OsmInterpolation& out)
{
    out.kind = Wide(tags.Get("addr:interpolation"));
    out.street = Wide(tags.Get("addr:street"));
    return !out.kind.empty();
}

bool ClassifyRoad(const OsmTagLookup& tags, OsmRoad& out)
{
    const char* highway = tags.Get("highway");
    const HighwayClass* h = FindHighway(highway);
    const bool ferry = !h && Is(tags.Get("route"), "ferry");
    if (!h && !ferry)
        return false;
    if (Is(tags.Get("area"), "yes"))
        return false; // a square, drawn as an area if at all
    out.name = ReadName(tags);
    if (ferry)
    {
        // Ferries return early: direction, limits, lanes and access stay as the caller passed
        // them, which in ModelBuilder means their defaults.
        out.roadClass = kRoadService;
        out.marks = kRoadMarkFerry;
        out.drivable = false;
        out.speedKmh = 10;
        return true;
    }
    out.roadClass = h->roadClass;
    out.drivable = h->drivable;
    out.connector = h->connector;
    out.marks = 0;
    if (Unpaved(tags, *h))
        out.marks |= kRoadMarkUnpaved;
    if (IsAny(tags.Get("tunnel"), {"yes", "building_passage", "culvert"}))
        out.marks |= kRoadMarkTunnel;

    const char* junction = tags.Get("junction");
    out.roundabout = IsAny(junction, {"roundabout", "circular"});
    const char* oneway = tags.Get("oneway");
    // An explicit tag comes first, so oneway=no opens a roundabout or motorway in both directions.
    // A missing or unlisted value such as "reversible" falls through to what the road type
    // implies.
    if (Yes(oneway))
        out.oneway = OsmOneway::Forward;
    else if (IsAny(oneway, {"-1", "reverse"}))
        out.oneway = OsmOneway::Backward;
    else if (Is(oneway, "no"))
        out.oneway = OsmOneway::Both;
    else if (out.roundabout || Is(highway, "motorway") || Is(highway, "motorway_link"))
        out.oneway = OsmOneway::Forward;
    else
        out.oneway = OsmOneway::Both;

    uint16_t limit = 0;
    out.maxspeedKmh = 0;
    if (ParseMaxspeed(tags.Get("maxspeed"), limit))
        out.maxspeedKmh = limit;
    // limit is shared by the three calls and may hold an older value, so it is read only after a
    // call that returned true.
    out.maxspeedForwardKmh = ParseMaxspeed(tags.Get("maxspeed:forward"), limit) ? limit : 0;
    out.maxspeedBackwardKmh = ParseMaxspeed(tags.Get("maxspeed:backward"), limit) ? limit : 0;
    const char* conditional = tags.Get("maxspeed:conditional");
    out.maxspeedConditional = conditional ? conditional : "";
    // A residential road gets 30 untagged and 50 with maxspeed=50. The limits per direction do not
    // enter here.
    out.speedKmh = out.maxspeedKmh ? out.maxspeedKmh : h->speedKmh;
    uint32_t lanes = 0;
    const char* lanesTag = tags.Get("lanes");
    // A count of 256 or more becomes 0, the mark for untagged, instead of wrapping round in
    // uint8_t. "2;3" gives 2.
    out.lanes = lanesTag && ReadUnsigned(lanesTag, lanes) && lanes < 256 ? static_cast<uint8_t>(lanes) : 0;
    out.access = ReadAccess(tags);
    return true;
}

bool ClassifyArea(const OsmTagLookup& tags, uint16_t& areaClass)
{
    const char* building = tags.Get("building");
    // Buildings go first: building=school is a building whatever landuse or amenity say, while
    // building=no leaves the decision to the other tags.
    if (building && !Is(building, "no"))
    {
        areaClass = kAreaBuilding;
        return true;
    }
    const char* natural = tags.Get("natural");
    const char* landuse = tags.Get("landuse");
    const char* leisure = tags.Get("leisure");
    const char* amenity = tags.Get("amenity");
    const char* waterway = tags.Get("waterway");
    // The first matching branch wins, so the order is part of the result: a school also tagged
    // landuse=residential becomes kAreaSite, as kAreaUrban is tested last.
    if (Is(natural, "water") || IsAny(landuse, {"reservoir", "basin"}) || IsAny(waterway, {"riverbank", "dock"}))
        areaClass = kAreaWater;
    else if (Is(landuse, "forest") || Is(natural, "wood"))
        areaClass = kAreaForest;
    else if (IsAny(leisure, {"park", "garden", "playground", "pitch", "golf_course", "nature_reserve"}) ||
             IsAny(landuse, {"recreation_ground", "village_green", "cemetery"}) || Is(amenity, "grave_yard"))
        areaClass = kAreaPark;
    else if (IsAny(landuse, {"grass", "meadow", "farmland", "orchard", "allotments", "vineyard"}) ||
             IsAny(natural, {"grassland", "heath", "scrub", "wetland"}))
        areaClass = kAreaGrass;
    else if (IsAny(landuse, {"industrial", "railway", "construction", "brownfield", "garages", "quarry"}))
        areaClass = kAreaIndustrial;
    else if (IsAny(amenity, {"school", "university", "college", "kindergarten", "hospital", "parking"}) ||
             Is(landuse, "education"))
        areaClass = kAreaSite;
    else if (IsAny(landuse, {"residential", "commercial", "retail"}))
        areaClass = kAreaUrban;
    else
        return false;
    return true;
}

bool ClassifyLine(const OsmTagLookup& tags, OsmLine& out)
{
    const char* railway = tags.Get("railway");
    // A railway tag decides alone: with an unlisted value such as "abandoned" the way is no line,
    // and its waterway tag is not looked at.
    if (railway)
    {
        if (IsAny(railway, {"rail", "preserved"}))
            out.lineClass = kRailwayMain;
        else if (IsAny(railway, {"light_rail", "subway", "narrow_gauge", "monorail"}))
            out.lineClass = kRailwayLight;
        else if (Is(railway, "tram"))
            out.lineClass = kRailwayTram;
        else
            return false;
        out.kind = OsmLineKind::Railway;
        out.name = ReadName(tags);
        return true;
    }
    struct Water
    {
        std::string_view waterway;
        uint16_t width;
    };
    constexpr Water kWaters[] = {{"river", 24}, {"canal", 16}, {"stream", 4}, {"ditch", 2}, {"drain", 2}};
    const char* waterway = tags.Get("waterway");
    for (const Water& w : kWaters)
    {
        if (Is(waterway, w.waterway))
        {
            out.kind = OsmLineKind::Waterway;
            out.widthMetres = w.width;
            out.name = ReadName(tags);
            return true;
        }
    }
    return false;
}

bool ClassifyPoi(const OsmTagLookup& tags, uint16_t& category)
{
    // The category search reads the tags through this lookup function; 0 means that no category
    // fits, and the caller's value is then left alone.
    const uint16_t found = FindPoiCategory(PoiCategories(), [&tags](const char* key) { return tags.Get(key); });
    if (found == 0)
        return false;
    category = found;
    return true;
}

bool ClassifyTurnRestriction(const OsmTagLookup& tags, bool& only)
{
    if (!Is(tags.Get("type"), "restriction"))
        return false;
    // The motorcar form replaces the general one when both are present. Forms for other vehicles,
    // such as "restriction:hgv", are not read.
    const char* value = tags.Get("restriction:motorcar");
    if (!value)
        value = tags.Get("restriction");
    if (!value)
        return false;
    const std::string_view v(value);
    // rfind with position 0 tests the prefix. Which turn is meant is not kept: no_left_turn and
    // no_u_turn both give only = false, as the member ways describe the turn.
    if (v.rfind("no_", 0) == 0)
        only = false;
    else if (v.rfind("only_", 0) == 0)
        only = true;
    else
        return false;
    // "except" lists the vehicles the restriction leaves free.
    if (const char* except = tags.Get("except"))
    {
        std::string_view list(except);
        while (!list.empty())
        {
            // With "psv; motorcar" the first round cuts at 3 and yields "psv"; the second finds no
            // ';', so end becomes the 9 characters left. Trimming the space makes the item match,
            // and the restriction does not count for cars.
            const size_t end = std::min(list.find(';'), list.size());
            std::string_view item = list.substr(0, end);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ')
                item.remove_suffix(1);
            if (item == "motorcar" || item == "motor_vehicle")
                return false;
            // The last item has no separator behind it, so end + 1 would pass the end of the list,
            // and remove_prefix must not go beyond the size.
            list.remove_prefix(std::min(end + 1, list.size()));
        }
    }
    return true;
}

// kind and population count only when true is returned. A place without a name tag is refused
// before its kind is looked at.
bool ClassifyPlace(const OsmTagLookup& tags, OsmPlaceKind& kind, uint32_t& population)
{
    const char* place = tags.Get("place");
    if (!place || !tags.Get("name"))
        return false;
    if (Is(place, "city"))
        kind = OsmPlaceKind::City;
    else if (Is(place, "town"))
        kind = OsmPlaceKind::Town;
    else if (Is(place, "village"))
        kind = OsmPlaceKind::Village;
    else if (IsAny(place, {"suburb", "borough", "quarter"}))
        kind = OsmPlaceKind::Suburb;
    else if (IsAny(place, {"hamlet", "neighbourhood", "isolated_dwelling"}))
        kind = OsmPlaceKind::Hamlet;
    else
        return false;
    population = 0;
    const char* p = tags.Get("population");
    if (p)
    {
        // Thousands separators are common: keep the digits only.
        std::string digits;
        // Any other character ends the number: "12 000 (2011)" gives 12000, "1.234.567" gives
        // 1234567, and "about 500" stops at once and leaves the population 0. So does a number
        // beyond 32 bits, which ReadUnsigned refuses.
        for (const char* c = p; *c; ++c)
            if (*c >= '0' && *c <= '9')
                digits.push_back(*c);
            else if (*c != ',' && *c != '.' && *c != ' ')
                break;
        uint32_t n = 0;
        if (!digits.empty() && ReadUnsigned(digits, n))
            population = n;
    }
    return true;
}
