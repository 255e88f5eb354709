// A drive along 7th Street of the kit's West Oakland extract, east and back
// west, at 10 m/s with one position a second, through the alert step with
// the kit's sample set of the extract's named places (alerts on, 50 m) and
// the same places in a silent set made here. python3 reads the street and the
// places' positions from the same OpenStreetMap file and works out, on its
// own, which place is announced at which position: the heading-stretched box
// for the first approach, twice the radius in the plain box before a place
// may be announced again. A second drive follows the route the route planner
// lays along the street, with a second loud set that shares the sample set's
// sound: the sound is posted once per 20 passes however many places of the
// two sets come near.
#include "poi/alert_sounds.h"
#include "poi/favourite_alerts.h"
#include "tests/poi/favorites_fixture.h"
#include "tests/support/default_maps.h"
#include "tests/support/guidance_drive.h"
#include "tests/support/python_runner.h"
#include "tools/samples/places_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{
// Prints the points of the street's eastbound ways, west end first
// ("point|lat|lon", degrees).
const char kReadStreet[] = R"(import bz2, sys
import xml.etree.ElementTree as ET
root = ET.parse(bz2.open(sys.stdin.readline().strip())).getroot()
nodes = {n.get('id'): (n.get('lat'), n.get('lon')) for n in root.iter('node')}
ways = []
for w in root.iter('way'):
    tags = {t.get('k'): t.get('v') for t in w.findall('tag')}
    refs = [nd.get('ref') for nd in w.findall('nd')]
    if tags.get('name') == '7th Street' and float(nodes[refs[-1]][1]) > float(nodes[refs[0]][1]):
        ways.append(refs)
starts = {w[0]: w for w in ways}
ends = {w[-1] for w in ways}
way = next(w for w in ways if w[0] not in ends)
points = list(way)
while points[-1] in starts:
    points += starts[points[-1]][1:]
for ref in points:
    print('point|%s|%s' % nodes[ref])
)";

// Reads the extract's path, the range, the set's places ("name|lat|lon"; the
// positions of places that are nodes come from the extract) up to a line
// "drive", then
// positions ("lat lon heading", 1/3,600,000 degree); prints "pass name" for
// every announcement.
const char kExpectedAnnouncements[] = R"(import bz2, math, sys
import xml.etree.ElementTree as ET
root = ET.parse(bz2.open(sys.stdin.readline().strip())).getroot()
r = int(sys.stdin.readline())
named = {}
for n in root.iter('node'):
    for t in n.findall('tag'):
        if t.get('k') == 'name':
            position = (round(float(n.get('lat')) * 3600000), round(float(n.get('lon')) * 3600000))
            named.setdefault(t.get('v'), []).append(position)
places = []
for line in sys.stdin:
    if line.strip() == 'drive':
        break
    name, lat, lon = line.rstrip('\n').split('|')
    # Places of one name in file order, as the set holds them; a place drawn
    # from a tagged area (no node of its name) keeps the set's position.
    index = sum(1 for p in places if p[0] == name)
    nodes = named.get(name, [])
    places.append((name,) + (nodes[index] if index < len(nodes) else (int(lat), int(lon))))

def box(lat, lon, heading, radius, stretched):
    k = int(32 / math.cos(math.radians(lat / 3600000.0)))
    full_lat, full_lon = radius * 32, radius * k
    reach = {'n': full_lat, 's': full_lat, 'e': full_lon, 'w': full_lon}
    if stretched:
        h = int(math.fmod(heading, 360))
        sectors = [(lambda h: h <= 23 or h >= 337, 'n'), (lambda h: 23 < h < 67, 'ne'),
                   (lambda h: 67 <= h <= 113, 'e'), (lambda h: 113 < h < 157, 'se'),
                   (lambda h: 157 <= h <= 203, 's'), (lambda h: 203 < h < 247, 'sw'),
                   (lambda h: 247 <= h <= 293, 'w'), (lambda h: 293 < h < 337, 'nw')]
        full = next(s for test, s in sectors if test(h))
        reach = {side: (reach[side] if side in full else int(reach[side] / 2)) for side in 'nsew'}
    return (lat - reach['s'], lat + reach['n'], lon - reach['w'], lon + reach['e'])

def inside(b, p):
    return b[0] <= p[1] <= b[1] and b[2] <= p[2] <= b[3]

announced = set()
for n, line in enumerate(sys.stdin):
    lat, lon, heading = (int(v) for v in line.split())
    near, far = box(lat, lon, heading, r, True), box(lat, lon, heading, 2 * r, False)
    announced = {p for p in announced if inside(far, p)}
    for p in places:
        if inside(near, p) and p not in announced:
            print(n, p[0])
            announced.add(p)
)";

constexpr double kUnitsPerDegree = 3600000.0;
constexpr double kMetresPerDegree = 111320.0;

struct Position
{
    i32 lat;
    i32 lon;
    i32 heading;
};

// Positions every `step` metres along a polyline, with its course in whole
// degrees (truncated), 0 north and 90 east.
std::vector<Position> Drive(const std::vector<std::pair<double, double>>& line, double step)
{
    std::vector<Position> out;
    double next = 0;   // distance of the next position from the start
    double walked = 0; // distance of the segment's start
    for (size_t i = 1; i < line.size(); i++)
    {
        const auto [lat0, lon0] = line[i - 1];
        const auto [lat1, lon1] = line[i];
        const double north = (lat1 - lat0) * kMetresPerDegree;
        const double east = (lon1 - lon0) * kMetresPerDegree * std::cos(lat0 * M_PI / 180);
        const double length = std::hypot(north, east);
        if (length <= 0)
            continue;
        double course = std::atan2(east, north) * 180 / M_PI;
        if (course < 0)
            course += 360;
        for (; next <= walked + length; next += step)
        {
            const double f = (next - walked) / length;
            out.push_back({static_cast<i32>(std::lround((lat0 + f * (lat1 - lat0)) * kUnitsPerDegree)),
                           static_cast<i32>(std::lround((lon0 + f * (lon1 - lon0)) * kUnitsPerDegree)),
                           static_cast<i32>(course)});
        }
        walked += length;
    }
    return out;
}

// The street's points (degrees), west end first; empty without python3 or
// the extract.
std::vector<std::pair<double, double>> SeventhStreet(const std::string& python)
{
    std::vector<std::pair<double, double>> street;
    for (const std::string& line : RunPythonText(python, kReadStreet, std::string(kDefaultOakland) + "\n"))
    {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '|');)
            fields.push_back(field);
        if (fields.size() == 3 && fields[0] == "point")
            street.emplace_back(std::stod(fields[1]), std::stod(fields[2]));
    }
    return street;
}

TEST(FavouriteDrive, SeventhStreetAnnouncesEachNearPlaceOnce)
{
    const std::string python = FindPython();
    if (python.empty() || access(kDefaultOakland, R_OK) != 0)
        GTEST_SKIP() << "python3 or the West Oakland extract is missing (scripts/bootstrap installs them)";
    const std::vector<std::pair<double, double>> street = SeventhStreet(python);
    ASSERT_GE(street.size(), 5u);

    // The kit's sample set, and a silent copy of its places made here.
    g_poiVoicesNames.Clear();
    FillAlertSoundNames();
    TempDir dir;
    const CStr folder = Utf8ToWide(CStrA(dir.Path("favorites").c_str()));
    CFavoritesStore store(folder);
    PlacesSetOptions sample;
    sample.osmPath = kDefaultOakland;
    sample.outPath = dir.Path("favorites/West Oakland places");
    sample.nameSuffix = u" (Oakland)";
    sample.county = "Alameda County";
    int count = 0;
    std::string error;
    ASSERT_TRUE(WritePlacesSet(sample, count, error)) << error;
    store.ScanFolder();
    CFavoritesDb* loud = store.GetDb(u"West Oakland places");
    CFavoritesDb* silent = store.GetDb(u"Quiet copies");
    ASSERT_TRUE(loud && silent);
    ASSERT_TRUE(loud->AlertsOn());
    ASSERT_EQ(loud->GetRange(), 50);
    silent->SetRange(50);
    std::vector<FavoriteListItem> items;
    loud->ListFavorites(u"", items, 1000, 0);
    ASSERT_EQ(static_cast<int>(items.size()), count);
    ASSERT_GE(count, 5);
    std::map<i32, std::string> names;
    std::map<i32, CGeoPoint> where;
    for (const FavoriteListItem& item : items)
    {
        FavoriteRecord record;
        ASSERT_TRUE(loud->ReadFavorite(item.id, record));
        ASSERT_TRUE(silent->AddFavorite(record));
        std::string name = Utf8(record.name);
        name = name.substr(0, name.size() - std::string(" (Oakland)").size());
        names[item.id] = name;
        where[item.id] = CGeoPoint(record.lat, record.lon);
    }

    // East along the street, then back west.
    std::vector<Position> positions = Drive(street, 10.0);
    std::vector<std::pair<double, double>> back(street.rbegin(), street.rend());
    const std::vector<Position> westward = Drive(back, 10.0);
    positions.insert(positions.end(), westward.begin(), westward.end());

    std::vector<std::string> posted;
    FavouriteAlertStep step(store, [&](const CStr& command) { posted.push_back(Utf8(command)); });
    std::vector<std::string> announced;
    for (size_t n = 0; n < positions.size(); n++)
    {
        const FavAlertList& list = step.GetAlerted();
        std::vector<std::pair<u32, i32>> before;
        for (const FavAlertEntry& entry : list.Entries())
            before.emplace_back(entry.setId, entry.id);
        step.Run(positions[n].lat, positions[n].lon, positions[n].heading, 0);
        for (const FavAlertEntry& entry : list.Entries())
            if (std::find(before.begin(), before.end(), std::make_pair(entry.setId, entry.id)) == before.end())
            {
                EXPECT_EQ(entry.setId, loud->GetId()) << "a silent set's place was announced";
                announced.push_back(std::to_string(n) + " " + names[entry.id]);
            }
    }

    std::ostringstream input;
    input << kDefaultOakland << "\n50\n";
    for (const auto& [id, name] : names)
        input << name << '|' << where[id].lat << '|' << where[id].lon << '\n';
    input << "drive\n";
    for (const Position& p : positions)
        input << p.lat << ' ' << p.lon << ' ' << p.heading << '\n';
    std::vector<std::string> expected = RunPythonText(python, kExpectedAnnouncements, input.str());
    // Several places of one pass may come in another order.
    std::sort(announced.begin(), announced.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(announced, expected);
    // The drive meets some places and passes others by.
    EXPECT_GE(expected.size(), 2u);
    EXPECT_LT(expected.size(), 2 * names.size());
    EXPECT_FALSE(posted.empty());
    g_poiVoicesNames.Clear();
}

TEST(FavouriteDrive, PlannedRouteThroughTwoLoudSetsSharingASound)
{
    const std::string python = FindPython();
    if (python.empty() || access(kDefaultOakland, R_OK) != 0)
        GTEST_SKIP() << "python3 or the West Oakland extract is missing (scripts/bootstrap installs them)";
    const guidance_drive::DriveKit& kit = guidance_drive::DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
    if (!kit.missing.empty())
        GTEST_SKIP() << kit.missing;
    ASSERT_TRUE(kit.ready) << kit.error;
    const std::vector<std::pair<double, double>> street = SeventhStreet(python);
    ASSERT_GE(street.size(), 5u);

    // The route the planner lays from the street's west end to its east end,
    // driven at 10 m/s, one position a second, then back along it.
    std::vector<Position> positions;
    {
        guidance_drive::GuidanceDrive drive(kit);
        const auto toGeo = [](const std::pair<double, double>& p) {
            return CGeoPoint(static_cast<i32>(std::lround(p.first * kUnitsPerDegree)),
                             static_cast<i32>(std::lround(p.second * kUnitsPerDegree)));
        };
        ASSERT_TRUE(drive.PlanRoute(toGeo(street.front()), toGeo(street.back())));
        const guidance_drive::RoutePath path = drive.CurrentPath();
        // At least the way from end to end.
        const double north = (street.back().first - street.front().first) * kMetresPerDegree;
        const double east =
            (street.back().second - street.front().second) * kMetresPerDegree * std::cos(street.front().first * M_PI / 180);
        ASSERT_GT(path.Length(), 0.9 * std::hypot(north, east));
        std::vector<std::pair<double, double>> line;
        for (size_t i = 0; i < path.lat.size(); ++i)
            line.emplace_back(path.lat[i], path.lon[i]);
        positions = Drive(line, 10.0);
        std::vector<std::pair<double, double>> back(line.rbegin(), line.rend());
        const std::vector<Position> westward = Drive(back, 10.0);
        positions.insert(positions.end(), westward.begin(), westward.end());
    }

    g_poiVoicesNames.Clear();
    FillAlertSoundNames();
    TempDir dir;
    CFavoritesStore store(Utf8ToWide(CStrA(dir.Path("favorites").c_str())));
    PlacesSetOptions sample;
    sample.osmPath = kDefaultOakland;
    sample.outPath = dir.Path("favorites/West Oakland places");
    sample.nameSuffix = u" (Oakland)";
    sample.county = "Alameda County";
    int count = 0;
    std::string error;
    ASSERT_TRUE(WritePlacesSet(sample, count, error)) << error;
    store.ScanFolder();
    CFavoritesDb* loud = store.GetDb(u"West Oakland places");
    CFavoritesDb* shared = store.GetDb(u"Shared sound");
    CFavoritesDb* silent = store.GetDb(u"Quiet copies");
    ASSERT_TRUE(loud && shared && silent);
    shared->SetAudible(true);
    shared->SetVoice(loud->GetVoice());
    for (CFavoritesDb* set : {shared, silent})
        set->SetRange(50);
    std::vector<FavoriteListItem> items;
    loud->ListFavorites(u"", items, 1000, 0);
    ASSERT_EQ(static_cast<int>(items.size()), count);
    std::map<i32, std::string> names;
    std::map<i32, CGeoPoint> where;
    // The copies get ids of their own: an announced entry is named by its
    // position.
    std::map<std::pair<i32, i32>, std::string> nameAt;
    for (const FavoriteListItem& item : items)
    {
        FavoriteRecord record;
        ASSERT_TRUE(loud->ReadFavorite(item.id, record));
        ASSERT_TRUE(shared->AddFavorite(record));
        ASSERT_TRUE(silent->AddFavorite(record));
        std::string name = Utf8(record.name);
        name = name.substr(0, name.size() - std::string(" (Oakland)").size());
        names[item.id] = name;
        where[item.id] = CGeoPoint(record.lat, record.lon);
        nameAt[{record.lat, record.lon}] = name;
    }

    std::vector<std::string> posted;
    FavouriteAlertStep step(store, [&](const CStr& command) { posted.push_back(Utf8(command)); });
    std::map<u32, std::vector<std::string>> announcedBySet;
    std::set<size_t> windows; // the 20-pass windows in which something was announced
    for (size_t n = 0; n < positions.size(); n++)
    {
        const FavAlertList& list = step.GetAlerted();
        std::vector<std::pair<u32, i32>> before;
        for (const FavAlertEntry& entry : list.Entries())
            before.emplace_back(entry.setId, entry.id);
        step.Run(positions[n].lat, positions[n].lon, positions[n].heading, 0);
        for (const FavAlertEntry& entry : list.Entries())
            if (std::find(before.begin(), before.end(), std::make_pair(entry.setId, entry.id)) == before.end())
            {
                announcedBySet[entry.setId].push_back(std::to_string(n) + " " + nameAt[{entry.lat, entry.lon}]);
                windows.insert(n / 20);
            }
    }

    std::ostringstream input;
    input << kDefaultOakland << "\n50\n";
    for (const auto& [id, name] : names)
        input << name << '|' << where[id].lat << '|' << where[id].lon << '\n';
    input << "drive\n";
    for (const Position& p : positions)
        input << p.lat << ' ' << p.lon << ' ' << p.heading << '\n';
    std::vector<std::string> expected = RunPythonText(python, kExpectedAnnouncements, input.str());
    std::sort(expected.begin(), expected.end());
    EXPECT_GE(expected.size(), 2u);
    for (CFavoritesDb* set : {loud, shared})
    {
        std::vector<std::string>& announced = announcedBySet[set->GetId()];
        std::sort(announced.begin(), announced.end());
        EXPECT_EQ(announced, expected) << Utf8(set->GetDisplayNameField());
    }
    EXPECT_TRUE(announcedBySet[silent->GetId()].empty());
    // One sound for both sets: once in each window of 20 passes that
    // announced anything.
    const std::string sound = "VoiceCommand " + Utf8(g_poiVoicesNames.GetAt(static_cast<u32>(loud->GetVoice())));
    EXPECT_EQ(posted, std::vector<std::string>(windows.size(), sound));
    g_poiVoicesNames.Clear();
}
}
