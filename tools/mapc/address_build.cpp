/*
 * Turns the parsed map model and its network plan into records of an address database and hands
 * them to an AddressDbWriter. Places come first, because streets and points of interest are
 * assigned to them by index into one shared list; those indices become writer handles once the
 * municipalities are added. The names met on the way feed a set of code pages, which has to be
 * complete before the writer is created with its options. Streets sit in an ordered map, and that
 * order also pairs each street with its house number set.
 */
#include "tools/mapc/address_build.h"

#include "core/translit.h"
#include "tools/addresswrite/address_db_writer.h"
#include "tools/mapc/geometry.h"
#include "tools/mapc/house_number_build.h"
#include "tools/osm/poi_categories.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace
{
// 1 km in the metric's units (1e-7 degrees of latitude), squared.
constexpr double kNearbyAddress = 1000.0 / 111320.0 * 1e7;

struct Place
{
    std::u16string name;
    OsmPosition pos;
};

// Groups roads into streets. municipality is an index into the list of places, not a writer
// handle; ordering by it first and then by name fixes the order in which streets are written.
struct StreetKey
{
    uint32_t municipality;
    std::u16string name;
    bool operator<(const StreetKey& o) const
    {
        return municipality != o.municipality ? municipality < o.municipality : name < o.name;
    }
};

// A road point: the road and the position in its node list.
struct RoadPoint
{
    uint32_t road;
    uint32_t at;
};

// Averages in 64 bits, since two longitudes near 180 degrees (1.8e9 each) already overflow 32. The
// divisor is at least 1, so an empty list gives the zero position instead of a division by zero.
// Division cuts towards zero: latitudes 10 and 15 give 12.
OsmPosition Middle(const std::vector<OsmPosition>& points)
{
    int64_t lat = 0, lon = 0;
    for (const OsmPosition& p : points)
    {
        lat += p.lat;
        lon += p.lon;
    }
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(points.size()));
    return OsmPosition{static_cast<int32_t>(lon / n), static_cast<int32_t>(lat / n)};
}

CStr Text(const std::u16string& s)
{
    return CStr(s.c_str());
}

void SetPosition(const OsmPosition& p, i32& latitude, i32& longitude)
{
    const MapPoint m = ToMapUnits(p);
    latitude = m.y;
    longitude = m.x;
}

// The municipalities: places of the data, towns its addresses name, or the
// one the options give.
std::vector<Place> FindPlaces(const OsmModel& model, const AddressBuildOptions& options,
                              const std::vector<OsmPosition>& roadPoints)
{
    std::vector<Place> places;
    std::set<std::u16string> named;
    for (const OsmPlace& p : model.places)
    {
        if (p.name.native.empty() ||
            !(p.kind == OsmPlaceKind::City || p.kind == OsmPlaceKind::Town || p.kind == OsmPlaceKind::Village))
            continue;
        places.push_back({p.name.native, p.pos});
        named.insert(p.name.native);
    }
    std::map<std::u16string, std::vector<OsmPosition>> towns;
    for (const OsmAddress& a : model.addresses)
    {
        // named holds only the names of real places, so addresses of a town without one keep
        // collecting under its name, and the town gets one entry at their average position.
        if (!a.city.empty() && !named.count(a.city))
            towns[a.city].push_back(a.pos);
    }
    for (const auto& [name, points] : towns)
        places.push_back({name, Middle(points)});
    if (places.empty() && !options.fallbackPlace.empty())
        places.push_back({options.fallbackPlace, Middle(roadPoints)});
    return places;
}

// Linear search with a metric centred on p. An empty list gives 0, which is no valid index then,
// so callers check for that first; on equal distances the earlier place wins.
uint32_t NearestPlace(const std::vector<Place>& places, const OsmPosition& p)
{
    const LocalMetric metric(p);
    uint32_t best = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (uint32_t i = 0; i < places.size(); i++)
    {
        const double d = metric.Squared(places[i].pos, p);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The code-page word: 1250 for Latin names, the one script's code page,
// or both halves set when the names mix scripts.
u32 DescriptorFor(const std::set<u32>& codePages)
{
    if (codePages.empty() || (codePages.size() == 1 && *codePages.begin() == kCodePageLatin))
        return kCodePageLatin;
    if (codePages.size() == 1)
        return *codePages.begin();
    return (kCodePageCyrillic << 16) | kCodePageLatin;
}
} // namespace

bool WriteAddressDatabase(const OsmModel& model, const NetworkPlan& plan, const AddressBuildOptions& options,
                          const std::string& path, AddressBuildStats& stats, std::string& error)
{
    stats = AddressBuildStats();
    // Later code takes plan.regions.front() for the id range of the points of interest, so an
    // empty plan has to stop here.
    if (plan.regions.empty())
    {
        error = "no region for the address database";
        return false;
    }

    // Named streets: the drivable roads of the network with a name.
    std::vector<uint32_t> namedRoads;
    std::vector<OsmPosition> roadPoints;
    for (uint32_t r = 0; r < model.roads.size(); r++)
    {
        const OsmRoad& road = model.roads[r];
        // plan.roadLinks runs parallel to model.roads. A road without links is skipped because
        // linkAt could find no link id for it.
        if (!road.drivable || road.name.native.empty() || plan.roadLinks[r].empty())
            continue;
        namedRoads.push_back(r);
        for (uint32_t node : road.nodes)
            roadPoints.push_back(model.nodes[node].pos);
    }
    const std::vector<Place> places = FindPlaces(model, options, roadPoints);
    std::map<std::u16string, std::vector<uint32_t>> placesByName;
    for (uint32_t i = 0; i < places.size(); i++)
        placesByName[places[i].name].push_back(i);
    // The place of a town name given by "addr:city": the one of that name
    // nearest the point.
    auto placeNamed = [&](const std::u16string& name, const OsmPosition& near, uint32_t& out) {
        // out is written only on success, so a caller's value survives an unknown town. Between
        // places of the same name the distance to near decides.
        const auto it = placesByName.find(name);
        if (it == placesByName.end())
            return false;
        const LocalMetric metric(near);
        double best = std::numeric_limits<double>::max();
        for (uint32_t i : it->second)
        {
            const double d = metric.Squared(places[i].pos, near);
            if (d < best)
            {
                best = d;
                out = i;
            }
        }
        return true;
    };

    // Collects from places, streets and points of interest until the writer is created below; a
    // name added after that would not influence the code page.
    std::set<u32> codePages;
    for (const Place& p : places)
        codePages.insert(DetectCodePage(Text(p.name)));

    std::vector<RegionRecord> regions;
    for (uint32_t r = 0; r < plan.regions.size(); r++)
    {
        RegionRecord region;
        region.code = plan.regions[r].target.firstId;
        region.name =
            Text(r < options.regionNames.size() && !options.regionNames[r].empty() ? options.regionNames[r]
                                                                                   : plan.regions[r].target.stem);
        regions.push_back(region);
    }

    // Streets by name and municipality.
    std::map<std::u16string, std::vector<const OsmAddress*>> addressesByStreet;
    for (const OsmAddress& a : model.addresses)
    {
        if (!a.street.empty())
            addressesByStreet[a.street].push_back(&a);
    }
    std::map<StreetKey, std::vector<uint32_t>> streets;
    for (uint32_t r : namedRoads)
    {
        const OsmRoad& road = model.roads[r];
        // Without places there is no municipality to file a street under, so none is written.
        if (places.empty())
            break;
        const OsmPosition middle = model.nodes[road.nodes[road.nodes.size() / 2]].pos;
        uint32_t place = NearestPlace(places, middle);
        // An address on a street of this name close by says which town it is in.
        const auto tagged = addressesByStreet.find(road.name.native);
        if (tagged != addressesByStreet.end())
        {
            const LocalMetric metric(middle);
            // kNearbyAddress is a length, about 89,831 units, and is squared here to compare with
            // Squared. As best starts at that limit, addresses a kilometre or more away never
            // count.
            double best = kNearbyAddress * kNearbyAddress;
            for (const OsmAddress* a : tagged->second)
            {
                const double d = metric.Squared(a->pos, middle);
                uint32_t named = 0;
                // The town lookup is part of the condition, so an address without a known town
                // does not lower best. If one 200 m away has no city and one 600 m away has, the
                // second decides.
                if (d < best && placeNamed(a->city, a->pos, named))
                {
                    best = d;
                    place = named;
                }
            }
        }
        streets[StreetKey{place, road.name.native}].push_back(r);
        codePages.insert(DetectCodePage(Text(road.name.native)));
    }

    // Points of interest with a name to find them by.
    struct Poi
    {
        const OsmPoi* poi;
        std::u16string name;
        uint32_t place;
    };
    std::vector<Poi> pois;
    for (const OsmPoi& p : model.pois)
    {
        if (places.empty())
            break;
        std::u16string name = !p.name.native.empty()     ? p.name.native
                              : !p.details.brand.empty() ? p.details.brand
                                                         : p.details.operatorName;
        if (name.empty())
            continue;
        uint32_t place = 0;
        // placeNamed may fail for a city that only points of interest name, as FindPlaces gathers
        // towns from places and addresses; the nearest place then serves.
        if (p.details.city.empty() || !placeNamed(p.details.city, p.pos, place))
            place = NearestPlace(places, p.pos);
        codePages.insert(DetectCodePage(Text(name)));
        pois.push_back({&p, std::move(name), place});
    }
    const RegionTarget& first = plan.regions.front().target;
    // Ids run from firstId up to but not including endId: with firstId 100 and endId 110, ten
    // entries fit, the last as 109.
    if (pois.size() > first.endId - first.firstId)
    {
        error = "more points of interest than ids of region " + std::string(first.stem.begin(), first.stem.end());
        return false;
    }

    AddressDbOptions dbOptions;
    dbOptions.codePage = DescriptorFor(codePages);
    AddressDbWriter writer(dbOptions);
    for (const RegionRecord& r : regions)
        writer.AddRegion(r);
    // Indexed like places, to translate a place index into the handle the writer gave it.
    std::vector<u32> municipalityHandles;
    for (const Place& p : places)
    {
        MunicipalityRecord m;
        m.number = 0;
        m.name = Text(p.name);
        SetPosition(p.pos, m.latitude, m.longitude);
        m.regionIndex = static_cast<i32>(plan.RegionAt(ToMapUnits(p.pos)));
        municipalityHandles.push_back(writer.AddMunicipality(m));
    }

    // The link id at a road point: the link of the road that holds it.
    auto linkAt = [&plan](const RoadPoint& rp) -> i32 {
        // Both ends of a link count as inside. For links over nodes 0 to 4 and 4 to 9, node 4 goes
        // to whichever the plan lists first.
        for (uint32_t l : plan.roadLinks[rp.road])
        {
            if (plan.links[l].first <= rp.at && rp.at <= plan.links[l].last)
                return static_cast<i32>(plan.links[l].id);
        }
        return -1;
    };
    // House numbers and crossings; street handles follow the map's order.
    std::vector<StreetRoads> streetList;
    // Built by walking streets in the same order as the loop below, which takes sets by a running
    // counter; the two must stay in step.
    for (const auto& [key, roads] : streets)
        streetList.push_back(StreetRoads{key.name, roads});
    HouseNumberBuildStats numberStats;
    std::vector<HouseNumberSet> sets = BuildHouseNumberSets(model, plan, streetList, numberStats);
    u32 handle = 0;
    for (const auto& [key, roads] : streets)
    {
        // The road point nearest the middle of all the street's roads.
        std::vector<OsmPosition> points;
        for (uint32_t r : roads)
            for (uint32_t node : model.roads[r].nodes)
                points.push_back(model.nodes[node].pos);
        // An average over nodes rather than length, so stretches with dense nodes pull it their
        // way. It may lie off the road, hence the search for the nearest real node.
        const OsmPosition middle = Middle(points);
        const LocalMetric metric(middle);
        RoadPoint best{roads.front(), 0};
        double bestDistance = std::numeric_limits<double>::max();
        for (uint32_t r : roads)
        {
            const std::vector<uint32_t>& nodes = model.roads[r].nodes;
            for (uint32_t i = 0; i < nodes.size(); i++)
            {
                const double d = metric.Squared(model.nodes[nodes[i]].pos, middle);
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = RoadPoint{r, i};
                }
            }
        }
        StreetRecord s;
        s.value1 = linkAt(best);
        s.municipality = static_cast<i32>(municipalityHandles[key.municipality]);
        s.name = Text(key.name);
        SetPosition(model.nodes[model.roads[best.road].nodes[best.at]].pos, s.latitude, s.longitude);
        HouseNumberSet& set = sets[handle++];
        // Sets with neither ranges nor crossings are not written, so numbers run without gaps over
        // those that are: if only the first and third streets have one, they get 0 and 1.
        if (!set.ranges.empty() || !set.crossings.empty())
        {
            set.number = static_cast<i32>(stats.houseNumberSets++);
            set.latitude = s.latitude;
            set.longitude = s.longitude;
            s.houseNumberSet = static_cast<i32>(writer.AddHouseNumberSet(set));
        }
        writer.AddStreet(s);
        stats.streets++;
    }
    stats.houseNumbers = numberStats.numbers;
    stats.numberSides = numberStats.sides;
    stats.crossings = numberStats.crossings;
    // Each municipality's centre, for a destination in the town itself.
    for (uint32_t i = 0; i < places.size(); i++)
    {
        // Added after the named streets, so the handles of those still follow the map's order.
        // These records are left out of stats.streets.
        StreetRecord centre;
        centre.municipality = static_cast<i32>(municipalityHandles[i]);
        SetPosition(places[i].pos, centre.latitude, centre.longitude);
        writer.AddStreet(centre);
    }

    for (const PoiCategory& c : PoiCategories())
        writer.AddPoiCategory(c.id, c.id);
    for (uint32_t k = 0; k < pois.size(); k++)
    {
        const OsmPoi& p = *pois[k].poi;
        SearchResultRecord r;
        r.poiId = static_cast<i32>(first.firstId + k);
        r.municipality = static_cast<i32>(municipalityHandles[pois[k].place]);
        r.category = p.category;
        r.name = Text(pois[k].name);
        // Street "Main" and number "5" give "Main 5"; a missing street gives just "5", without a
        // leading space.
        std::u16string address = p.details.street;
        if (!p.details.houseNumber.empty())
            address += (address.empty() ? u"" : u" ") + p.details.houseNumber;
        r.address = Text(address);
        r.phone = Text(p.details.phone);
        r.mail = Text(p.details.email);
        r.web = Text(p.details.website);
        r.brand = Text(p.details.brand);
        r.company = Text(p.details.operatorName);
        SetPosition(p.pos, r.latitude, r.longitude);
        writer.AddPoi(r);
    }

    stats.regions = static_cast<uint32_t>(regions.size());
    stats.municipalities = static_cast<uint32_t>(places.size());
    stats.pois = static_cast<uint32_t>(pois.size());
    stats.codePage = dbOptions.codePage;
    return writer.Write(path, error);
}
