// The route planner, side by side with a peer in the same run.
//  - West Oakland (python-osmnx-doc's extract, the kit's default map): city
//    routes between link start nodes, planned by the planner and by
//    routino's library (libroutino-dev; its database made by planetsplitter
//    from the same .osm, waypoints at the same coordinates, its route call
//    alone timed). Goals: at most 1 ms a route, at least 10 x routino's speed.
//  - A grid town of about a million OpenStreetMap nodes, compiled by the map
//    compiler: a fresh plan across it, and a re-plan (plan mode 3) from a few
//    links along the route (goal: at most 50 ms); budgets 100/20 against the
//    300/60 a far destination widens them to.
//  - Whole route calculations (CRoutingState::RunRouteSearch): the same West
//    Oakland pairs as new destinations, beside routino (goals as above), and
//    an off-route re-plan on the million-node town (goal: at most 50 ms).
//  - The same beside routino on the Berlin district (sumo2osm's file, the
//    kit's map) compiled in one cell and in cells of 100 junctions (16
//    cells), and on the big town (routino's database from the town's file):
//    fresh plans (BM_MapPlanner), whole calculations (BM_MapRouteSearch),
//    routino's routes (BM_MapRoutino), each with callgrind's instructions per
//    route (BM_MapInstructions), and both engines' route lengths (km over the
//    same pairs). Goals: at least 5 x routino's speed on each map, a fresh
//    plan across the town at most 100 ms. Compiled maps and routino's
//    databases are kept in VQ_BENCH_KEEP (a folder of the run's own when not
//    given), so the callgrind children load them.
// Counters: states expanded, graph-cell cache hits and misses, cell loads and
// the peak state map per plan, link records read per calculation; the
// callgrind instruction counts of a planner route and of a calculation
// beside the times (the machine is shared). routino's count is mostly
// the clearing of the tables it allocates for every route, which valgrind's
// allocator clears byte by byte where the system hands over zeroed pages:
// its time is the measure to compare with.
#include "bench/callgrind_count.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "navcon/nav_controller.h"
#include "navcon/traffic_jams.h"
#include "routing/route_planner.h"
#include "routing/routing_state.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"
#include "tools/gridtown/grid_town.h"
#include "tools/mapc/map_compiler.h"

#include <benchmark/benchmark.h>
#if VQ_HAVE_ROUTINO
#include <routino.h>
#endif
#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr char kOakland[] = "/usr/share/doc/python-osmnx-doc/examples/tests/input_data/West-Oakland.osm.bz2";
constexpr char kRoutinoTagging[] = "/usr/share/routino/tagging.xml";
constexpr char kRoutinoProfiles[] = "/usr/share/routino/profiles.xml";
constexpr char kRoutinoTranslations[] = "/usr/share/routino/translations.xml";
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";
constexpr const char* kCallgrindRoutinoFlag = "--callgrind-routino";
constexpr const char* kCallgrindRouteSearchFlag = "--callgrind-route-search";
constexpr const char* kCallgrindKeptRouteSearchFlag = "--callgrind-route-search-kept";
// Prints a digest of every West Oakland plan's outcome, to compare builds,
// then one of the Berlin district (1 and 16 cells) and the big town each.
constexpr const char* kPlanDigestFlag = "--plan-digest";
// Prints a digest of every West Oakland calculation's legs and outcome,
// then one per multi-cell map as above.
constexpr const char* kRouteSearchDigestFlag = "--route-search-digest";
// Either digest with --costs after it holds only what a change among
// routes of equal cost leaves alone: each plan's status, total cost and
// partial result; each calculation's outcome and its leg plans' costs.
constexpr const char* kCostsOnlyFlag = "--costs";
bool g_costsOnly = false;
constexpr int kCallgrindRounds = 3;

// A compiled map loaded as a network set, with the start nodes of its links.
struct LoadedMap
{
    bool Compile(const std::string& input, const char16_t* country, const char16_t* region, u32 cellNodes = 0)
    {
        osm = input;
        MapCompileOptions options;
        options.country = country;
        options.regions = {region};
        if (cellNodes)
            options.network.maxCellNodes = cellNodes;
        std::string error;
        if (!CompileMap(input, MapsFolder(), options, report, error))
        {
            std::fprintf(stderr, "mapc: %s\n", error.c_str());
            return false;
        }
        std::vector<u32> links;
        for (const auto& [way, ids] : report.wayLinks)
            links.insert(links.end(), ids.begin(), ids.end());
        // The link ids beside the maps, for a later run that reuses them.
        if (std::FILE* f = keep.empty() ? nullptr : std::fopen((keep + "/links.txt").c_str(), "w"))
        {
            for (u32 id : links)
                std::fprintf(f, "%u\n", id);
            std::fclose(f);
        }
        return Load(links);
    }

    // Maps compiled by an earlier run into the kept folder.
    bool LoadKept()
    {
        std::vector<u32> links;
        std::FILE* f = keep.empty() ? nullptr : std::fopen((keep + "/links.txt").c_str(), "r");
        if (!f)
            return false;
        unsigned id = 0;
        while (std::fscanf(f, "%u", &id) == 1)
            links.push_back(id);
        std::fclose(f);
        return Load(links);
    }

    std::string MapsFolder() const { return keep.empty() ? dir.Path("maps") : keep + "/maps"; }

    bool Load(const std::vector<u32>& links)
    {
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(MapsFolder().c_str())));
        set = std::make_unique<CNetworkDbSet>(countries);
        if (set->Load() != 0)
            return false;
        std::set<u32> starts;
        // Per node, the links entered there (forward from the start node,
        // backward from the end node where the link allows it).
        std::map<u32, std::vector<u32>> ways;
        std::map<u32, std::vector<std::pair<u32, u32>>> forward; // links entered at their start, in file order
        {
            for (u32 id : links)
            {
                u32 cellId = 0;
                u16 index = 0;
                if (set->FindLinkCell(id, cellId, index) != 0)
                    continue;
                std::unique_ptr<CNetworkCell> cell = set->LoadBaseCell(cellId);
                const u8* link = cell ? cell->GetLinkRecord(index) : nullptr;
                u32 node = 0, end = 0;
                if (!link || set->GetGlobalNodeId(cellId, LinkStartNode(link), node) != 0 ||
                    set->GetGlobalNodeId(cellId, LinkEndNode(link), end) != 0)
                    continue;
                if (LinkFlags(link) & kLinkEnterAtEnd)
                    ways[end].push_back(id);
                if (LinkFlags(link) & kLinkEnterAtStart)
                {
                    ways[node].push_back(id);
                    starts.insert(node);
                    const u8* record = cell->GetNodeRecord(LinkStartNode(link));
                    positions[node] = {NodeX(record), NodeY(record)};
                    forward[node].emplace_back(id, end);
                }
            }
        }
        // A route starts on the last such link of its start node whose end
        // node some link leaves (a dead-end street's own link back counts),
        // so no request begins in a one-way trap of the source data.
        for (const auto& [node, out] : forward)
        {
            const auto goesOn = std::find_if(out.rbegin(), out.rend(),
                                             [&](const std::pair<u32, u32>& link) { return ways.count(link.second); });
            leaving[node] = goesOn != out.rend() ? *goesOn : out.back();
        }
        nodes.assign(starts.begin(), starts.end());
        return !nodes.empty();
    }

    // Pairs of nodes spread over the map, the same in every run.
    std::vector<std::pair<u32, u32>> Pairs(size_t n) const
    {
        std::vector<std::pair<u32, u32>> pairs;
        for (size_t i = 0; pairs.size() < n && i < 10 * n; i++)
        {
            const u32 a = nodes[(i * 7919u + 3) % nodes.size()], b = nodes[(i * 104729u + 17) % nodes.size()];
            if (a != b)
                pairs.emplace_back(a, b);
        }
        return pairs;
    }

    BenchTempDir dir;
    std::string keep; // a folder that keeps the compiled maps between runs, or empty
    std::string osm;  // the OpenStreetMap file the maps were compiled from
    MapCompileReport report;
    CCountryList countries;
    std::unique_ptr<CNetworkDbSet> set;
    std::vector<u32> nodes;
    std::map<u32, std::pair<i32, i32>> positions; // x, y in map units
    std::map<u32, std::pair<u32, u32>> leaving;    // a link leaving the node, and its end node
    // South-west and north-east corner nodes (FarPair), found at the first ask.
    std::optional<std::pair<u32, u32>> corners;

    // The ends of a route as the rebuilder describes them: from a link
    // leaving node a, to a link leaving node b, entered at b.
    RouteRequestInfo Request(u32 a, u32 b) const
    {
        RouteRequestInfo info;
        info.startLink = leaving.at(a).first;
        info.startNode = leaving.at(a).second;
        info.destinationLink = leaving.at(b).first;
        info.destinationNode = b;
        return info;
    }
};

// West Oakland as the kit compiles it (cellNodes 0), or in smaller cells.
LoadedMap* Oakland(u32 cellNodes = 0)
{
    static std::map<u32, LoadedMap*> maps;
    auto [it, added] = maps.emplace(cellNodes, nullptr);
    if (added)
    {
        auto* m = new LoadedMap;
        if (m->Compile(kOakland, u"usa", u"uca", cellNodes))
            it->second = m;
        else
            delete m;
    }
    return it->second;
}

LoadedMap* BigTown();

// The maps beside routino besides West Oakland: the kit's Berlin district in
// one cell and in cells of 100 junctions (16 cells), and the big town.
enum BenchMapKey : int
{
    kBerlinOneCell = 0,
    kBerlinCells = 1,
    kTown = 2,
    kBenchMapCount = 3,
};
constexpr const char* kBenchMapNames[kBenchMapCount] = {"berlin-1-cell", "berlin-16-cells", "town-1m"};

// A folder that keeps compiled maps and routino's databases for the rest of
// the run, the callgrind children included (VQ_BENCH_KEEP, made here when
// not given).
std::string KeepFolder()
{
    static BenchTempDir own;
    if (const char* keep = std::getenv("VQ_BENCH_KEEP"))
        return keep;
    setenv("VQ_BENCH_KEEP", own.Root().c_str(), 1);
    return own.Root();
}

// The Berlin district (sumo2osm's OpenStreetMap file) in cells of at most
// cellNodes junctions (0: the kit's, one cell).
LoadedMap* Berlin(u32 cellNodes)
{
    static std::map<u32, LoadedMap*> maps;
    auto [it, added] = maps.emplace(cellNodes, nullptr);
    if (!added)
        return it->second;
    auto* m = new LoadedMap;
    m->keep = KeepFolder() + "/berlin-" + std::to_string(cellNodes);
    std::filesystem::create_directories(m->keep);
    const std::string osm = KeepFolder() + "/berlin.osm";
    std::string error;
    m->osm = osm;
    if (std::filesystem::exists(m->keep + "/links.txt") ? m->LoadKept()
        : (std::filesystem::exists(osm) || WriteDefaultBerlinOsm(VQ_SOURCE_DIR, osm, error)) &&
              m->Compile(osm, u"deu", u"d11", cellNodes))
        it->second = m;
    else
    {
        std::fprintf(stderr, "Berlin: %s\n", error.c_str());
        delete m;
    }
    return it->second;
}

LoadedMap* BenchMap(int key)
{
    switch (key)
    {
    case kBerlinOneCell: return Berlin(0);
    case kBerlinCells: return Berlin(100);
    default: return BigTown();
    }
}

// A parameter file path in an existing folder without the file, as in a
// program folder without "hl.cfg" (one not changed for a while: a folder
// changed in the last seconds is looked through again at every plan).
CStr NoParameterFile()
{
    static BenchTempDir dir;
    static const bool settled = [] {
        std::error_code ec;
        std::filesystem::last_write_time(
            dir.Root(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
        return !ec;
    }();
    (void)settled;
    return Utf8ToWide(CStrA(dir.Path("hl.cfg").c_str()));
}

double Degrees(i32 units)
{
    return static_cast<double>(units) / 3600000.0;
}

#if VQ_HAVE_ROUTINO
// routino's profiles and translations, parsed once for every database.
bool RoutinoProfilesParsed()
{
    static const bool parsed =
        Routino_ParseXMLProfiles(kRoutinoProfiles) == 0 && Routino_ParseXMLTranslations(kRoutinoTranslations) == 0;
    return parsed;
}

// routino's database of an extract: planetsplitter run on the .osm (a .bz2
// source unpacked first) into folder, or into a folder of its own when
// folder is empty; a folder that already holds the database is used as it is.
struct Routino
{
    explicit Routino(const std::string& source = kOakland, const std::string& folder = "", const char* prefix = "wo")
    {
        const std::string root = folder.empty() ? dir.Root() : folder;
        if (!std::filesystem::exists(root + "/" + prefix + "-nodes.mem"))
        {
            std::string osm = source;
            std::string command;
            if (source.size() > 4 && source.compare(source.size() - 4, 4, ".bz2") == 0)
            {
                osm = root + "/" + prefix + ".osm";
                command = "bzcat " + source + " > " + osm + " && ";
            }
            command += "planetsplitter --dir=" + root + " --prefix=" + prefix + " --tagging=" + kRoutinoTagging + " " +
                       osm + " > /dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                return;
        }
        db = Routino_LoadDatabase(root.c_str(), prefix);
        if (!db || !RoutinoProfilesParsed())
            return;
        profile = Routino_GetProfile("motorcar");
        translation = Routino_GetTranslation("en");
        if (!profile || !translation || Routino_ValidateProfile(db, profile) != 0)
            profile = nullptr;
    }

    BenchTempDir dir;
    Routino_Database* db = nullptr;
    Routino_Profile* profile = nullptr;
    Routino_Translation* translation = nullptr;
};

// One database for every benchmark of the run (planetsplitter runs once).
Routino& SharedRoutino()
{
    static Routino routino;
    return routino;
}

// routino's database of a bench map, made once (kept beside the map).
Routino& MapRoutino(int key)
{
    static std::map<int, std::unique_ptr<Routino>> databases;
    std::unique_ptr<Routino>& db = databases[key];
    if (!db)
    {
        LoadedMap* map = BenchMap(key);
        const std::string folder = map ? map->keep : std::string();
        const std::string prefix = "r" + std::to_string(key);
        db = std::make_unique<Routino>(map ? map->osm : std::string("/nonexistent.osm"), folder, prefix.c_str());
    }
    return *db;
}

// routino's waypoints at the planner's node positions.
std::pair<Routino_Waypoint*, Routino_Waypoint*> RoutinoWaypoints(Routino& routino, const LoadedMap& map, u32 a, u32 b)
{
    const auto pa = map.positions.at(a), pb = map.positions.at(b);
    return {Routino_FindWaypoint(routino.db, routino.profile, Degrees(pa.second), Degrees(pa.first)),
            Routino_FindWaypoint(routino.db, routino.profile, Degrees(pb.second), Degrees(pb.first))};
}

using RoutinoPair = std::pair<Routino_Waypoint*, Routino_Waypoint*>;

Routino_Output* RoutinoRoute(Routino& routino, Routino_Waypoint* wa, Routino_Waypoint* wb)
{
    Routino_Waypoint* w[2] = {wa, wb};
    return Routino_CalculateRoute(routino.db, routino.profile, routino.translation, w, 2,
                                  ROUTINO_ROUTE_QUICKEST | ROUTINO_ROUTE_LIST_TEXT_ALL, nullptr);
}

// One route between the pair's waypoints, its output freed; whether routino
// found one.
bool RoutinoRoutes(Routino& routino, const RoutinoPair& pair)
{
    Routino_Output* route = RoutinoRoute(routino, pair.first, pair.second);
    if (route)
        Routino_DeleteRoute(route);
    return route != nullptr;
}
#endif

void ReportCounters(benchmark::State& state, const RoutePlanner& planner, u64 plans)
{
    const PlannerCounters& c = planner.GetCounters();
    const double n = static_cast<double>(plans ? plans : 1);
    state.counters["expanded"] = static_cast<double>(c.statesExpanded) / n;
    state.counters["cache_hits"] = planner.GetGraphCellCache().GetHits() / n;
    state.counters["cache_misses"] = planner.GetGraphCellCache().GetMisses() / n;
    state.counters["cell_loads"] = static_cast<double>(c.cellLoads) / n;
    state.counters["peak_states"] = static_cast<double>(c.peakStates);
}

// The West Oakland city routes both sides time: 100 pairs of link start nodes
// spread over the map, less the pairs routino finds no route for (about a
// fifth; its calls that fail take about two thirds of the time of its routes,
// so timing them would flatter its average), so that both sides time the
// same routes. The kept indexes travel to the callgrind child in
// kOaklandPairsVariable, which then need not ask routino again.
constexpr char kOaklandPairsVariable[] = "VQ_BENCH_OAKLAND_PAIRS";

// The pairs of `all` to time: those the indexes in the environment variable
// name when it is set (the callgrind child), else those routino routes,
// whose indexes then go into the variable.
std::vector<std::pair<u32, u32>> RoutedPairs(const std::vector<std::pair<u32, u32>>& all, const char* variable,
                                             [[maybe_unused]] int routinoKey, [[maybe_unused]] const LoadedMap& map)
{
    std::vector<bool> keep(all.size(), true);
    if (const char* list = std::getenv(variable))
    {
        keep.assign(all.size(), false);
        for (const char* p = list; *p;)
        {
            char* end = nullptr;
            const unsigned long index = std::strtoul(p, &end, 10);
            if (end == p)
                break;
            if (index < keep.size())
                keep[index] = true;
            p = end;
        }
    }
    else
    {
#if VQ_HAVE_ROUTINO
        Routino& routino = routinoKey < 0 ? SharedRoutino() : MapRoutino(routinoKey);
        for (size_t i = 0; routino.profile && i < all.size(); i++)
        {
            const auto [wa, wb] = RoutinoWaypoints(routino, map, all[i].first, all[i].second);
            Routino_Output* route = wa && wb ? RoutinoRoute(routino, wa, wb) : nullptr;
            keep[i] = route != nullptr;
            if (route)
                Routino_DeleteRoute(route);
        }
#endif
        std::string indexes;
        for (size_t i = 0; i < keep.size(); i++)
            if (keep[i])
                indexes += std::to_string(i) + ' ';
        setenv(variable, indexes.c_str(), 1);
    }
    std::vector<std::pair<u32, u32>> pairs;
    for (size_t i = 0; i < all.size(); i++)
        if (keep[i])
            pairs.push_back(all[i]);
    return pairs;
}

const std::vector<std::pair<u32, u32>>& OaklandPairs(const LoadedMap& map)
{
    static const std::vector<std::pair<u32, u32>> kept = RoutedPairs(map.Pairs(100), kOaklandPairsVariable, -1, map);
    return kept;
}

#if VQ_HAVE_ROUTINO
// The waypoints of every West Oakland pair, found before timing.
std::vector<RoutinoPair> OaklandRoutinoPairs(Routino& routino, const LoadedMap& map)
{
    std::vector<RoutinoPair> pairs;
    for (const auto& [a, b] : OaklandPairs(map))
        pairs.push_back(RoutinoWaypoints(routino, map, a, b));
    return pairs;
}
#endif

// The West Oakland routes a callgrind pass plans (the parent asks first, which
// also hands the pairs to the child).
double OaklandRoutesCounted()
{
    return static_cast<double>(OaklandPairs(*Oakland()).size() * kCallgrindRounds);
}

// ---- West Oakland: the planner and routino on the same pairs --------------

void BM_OaklandPlanner(benchmark::State& state)
{
    LoadedMap* map = Oakland(static_cast<u32>(state.range(0)));
    if (!map)
    {
        state.SkipWithError("West Oakland did not compile (python-osmnx-doc missing?)");
        return;
    }
    std::vector<RouteRequestInfo> requests;
    for (const auto& [a, b] : OaklandPairs(*Oakland()))
        requests.push_back(map->Request(a, b));
    RoutingContext context;
    context.parameterFile = NoParameterFile();
    RoutePlanner planner(context, map->set.get(), /*routingMode=*/0);
    size_t i = 0, failed = 0;
    u64 plans = 0;
    for (auto _ : state)
    {
        const RouteRequestInfo& info = requests[i++ % requests.size()];
        planner.SetPlanMode(1);
        failed += planner.Plan(info.startNode, info.destinationNode, &info) != kPlanDone;
        plans++;
    }
    ReportCounters(state, planner, plans);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["routes_per_s"] = benchmark::Counter(static_cast<double>(plans), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OaklandPlanner)->Arg(0)->Unit(benchmark::kMicrosecond);

#if VQ_HAVE_ROUTINO
void BM_OaklandRoutino(benchmark::State& state)
{
    LoadedMap* map = Oakland();
    Routino& routino = SharedRoutino();
    if (!map || !routino.profile)
    {
        state.SkipWithError("routino's database or profiles are missing (libroutino-dev, routino)");
        return;
    }
    // Waypoints at the planner's node positions.
    const std::vector<RoutinoPair> pairs = OaklandRoutinoPairs(routino, *map);
    size_t i = 0, failed = 0;
    for (auto _ : state)
        failed += !RoutinoRoutes(routino, pairs[i++ % pairs.size()]);
    state.counters["pairs"] = static_cast<double>(pairs.size());
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["routes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Instructions of one routino route call on the same pairs.
int RunRoutinoCallgrindPass()
{
    LoadedMap* map = Oakland();
    Routino& routino = SharedRoutino();
    if (!map || !routino.profile)
        return 1;
    const std::vector<RoutinoPair> pairs = OaklandRoutinoPairs(routino, *map);
    CALLGRIND_TOGGLE_COLLECT;
    for (int round = 0; round < kCallgrindRounds; round++)
        for (const RoutinoPair& pair : pairs)
            RoutinoRoutes(routino, pair);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

void BM_OaklandRoutinoInstructions(benchmark::State& state)
{
    if (!Oakland())
        return;
    const uint64_t instructions = MeasureInstructions(state, kCallgrindRoutinoFlag);
    if (instructions == 0)
        return;
    state.counters["instructions_per_route"] = static_cast<double>(instructions) / OaklandRoutesCounted();
}
BENCHMARK(BM_OaklandRoutinoInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);
#else
int RunRoutinoCallgrindPass()
{
    return 1;
}

void BM_OaklandRoutino(benchmark::State& state)
{
    state.SkipWithError("built without routino's library (libroutino-dev)");
}
#endif
BENCHMARK(BM_OaklandRoutino)->Unit(benchmark::kMicrosecond);

// A planner of its own context on West Oakland, and a request per pair.
struct OaklandPlanRig
{
    explicit OaklandPlanRig(LoadedMap& map) : planner(context, map.set.get(), 0)
    {
        context.parameterFile = NoParameterFile();
        for (const auto& [a, b] : OaklandPairs(map))
            requests.push_back(map.Request(a, b));
    }
    RoutingContext context;
    RoutePlanner planner;
    std::vector<RouteRequestInfo> requests;
};

// Instructions of one planner route on West Oakland, counted by callgrind.
int RunCallgrindPass()
{
    LoadedMap* map = Oakland();
    if (!map)
        return 1;
    OaklandPlanRig rig(*map);
    RoutePlanner& planner = rig.planner;
    const std::vector<RouteRequestInfo>& requests = rig.requests;
    planner.Plan(requests[0].startNode, requests[0].destinationNode, &requests[0]); // warm
    CALLGRIND_TOGGLE_COLLECT;
    for (int round = 0; round < kCallgrindRounds; round++)
        for (const RouteRequestInfo& info : requests)
        {
            planner.SetPlanMode(1);
            planner.Plan(info.startNode, info.destinationNode, &info);
        }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

// FNV-1a over 64-bit values, byte by byte.
struct Digest
{
    u64 value = 1469598103934665603ull;
    void operator()(u64 v)
    {
        for (int i = 0; i < 8; i++, v >>= 8)
            value = (value ^ (v & 0xFF)) * 1099511628211ull;
    }
};

// The pairs planned afresh, again in the other order, then each re-planned
// beside its result (plan mode 2): status, links, costs, partial result and
// states expanded of each plan go into one FNV-1a digest, printed with the
// number of plans. Two builds that plan alike print the same line.
void PlanDigest(const char* label, LoadedMap& map, const std::vector<RouteRequestInfo>& requests)
{
    RoutingContext context;
    context.parameterFile = NoParameterFile();
    RoutePlanner planner(context, map.set.get(), 0);
    Digest mix;
    u32 plans = 0;
    const auto plan = [&](const RouteRequestInfo& info, u32 mode) {
        planner.SetPlanMode(mode);
        const u64 expanded = planner.GetCounters().statesExpanded;
        mix(static_cast<u32>(planner.Plan(info.startNode, info.destinationNode, &info)));
        const PlannerRoute& route = planner.GetResultRoute();
        if (g_costsOnly)
        {
            mix(route.totalCost);
            mix(route.partialLink | static_cast<u64>(route.partialDirection) << 32);
            mix(route.partialCost);
            plans++;
            return;
        }
        mix(route.links.size());
        for (const PlannerRouteLink& link : route.links)
            mix(link.linkId | static_cast<u64>(link.direction) << 32 | static_cast<u64>(link.joinFlag) << 48);
        mix(route.totalCost);
        mix(route.partialLink | static_cast<u64>(route.partialDirection) << 32);
        mix(route.partialCost);
        mix(planner.GetCounters().statesExpanded - expanded);
        plans++;
    };
    for (const RouteRequestInfo& info : requests)
        plan(info, 1);
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        plan(*it, 1);
    for (const RouteRequestInfo& info : requests)
    {
        plan(info, 1);
        plan(info, 2);
    }
    std::printf("%splans %u digest %016llx\n", label, plans, static_cast<unsigned long long>(mix.value));
}

// Node pairs of a map for the digests: spread over it, the same in every
// run, routino not asked (60 on Berlin, 10 on the big town).
std::vector<std::pair<u32, u32>> DigestPairs(int key, const LoadedMap& map)
{
    return map.Pairs(key == kTown ? 10 : 60);
}

// West Oakland's line as it always was, then a line per multi-cell map.
int RunPlanDigest()
{
    LoadedMap* map = Oakland();
    if (!map)
        return 1;
    OaklandPlanRig rig(*map);
    PlanDigest("", *map, rig.requests);
    for (int key = 0; key < kBenchMapCount; key++)
    {
        LoadedMap* m = BenchMap(key);
        if (!m)
            return 1;
        std::vector<RouteRequestInfo> requests;
        for (const auto& [a, b] : DigestPairs(key, *m))
            requests.push_back(m->Request(a, b));
        PlanDigest((std::string(kBenchMapNames[key]) + " ").c_str(), *m, requests);
    }
    return 0;
}

void BM_OaklandPlannerInstructions(benchmark::State& state)
{
    if (!Oakland())
        return;
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions == 0)
        return;
    state.counters["instructions_per_route"] =
        static_cast<double>(instructions) / OaklandRoutesCounted();
}
BENCHMARK(BM_OaklandPlannerInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a region of about a million OpenStreetMap nodes ----------------------

LoadedMap* BigTown()
{
    static LoadedMap* map = [] {
        auto* m = new LoadedMap;
        // VQ_BENCH_KEEP=folder keeps the compiled town there for later runs.
        {
            m->keep = KeepFolder() + "/bigtown";
            std::filesystem::create_directories(m->keep);
            if (std::filesystem::exists(m->keep + "/links.txt"))
            {
                m->osm = m->keep + "/town.osm";
                if (m->LoadKept())
                    return m;
                delete m;
                return static_cast<LoadedMap*>(nullptr);
            }
        }
        GridTownSpec spec;
        spec.columns = 450;
        spec.rows = 450;
        spec.shapePoints = 2;
        spec.parks = spec.pois = spec.river = false;
        GridTown town;
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        // The town's OpenStreetMap file stays beside the kept maps: routino's
        // database is made from it.
        const std::string osm = m->keep.empty() ? m->dir.Path("town.osm") : m->keep + "/town.osm";
        if (!WriteGridTown(spec, osm, town, error) || !m->Compile(osm, u"deu", u"d52"))
        {
            std::fprintf(stderr, "big town: %s\n", error.c_str());
            delete m;
            return static_cast<LoadedMap*>(nullptr);
        }
        const PlannerGraphStats& g = m->report.plannerGraph;
        std::fprintf(stderr,
                     "big town: %llu OSM nodes, %u junctions, %u cells (%u portals, %u table links, %u arcs), "
                     "compiled in %.0f s\n",
                     static_cast<unsigned long long>(town.nodes), m->report.networkNodes, m->report.networkCells,
                     g.portals, g.tableLinks, g.arcs,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return m;
    }();
    return map;
}

// Far corners of the town: south-west to north-east and back. Found once per
// map (a walk of every node), so the timed plans across the town time the
// plans alone.
std::pair<u32, u32> FarPair(LoadedMap& map, int which)
{
    if (!map.corners)
    {
        u32 sw = map.nodes.front(), ne = map.nodes.front();
        i64 swSum = INT64_MAX, neSum = INT64_MIN;
        for (const auto& [node, p] : map.positions)
        {
            const i64 sum = static_cast<i64>(p.first) + p.second;
            if (sum < swSum)
            {
                sw = node;
                swSum = sum;
            }
            if (sum > neSum)
            {
                ne = node;
                neSum = sum;
            }
        }
        map.corners = std::make_pair(sw, ne);
    }
    const auto [sw, ne] = *map.corners;
    return which == 0 ? std::make_pair(sw, ne) : std::make_pair(ne, sw);
}

// A planner for plans across the town; parameters 1: "hl.cfg" with a far
// distance that never widens the budgets (100/20), 0: the default (widened to
// 300/60); multiplier: the estimate's multiplier of the mode (1 as the
// parameter block starts; 2 brings metres near this town's travel times).
struct FreshPlanRig
{
    FreshPlanRig(LoadedMap& map, int parameters, u32 multiplier)
    {
        context.parameterFile = NoParameterFile();
        if (parameters == 1)
        {
            std::FILE* f = std::fopen(dir.Path("hl.cfg").c_str(), "w");
            std::fputs("400000000\n10000\n1\n1\n1\n", f);
            std::fclose(f);
            context.parameterFile = Utf8ToWide(CStrA(dir.Path("hl.cfg").c_str()));
        }
        context.params.modeMultipliers[0] = multiplier;
        planner = std::make_unique<RoutePlanner>(context, map.set.get(), 0);
    }

    // One fresh plan between the far corners, alternating direction.
    bool Plan(LoadedMap& map)
    {
        const auto [a, b] = FarPair(map, static_cast<int>(plans % 2));
        plans++;
        planner->SetPlanMode(1);
        return planner->Plan(a, b, nullptr) == kPlanDone;
    }

    BenchTempDir dir;
    RoutingContext context;
    std::unique_ptr<RoutePlanner> planner;
    u64 plans = 0;
};

// Plans across the town: range(0) the parameters, range(1) the multiplier
// (see FreshPlanRig).
void BM_RegionFreshPlan(benchmark::State& state)
{
    LoadedMap* map = BigTown();
    if (!map)
    {
        state.SkipWithError("the big town did not compile");
        return;
    }
    FreshPlanRig rig(*map, static_cast<int>(state.range(0)), static_cast<u32>(state.range(1)));
    u64 failed = 0;
    for (auto _ : state)
        failed += rig.Plan(*map) ? 0 : 1;
    RoutePlanner& planner = *rig.planner;
    ReportCounters(state, planner, rig.plans);
    state.counters["first_budget"] = rig.context.params.firstModeBudget;
    state.counters["later_budget"] = rig.context.params.laterModeBudget;
    state.counters["links"] = static_cast<double>(planner.GetResultRoute().links.size());
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_RegionFreshPlan)->Args({0, 1})->Args({1, 1})->Args({0, 2})->Unit(benchmark::kMillisecond);

// The route across the town that the re-plans keep, planned once with the
// estimate's mode multiplier at 2 (the route, not its plan, matters here).
const PlannerRoute* BaseRoute(LoadedMap& map)
{
    static const PlannerRoute* route = [&map]() -> const PlannerRoute* {
        RoutingContext context;
        context.parameterFile = NoParameterFile();
        context.params.modeMultipliers[0] = 2;
        RoutePlanner planner(context, map.set.get(), 0);
        const auto [a, b] = FarPair(map, 0);
        if (planner.Plan(a, b, nullptr) != kPlanDone || planner.GetResultRoute().links.size() < 10)
            return nullptr;
        return new PlannerRoute(planner.GetResultRoute());
    }();
    return route;
}

// The node where link k of a route starts, as the network reports it; with
// beside set, a neighbour of that node off the route instead.
u32 RouteNode(LoadedMap& map, const PlannerRoute& route, size_t k, bool beside)
{
    u32 cellId = 0, from = 0;
    u16 index = 0;
    const PlannerRouteLink& link = route.links[k];
    map.set->FindLinkCell(link.linkId, cellId, index);
    std::unique_ptr<CNetworkCell> cell = map.set->LoadBaseCell(cellId);
    const u8* record = cell->GetLinkRecord(index);
    const u16 node = link.direction ? LinkEndNode(record) : LinkStartNode(record);
    u16 target = node;
    if (beside)
    {
        std::set<u32> onRoute;
        for (const PlannerRouteLink& l : route.links)
            onRoute.insert(l.linkId);
        for (u16 l = 0; l < cell->GetLinkCount() && target == node; l++)
        {
            const u8* other = cell->GetLinkRecord(l);
            u32 id = 0;
            map.set->GetGlobalNodeId(cellId, l, id);
            if (onRoute.count(id) == 0 && LinkStartNode(other) == node && LinkEndNode(other) < cell->GetNodeCount())
                target = LinkEndNode(other);
        }
    }
    map.set->GetGlobalNodeId(cellId, target, from);
    const i64 joined = map.set->FindLinkedNode(from);
    return joined >= 0 ? static_cast<u32>(joined) : from;
}

// Re-plans from the start of the eighth link of a route across the town, or
// from a node beside it, keeping the route (goal: at most 50 ms). range(0)
// the estimate's mode multiplier as above; range(1) the plan mode: 2 after
// leaving the route (best-first without an estimate), 3 after the route was
// advanced (with the estimate); range(2) 1: start beside the route.
void BM_RegionReplan(benchmark::State& state)
{
    LoadedMap* map = BigTown();
    if (!map)
    {
        state.SkipWithError("the big town did not compile");
        return;
    }
    const PlannerRoute* route = BaseRoute(*map);
    if (!route)
    {
        state.SkipWithError("no route across the big town");
        return;
    }
    RoutingContext context;
    context.parameterFile = NoParameterFile();
    context.params.modeMultipliers[0] = static_cast<u32>(state.range(0));
    RoutePlanner planner(context, map->set.get(), 0);
    const u32 from = RouteNode(*map, *route, 7, state.range(2) != 0);
    const u32 to = FarPair(*map, 0).second;
    const PlannerCounters before = planner.GetCounters();
    u64 plans = 0, failed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        planner.GetResultRoute() = *route;
        planner.SetPlanMode(static_cast<u32>(state.range(1)));
        state.ResumeTiming();
        failed += planner.Plan(from, to, nullptr) != kPlanDone;
        plans++;
    }
    const double n = static_cast<double>(plans ? plans : 1);
    state.counters["expanded"] = static_cast<double>(planner.GetCounters().statesExpanded - before.statesExpanded) / n;
    state.counters["cell_loads"] = static_cast<double>(planner.GetCounters().cellLoads - before.cellLoads) / n;
    state.counters["peak_states"] = static_cast<double>(planner.GetCounters().peakStates);
    // A re-plan that took over the old route lays its own links with join flag 0.
    state.counters["taken_over"] =
        !planner.GetResultRoute().links.empty() && planner.GetResultRoute().links.front().joinFlag == 0;
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_RegionReplan)
    ->ArgNames({"multiplier", "mode", "beside"})
    ->Args({1, 2, 0})
    ->Args({1, 2, 1})
    ->Args({1, 3, 0})
    ->Args({2, 3, 0})
    ->Unit(benchmark::kMillisecond);

// ---- whole route calculations (CRoutingState::RunRouteSearch) -------------

// Link records from the road network service, counted.
class CountingLinkReader : public navcon::IRouteLinkReader
{
public:
    explicit CountingLinkReader(CRoadNetworkService& roads) : m_roads(roads) {}
    int GetLinkInfo(u32 linkId, CLinkInfo& info) override
    {
        calls++;
        return m_roads.GetLinkInfo(linkId, info);
    }
    u64 calls = 0;

private:
    CRoadNetworkService& m_roads;
};

// The routing state of a compiled map with its road network service; route
// calculations start at once (no application holds them back).
struct SearchRig
{
    explicit SearchRig(LoadedMap& map)
        : map(map), shapes(&map.countries), roads(map.countries, *map.set, shapes), reader(roads),
          state(&shapes, map.set.get(), &roads)
    {
        shapes.LoadDatabases();
        state.m_routingContext.parameterFile = NoParameterFile();
        state.m_geometry.SetLinkReader(&reader);
    }

    CVector3 Position(u32 node) const
    {
        const auto [x, y] = map.positions.at(node);
        return CGeoPoint(y, x).ToVector();
    }

    // The vehicle at the start of the link leaving node a, driving.
    navcon::LinkMatch At(u32 a) const
    {
        navcon::LinkMatch start;
        start.linkId = map.leaving.at(a).first;
        start.location.position = Position(a);
        start.location.quality = 3;
        start.speed = CFixed(10.0);
        return start;
    }

    // A route point at the start of the link leaving node b, with its
    // position in both forms (worked out before timing: the application
    // has them from the user's choice).
    struct Destination
    {
        navcon::WaypointEntry entry;
        CGeoPoint point;
    };
    Destination DestinationAt(u32 b) const
    {
        Destination d;
        d.entry.linkId = map.leaving.at(b).first;
        d.entry.point = Position(b);
        d.point = d.entry.point.ToGeoPoint();
        return d;
    }

    // A new route to the start of the link leaving node b: a new route point
    // with its leg plan, or (keepPlan) the one route point and its plan
    // moved there, its planner kept.
    void SetDestination(u32 b, bool keepPlan = false) { SetDestination(DestinationAt(b), keepPlan); }
    void SetDestination(const Destination& d, bool keepPlan)
    {
        if (keepPlan && state.m_waypoints.size() == 1)
        {
            state.m_waypoints.front() = d.entry;
            navcon::LegPlan& plan = state.m_legPlans.plans.front();
            plan.targetLink = d.entry.linkId;
            plan.targetPoint = plan.aimPoint = d.point;
            state.m_legPlans.replanAll = 1;
            return;
        }
        state.ClearRoute();
        state.m_waypoints.push_back(d.entry);
        state.m_legPlans.AddPlan(d.entry.linkId, d.point, 0, d.point);
    }

    // West Oakland's pairs as vehicle matches and route points.
    std::vector<std::pair<navcon::LinkMatch, Destination>> Trips(const std::vector<std::pair<u32, u32>>& pairs) const
    {
        std::vector<std::pair<navcon::LinkMatch, Destination>> trips;
        for (const auto& [a, b] : pairs)
            trips.emplace_back(At(a), DestinationAt(b));
        return trips;
    }

    // One calculation; 1 with a route. Counts the failed searches and the
    // destinations reached at the start.
    i32 Run(const navcon::LinkMatch& start)
    {
        navcon::LinkMatch match = start;
        std::map<u32, CFixed> totals, firstLegTotals;
        navcon::ManoeuvreGroup upcoming;
        navcon::RoutingResult result;
        u8 changed = 0, searched = 0;
        state.GetCanStartRouting()->Set();
        const i32 r = state.RunRouteSearch(match, start, totals, firstLegTotals, upcoming, changed, result, searched, 0);
        failed += result.failed;
        reached += result.allPointsReached;
        return r;
    }

    // The first leg plan's planner: states expanded, graph-cell cache hits
    // and misses so far (zeros without a plan).
    std::array<u64, 3> Tally() const
    {
        if (state.m_legPlans.plans.empty())
            return {0, 0, 0};
        const RoutePlanner& planner = state.m_legPlans.plans.front().planner;
        return {planner.GetCounters().statesExpanded, planner.GetGraphCellCache().GetHits(),
                planner.GetGraphCellCache().GetMisses()};
    }

    Utf8MapData utf8; // the compiler writes names as UTF-8
    LoadedMap& map;
    CShapeService shapes;
    CRoadNetworkService roads;
    CountingLinkReader reader;
    navcon::CRoutingState state;
    u64 failed = 0;
    u64 reached = 0;
};

// West Oakland's city routes as whole calculations: a new destination,
// planned and laid into a leg (goals: at most 1 ms, at least 10 x routino's
// speed on the same pairs, BM_OaklandRoutino). range(0) 1: the route point's
// leg plan is re-aimed instead of made anew (a new planner each route).
void BM_OaklandRouteSearch(benchmark::State& state)
{
    LoadedMap* map = Oakland();
    if (!map)
    {
        state.SkipWithError("West Oakland did not compile (python-osmnx-doc missing?)");
        return;
    }
    SearchRig rig(*map);
    const auto trips = rig.Trips(OaklandPairs(*map));
    size_t i = 0;
    u64 routes = 0, expanded = 0, hits = 0, misses = 0;
    for (auto _ : state)
    {
        const auto& [start, destination] = trips[i++ % trips.size()];
        rig.SetDestination(destination, /*keepPlan=*/state.range(0) != 0);
        const std::array<u64, 3> before = rig.Tally();
        rig.Run(start);
        routes++;
        // A destination reached at the start leaves no plan to ask.
        if (!rig.state.m_legPlans.plans.empty())
        {
            const std::array<u64, 3> after = rig.Tally();
            expanded += after[0] - before[0];
            hits += after[1] - before[1];
            misses += after[2] - before[2];
        }
    }
    const double n = static_cast<double>(routes ? routes : 1);
    state.counters["expanded"] = static_cast<double>(expanded) / n;
    state.counters["cache_hits"] = static_cast<double>(hits) / n;
    state.counters["cache_misses"] = static_cast<double>(misses) / n;
    state.counters["link_reads"] = static_cast<double>(rig.reader.calls) / n;
    state.counters["failed"] = static_cast<double>(rig.failed);
    state.counters["reached_at_start"] = static_cast<double>(rig.reached);
    state.counters["routes_per_s"] = benchmark::Counter(static_cast<double>(routes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OaklandRouteSearch)->ArgName("keepPlan")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#if VQ_HAVE_ROUTINO
// The same pairs routed by routino and by whole calculations (a new plan
// each) in turn within each iteration, a round of all pairs by one, then by
// the other: a change of the machine's speed between benchmarks (this VM has
// two, and routino's page clearing swings on its own) falls on both sides
// alike.
// - warm (0): each side runs an untimed round before its timed one, so each
//   is timed as in its own benchmark. Without it the calculations would be
//   timed just after routino clears ~7 MB of tables a route, which leaves
//   none of their code in the caches.
// - swept (1): the same memory sweep (larger than the caches) comes before
//   each side's timed round, so both start with their code and data to be
//   fetched from memory.
// Counters: each side's time a route and routino's time over the
// calculation's (goal: at least 10 when warm).
void BM_OaklandRouteSearchBesideRoutino(benchmark::State& state)
{
    LoadedMap* map = Oakland();
    Routino& routino = SharedRoutino();
    if (!map || !routino.profile)
    {
        state.SkipWithError("West Oakland or routino's database missing (python-osmnx-doc, libroutino-dev, routino)");
        return;
    }
    const bool swept = state.range(0) != 0;
    const std::vector<RoutinoPair> pairs = OaklandRoutinoPairs(routino, *map);
    SearchRig rig(*map);
    const auto trips = rig.Trips(OaklandPairs(*map));
    std::vector<unsigned char> sweep(swept ? size_t{256} << 20 : 0);
    unsigned char fill = 0;
    const auto prepare = [&](const auto& round) {
        if (!swept)
            round();
        else
        {
            std::memset(sweep.data(), ++fill, sweep.size());
            benchmark::ClobberMemory();
        }
    };
    // Failures are counted in the timed rounds alone.
    size_t failed = 0;
    const auto routinoRound = [&] {
        size_t missed = 0;
        for (const RoutinoPair& pair : pairs)
            missed += !RoutinoRoutes(routino, pair);
        return missed;
    };
    const auto calculationRound = [&] {
        for (const auto& [start, destination] : trips)
        {
            rig.SetDestination(destination, /*keepPlan=*/false);
            rig.Run(start);
        }
    };
    using Clock = std::chrono::steady_clock;
    Clock::duration routinoTime{}, calculationTime{};
    for (auto _ : state)
    {
        prepare(routinoRound);
        const Clock::time_point t0 = Clock::now();
        failed += routinoRound();
        const Clock::time_point t1 = Clock::now();
        prepare(calculationRound);
        const u64 failedBefore = rig.failed;
        const Clock::time_point t2 = Clock::now();
        calculationRound();
        const Clock::time_point t3 = Clock::now();
        failed += rig.failed - failedBefore;
        routinoTime += t1 - t0;
        calculationTime += t3 - t2;
    }
    const double rounds = static_cast<double>(state.iterations());
    const double routinoUs = std::chrono::duration<double, std::micro>(routinoTime).count() /
                             (rounds * static_cast<double>(pairs.size()));
    const double calculationUs = std::chrono::duration<double, std::micro>(calculationTime).count() /
                                 (rounds * static_cast<double>(trips.size()));
    state.counters["routino_us"] = routinoUs;
    state.counters["calculation_us"] = calculationUs;
    state.counters["ratio"] = calculationUs > 0 ? routinoUs / calculationUs : 0.0;
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_OaklandRouteSearchBesideRoutino)->ArgName("swept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// Instructions of one whole calculation on the same pairs, with a new leg
// plan each or (keepPlan) the one route point's plan re-aimed.
int RunRouteSearchCallgrindPass(bool keepPlan)
{
    LoadedMap* map = Oakland();
    if (!map)
        return 1;
    SearchRig rig(*map);
    const auto trips = rig.Trips(OaklandPairs(*map));
    rig.SetDestination(trips[0].second, /*keepPlan=*/false);
    rig.Run(trips[0].first); // warm
    CALLGRIND_TOGGLE_COLLECT;
    for (int round = 0; round < kCallgrindRounds; round++)
        for (const auto& [start, destination] : trips)
        {
            rig.SetDestination(destination, keepPlan);
            rig.Run(start);
        }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

// The legs, totals, manoeuvres, arrows and outcome of a calculation.
void MixCalculation(Digest& mix, const navcon::CRoutingState& state, i32 r, const std::map<u32, CFixed>& totals,
                    const std::map<u32, CFixed>& firstLegTotals, const navcon::ManoeuvreGroup& upcoming,
                    const navcon::RoutingResult& result, u8 changed, u8 searched)
{
    mix(static_cast<u32>(r) | static_cast<u64>(changed) << 32 | static_cast<u64>(searched) << 40);
    mix(result.hasRoutePoints | result.routeChanged << 8 | result.allPointsReached << 16 | result.failed << 24 |
        static_cast<u64>(result.legsChanged) << 32 | static_cast<u64>(result.aborted) << 40 |
        static_cast<u64>(result.arrowsRebuilt) << 48);
    mix(result.reachedCount);
    if (g_costsOnly)
    {
        mix(state.m_legPlans.plans.size());
        for (size_t i = 0; i < state.m_legPlans.plans.size(); i++)
        {
            const PlannerRoute& route = state.m_legPlans.plans[i].planner.GetResultRoute();
            mix(route.totalCost);
            mix(route.partialLink | static_cast<u64>(route.partialDirection) << 32);
            mix(route.partialCost);
        }
        return;
    }
    const auto part = [&](const navcon::ItineraryPart& p) {
        mix(static_cast<u64>(p.offset.raw));
        mix(p.real | p.offsetFromEnd << 8 | static_cast<u64>(static_cast<u32>(p.kind)) << 32);
        mix(static_cast<u32>(p.value) | static_cast<u64>(static_cast<u32>(p.exitNumber)) << 32);
        mix(static_cast<u64>(p.firstDistance.raw));
        mix(static_cast<u64>(p.secondDistance.raw));
        mix(p.span | static_cast<u64>(p.linkId) << 32);
        mix(p.linkDirection);
    };
    for (const std::map<u32, CFixed>* m : {&totals, &firstLegTotals})
    {
        mix(m->size());
        for (const auto& [roadClass, length] : *m)
            mix(roadClass ^ static_cast<u64>(length.raw) << 7);
    }
    mix(upcoming.size());
    for (const auto& [at, p] : upcoming)
    {
        mix(static_cast<u64>(at.raw));
        part(p);
    }
    mix(state.m_legs.size());
    for (const navcon::RouteLeg& leg : state.m_legs)
    {
        mix(leg.links.size());
        for (const navcon::LegLinkEntry& e : leg.links)
            mix(e.linkId | static_cast<u64>(e.direction) << 32 | static_cast<u64>(e.segmentIndex) << 40);
        mix(leg.segments.size());
        for (const navcon::RouteSegment& g : leg.segments)
        {
            mix(g.linkId | static_cast<u64>(g.secondLinkId) << 32);
            mix(static_cast<u64>(g.length.raw));
            mix(static_cast<u64>(g.speed.raw));
            mix(g.direction | static_cast<u64>(g.roadClass) << 8 | static_cast<u64>(g.itemIndex) << 40);
            mix(g.pointIndex);
        }
        mix(leg.itinerary.size());
        for (const navcon::ItineraryItem& item : leg.itinerary)
        {
            part(item.part);
            mix(item.segmentIndex);
        }
        mix(leg.polyline.size());
        for (const CGeoPoint& p : leg.polyline)
            mix(static_cast<u32>(p.lat) | static_cast<u64>(static_cast<u32>(p.lon)) << 32);
        mix(leg.classLengths.size());
        for (const auto& [roadClass, length] : leg.classLengths)
            mix(roadClass ^ static_cast<u64>(length.raw) << 7);
        mix(leg.currentClass | static_cast<u64>(leg.legValue) << 32);
        mix(static_cast<u64>(leg.drivenPart.raw));
    }
    mix(state.m_arrowPolylines.size());
    for (const std::vector<CVector3>& line : state.m_arrowPolylines)
    {
        mix(line.size());
        for (const CVector3& v : line)
            mix(static_cast<u64>(v.x.raw) ^ static_cast<u64>(v.y.raw) << 1 ^ static_cast<u64>(v.z.raw) << 2);
    }
    for (u32 leg : state.m_arrowLegs)
        mix(leg);
}

// West Oakland's pairs as whole calculations: each with a new leg plan, then
// once more from the same start (the route kept), then all again with the
// one plan re-aimed; every calculation's legs and outcome go into one
// FNV-1a digest. Two builds that lay routes alike print the same line.
void RouteSearchDigest(const char* label, LoadedMap& map, const std::vector<std::pair<u32, u32>>& pairs)
{
    SearchRig rig(map);
    const auto trips = rig.Trips(pairs);
    Digest mix;
    u32 calculations = 0;
    const auto run = [&](const navcon::LinkMatch& start) {
        navcon::LinkMatch match = start;
        std::map<u32, CFixed> totals, firstLegTotals;
        navcon::ManoeuvreGroup upcoming;
        navcon::RoutingResult result;
        u8 changed = 0, searched = 0;
        rig.state.GetCanStartRouting()->Set();
        const i32 r =
            rig.state.RunRouteSearch(match, start, totals, firstLegTotals, upcoming, changed, result, searched, 0);
        MixCalculation(mix, rig.state, r, totals, firstLegTotals, upcoming, result, changed, searched);
        calculations++;
    };
    for (const bool keepPlan : {false, true})
        for (const auto& [start, destination] : trips)
        {
            rig.SetDestination(destination, keepPlan);
            run(start);
            run(start);
        }
    std::printf("%scalculations %u digest %016llx\n", label, calculations,
                static_cast<unsigned long long>(mix.value));
}

int RunRouteSearchDigest()
{
    LoadedMap* map = Oakland();
    if (!map)
        return 1;
    RouteSearchDigest("", *map, OaklandPairs(*map));
    for (int key = 0; key < kBenchMapCount; key++)
    {
        LoadedMap* m = BenchMap(key);
        if (!m)
            return 1;
        RouteSearchDigest((std::string(kBenchMapNames[key]) + " ").c_str(), *m, DigestPairs(key, *m));
    }
    return 0;
}

void BM_OaklandRouteSearchInstructions(benchmark::State& state)
{
    if (!Oakland())
        return;
    const uint64_t instructions =
        MeasureInstructions(state, state.range(0) ? kCallgrindKeptRouteSearchFlag : kCallgrindRouteSearchFlag);
    if (instructions == 0)
        return;
    state.counters["instructions_per_route"] = static_cast<double>(instructions) / OaklandRoutesCounted();
}
BENCHMARK(BM_OaklandRouteSearchInstructions)
    ->ArgName("keepPlan")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The vehicle leaves a route across the big town a few links after its
// start: the calculation finds it off the route and plans the first leg
// again from there (goal: at most 50 ms). Links read per re-plan, and the
// planner's states and cache hits.
void BM_RegionOffRouteReplan(benchmark::State& state)
{
    LoadedMap* map = BigTown();
    if (!map)
    {
        state.SkipWithError("the big town did not compile");
        return;
    }
    SearchRig rig(*map);
    const auto [a, b] = FarPair(*map, 0);
    rig.SetDestination(b);
    if (rig.Run(rig.At(a)) != 1 || rig.state.m_legs.front().segments.size() < 10)
    {
        state.SkipWithError("no route across the big town");
        return;
    }
    // The vehicle on a link leaving a node beside the route's eighth link.
    const PlannerRoute& planned = rig.state.m_legPlans.plans.front().planner.GetResultRoute();
    const u32 beside = RouteNode(*map, planned, 7, /*beside=*/true);
    const auto leaving = map->leaving.find(beside);
    std::optional<navcon::LinkMatch> off;
    if (leaving != map->leaving.end() &&
        std::none_of(planned.links.begin(), planned.links.end(),
                     [&](const PlannerRouteLink& link) { return link.linkId == leaving->second.first; }))
        off = rig.At(beside);
    if (!off)
    {
        state.SkipWithError("no link leaves the route");
        return;
    }
    const std::deque<navcon::RouteLeg> legs = rig.state.m_legs;
    const PlannerRoute route = planned;
    const navcon::RouteSearchMemory memory = rig.state.m_searchMemory;
    const u32 surcharge = rig.state.m_routingContext.params.uTurnSurcharge;
    u64 replans = 0, expanded = 0, hits = 0, reads = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.state.m_legs = legs;
        rig.state.m_legPlans.plans.front().planner.GetResultRoute() = route;
        rig.state.m_searchMemory = memory;
        rig.state.m_routingContext.params.uTurnSurcharge = surcharge;
        const std::array<u64, 3> before = rig.Tally();
        const u64 readsBefore = rig.reader.calls;
        state.ResumeTiming();
        rig.Run(*off);
        replans++;
        const std::array<u64, 3> after = rig.Tally();
        expanded += after[0] - before[0];
        hits += after[1] - before[1];
        reads += rig.reader.calls - readsBefore;
    }
    const double n = static_cast<double>(replans ? replans : 1);
    state.counters["expanded"] = static_cast<double>(expanded) / n;
    state.counters["cache_hits"] = static_cast<double>(hits) / n;
    state.counters["link_reads"] = static_cast<double>(reads) / n;
    state.counters["links"] = static_cast<double>(rig.state.m_legs.empty() ? 0 : rig.state.m_legs.front().segments.size());
    state.counters["failed"] = static_cast<double>(rig.failed);
}
BENCHMARK(BM_RegionOffRouteReplan)->Unit(benchmark::kMillisecond);

// ---- Berlin (1 and 16 cells) and the big town beside routino -------------

// The planner's route length in metres: each link's length value (route
// mode 2, in dm) as the network stores it.
double PlannerRouteMetres(LoadedMap& map, const PlannerRoute& route)
{
    std::map<u32, std::unique_ptr<CNetworkCell>> cells;
    u64 dm = 0;
    for (const PlannerRouteLink& link : route.links)
    {
        u32 cellId = 0;
        u16 index = 0;
        if (map.set->FindLinkCell(link.linkId, cellId, index) != 0 || map.set->IsElementId(link.linkId))
            continue;
        std::unique_ptr<CNetworkCell>& cell = cells[cellId];
        if (!cell)
            cell = map.set->LoadBaseCell(cellId);
        const u8* record = cell && index < cell->GetLinkCount() ? cell->GetLinkRecord(index) : nullptr;
        if (record)
            dm += cell->GetLinkCost(record, 2, link.direction != 0);
    }
    return static_cast<double>(dm) / 10.0;
}

// The node pairs both engines route on a map: spread over it (on the big
// town also its two far corners, both ways, and only 4 more), less those routino finds no
// route for; handed to the callgrind child in VQ_BENCH_PAIRS_<key> as with
// West Oakland.
const std::vector<std::pair<u32, u32>>& MapPairs(int key)
{
    static std::map<int, std::vector<std::pair<u32, u32>>> kept;
    if (const auto it = kept.find(key); it != kept.end())
        return it->second;
    std::vector<std::pair<u32, u32>>& pairs = kept[key];
    LoadedMap* map = BenchMap(key);
    if (!map)
        return pairs;
    std::vector<std::pair<u32, u32>> all;
    if (key == kTown)
    {
        all.push_back(FarPair(*map, 0));
        all.push_back(FarPair(*map, 1));
    }
    for (const auto& pair : map->Pairs(key == kTown ? 4 : 100))
        all.push_back(pair);
    const std::string variable = "VQ_BENCH_PAIRS_" + std::to_string(key);
    pairs = RoutedPairs(all, variable.c_str(), key, *map);
    return pairs;
}

// Fresh plans (plan mode 1, as the rebuilder asks for a new route) of a
// map's pairs. Counters: states expanded per plan, failures, and the route
// lengths of both engines on the same pairs (km summed over the pairs; the
// planner's planned once before timing).
void BM_MapPlanner(benchmark::State& state)
{
    const int key = static_cast<int>(state.range(0));
    LoadedMap* map = BenchMap(key);
    const std::vector<std::pair<u32, u32>>& pairs = MapPairs(key);
    if (!map || pairs.empty())
    {
        state.SkipWithError("the map did not compile, or no pair is routed");
        return;
    }
    state.SetLabel(kBenchMapNames[key]);
    std::vector<RouteRequestInfo> requests;
    for (const auto& [a, b] : pairs)
        requests.push_back(map->Request(a, b));
    RoutingContext context;
    context.parameterFile = NoParameterFile();
    RoutePlanner planner(context, map->set.get(), /*routingMode=*/0);
    double plannerKm = 0;
    for (const RouteRequestInfo& info : requests)
    {
        planner.SetPlanMode(1);
        if (planner.Plan(info.startNode, info.destinationNode, &info) == kPlanDone)
            plannerKm += PlannerRouteMetres(*map, planner.GetResultRoute()) / 1000.0;
    }
    const PlannerCounters before = planner.GetCounters();
    size_t i = 0, failed = 0;
    u64 plans = 0;
    for (auto _ : state)
    {
        const RouteRequestInfo& info = requests[i++ % requests.size()];
        planner.SetPlanMode(1);
        failed += planner.Plan(info.startNode, info.destinationNode, &info) != kPlanDone;
        plans++;
    }
    const double n = static_cast<double>(plans ? plans : 1);
    state.counters["expanded"] = static_cast<double>(planner.GetCounters().statesExpanded - before.statesExpanded) / n;
    state.counters["pairs"] = static_cast<double>(requests.size());
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["km_planner"] = plannerKm;
#if VQ_HAVE_ROUTINO
    Routino& routino = MapRoutino(key);
    double routinoKm = 0;
    for (size_t k = 0; routino.profile && k < pairs.size(); k++)
    {
        const auto [wa, wb] = RoutinoWaypoints(routino, *map, pairs[k].first, pairs[k].second);
        if (Routino_Output* route = wa && wb ? RoutinoRoute(routino, wa, wb) : nullptr)
        {
            const Routino_Output* last = route;
            while (last->next)
                last = last->next;
            routinoKm += last->dist;
            Routino_DeleteRoute(route);
        }
    }
    state.counters["km_routino"] = routinoKm;
#endif
}
BENCHMARK(BM_MapPlanner)->ArgName("map")->Arg(kBerlinOneCell)->Arg(kBerlinCells)->Arg(kTown)->Unit(
    benchmark::kMicrosecond);

// Whole calculations on a map's pairs (a new destination each, planned and
// laid into a leg).
void BM_MapRouteSearch(benchmark::State& state)
{
    const int key = static_cast<int>(state.range(0));
    LoadedMap* map = BenchMap(key);
    const std::vector<std::pair<u32, u32>>& pairs = MapPairs(key);
    if (!map || pairs.empty())
    {
        state.SkipWithError("the map did not compile, or no pair is routed");
        return;
    }
    state.SetLabel(kBenchMapNames[key]);
    SearchRig rig(*map);
    const auto trips = rig.Trips(pairs);
    size_t i = 0;
    u64 routes = 0;
    for (auto _ : state)
    {
        const auto& [start, destination] = trips[i++ % trips.size()];
        rig.SetDestination(destination, /*keepPlan=*/false);
        rig.Run(start);
        routes++;
    }
    const double n = static_cast<double>(routes ? routes : 1);
    state.counters["link_reads"] = static_cast<double>(rig.reader.calls) / n;
    state.counters["failed"] = static_cast<double>(rig.failed);
}
BENCHMARK(BM_MapRouteSearch)->ArgName("map")->Arg(kBerlinOneCell)->Arg(kBerlinCells)->Arg(kTown)->Unit(
    benchmark::kMicrosecond);

#if VQ_HAVE_ROUTINO
void BM_MapRoutino(benchmark::State& state)
{
    const int key = static_cast<int>(state.range(0));
    LoadedMap* map = BenchMap(key);
    Routino& routino = MapRoutino(key);
    const std::vector<std::pair<u32, u32>>& pairs = MapPairs(key);
    if (!map || !routino.profile || pairs.empty())
    {
        state.SkipWithError("the map or routino's database is missing (libroutino-dev, routino)");
        return;
    }
    state.SetLabel(kBenchMapNames[key]);
    std::vector<RoutinoPair> waypoints;
    for (const auto& [a, b] : pairs)
        waypoints.push_back(RoutinoWaypoints(routino, *map, a, b));
    size_t i = 0, failed = 0;
    for (auto _ : state)
        failed += !RoutinoRoutes(routino, waypoints[i++ % waypoints.size()]);
    state.counters["pairs"] = static_cast<double>(waypoints.size());
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_MapRoutino)->ArgName("map")->Arg(kBerlinOneCell)->Arg(kBerlinCells)->Arg(kTown)->Unit(
    benchmark::kMicrosecond);
#endif

// The callgrind child of a map count: "--callgrind-map=<key>:<what>", what
// 0 the planner's fresh plans, 1 routino's routes, 2 whole calculations, each
// over the map's pairs once (warmed by one untimed round).
constexpr char kCallgrindMapFlag[] = "--callgrind-map=";

int RunMapCallgrindPass(int key, int what)
{
    LoadedMap* map = BenchMap(key);
    const std::vector<std::pair<u32, u32>>& pairs = MapPairs(key);
    if (!map || pairs.empty())
        return 1;
    if (what == 0)
    {
        RoutingContext context;
        context.parameterFile = NoParameterFile();
        RoutePlanner planner(context, map->set.get(), 0);
        const auto round = [&] {
            for (const auto& [a, b] : pairs)
            {
                const RouteRequestInfo info = map->Request(a, b);
                planner.SetPlanMode(1);
                planner.Plan(info.startNode, info.destinationNode, &info);
            }
        };
        round();
        CALLGRIND_TOGGLE_COLLECT;
        round();
        CALLGRIND_TOGGLE_COLLECT;
        return 0;
    }
    if (what == 1)
    {
#if VQ_HAVE_ROUTINO
        Routino& routino = MapRoutino(key);
        if (!routino.profile)
            return 1;
        std::vector<RoutinoPair> waypoints;
        for (const auto& [a, b] : pairs)
            waypoints.push_back(RoutinoWaypoints(routino, *map, a, b));
        for (const RoutinoPair& pair : waypoints)
            RoutinoRoutes(routino, pair);
        CALLGRIND_TOGGLE_COLLECT;
        for (const RoutinoPair& pair : waypoints)
            RoutinoRoutes(routino, pair);
        CALLGRIND_TOGGLE_COLLECT;
        return 0;
#else
        return 1;
#endif
    }
    SearchRig rig(*map);
    const auto trips = rig.Trips(pairs);
    const auto round = [&] {
        for (const auto& [start, destination] : trips)
        {
            rig.SetDestination(destination, /*keepPlan=*/false);
            rig.Run(start);
        }
    };
    round();
    CALLGRIND_TOGGLE_COLLECT;
    round();
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

// The callgrind child of a fresh plan across the town:
// "--callgrind-fresh=<parameters>:<multiplier>" (see FreshPlanRig); two warm-up
// plans (one each way), then collects over two plans (valgrind ... --callgrind-
// out-file=X bench --callgrind-fresh=0:1, then callgrind_annotate X).
constexpr char kCallgrindFreshFlag[] = "--callgrind-fresh=";

int RunFreshPlanCallgrindPass(int parameters, u32 multiplier)
{
    LoadedMap* map = BigTown();
    if (!map)
        return 1;
    FreshPlanRig rig(*map, parameters, multiplier);
    bool done = rig.Plan(*map) && rig.Plan(*map);
    CALLGRIND_TOGGLE_COLLECT;
    done = rig.Plan(*map) && rig.Plan(*map) && done;
    CALLGRIND_TOGGLE_COLLECT;
    return done ? 0 : 1;
}

// Instructions per route of each side on a map: range(0) the map, range(1)
// 0 planner, 1 routino, 2 whole calculation.
void BM_MapInstructions(benchmark::State& state)
{
    const int key = static_cast<int>(state.range(0));
    const int what = static_cast<int>(state.range(1));
    if (!BenchMap(key) || MapPairs(key).empty())
    {
        state.SkipWithError("the map did not compile, or no pair is routed");
        return;
    }
    static const char* const kWhat[] = {"planner", "routino", "calculation"};
    state.SetLabel(std::string(kBenchMapNames[key]) + " " + kWhat[what]);
    const std::string flag = std::string(kCallgrindMapFlag) + std::to_string(key) + ":" + std::to_string(what);
    const uint64_t instructions = MeasureInstructions(state, flag.c_str());
    if (instructions == 0)
        return;
    state.counters["instructions_per_route"] =
        static_cast<double>(instructions) / static_cast<double>(MapPairs(key).size());
}
BENCHMARK(BM_MapInstructions)
    ->ArgNames({"map", "what"})
    ->ArgsProduct({{kBerlinOneCell, kBerlinCells, kTown}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- traffic on the route and avoided sections (navigation controller) ----

// A traffic source that knows every link: mostly free, every 10th link slow
// (0.8), a jam of 5 links (0.69) every 40 and a standstill (0.3) every 200;
// it counts the links it was asked about.
class PatternTraffic : public navcon::ITrafficSource
{
public:
    explicit PatternTraffic(const PlannerRoute& route)
    {
        for (size_t i = 0; i < route.links.size(); i++)
            m_ratios[route.links[i].linkId] = i % 200 == 100 ? 0.3f : i % 40 < 5 ? 0.69f : i % 10 == 7 ? 0.8f : 1.0f;
    }
    bool IsReady() override { return true; }
    bool HasData() override { return true; }
    bool GetLinkSpeedRatios(u32 linkId, float& forward, float& backward) override
    {
        calls++;
        const auto it = m_ratios.find(linkId);
        if (it == m_ratios.end())
            return false;
        forward = backward = it->second;
        return true;
    }
    u64 calls = 0;

private:
    std::map<u32, float> m_ratios;
};

// A controller over the big town whose one leg is the route across it (its
// segments carry the link ids the traffic walk and the avoidance read).
struct ControllerRig
{
    ControllerRig(LoadedMap& map, const PlannerRoute& route)
        : route(route), shapes(&map.countries), roads(map.countries, *map.set, shapes),
          ctrl(&shapes, map.set.get(), &roads)
    {
        shapes.LoadDatabases();
        navcon::CRoutingState& s = ctrl.GetRoutingState();
        s.m_legs.emplace_back();
        for (auto link = route.links.rbegin(); link != route.links.rend(); ++link)
        {
            navcon::RouteSegment segment;
            segment.linkId = segment.secondLinkId = link->linkId;
            segment.direction = link->direction;
            s.m_legs.front().segments.push_back(segment);
        }
        s.m_legPlans.AddPlan(route.links.back().linkId, CGeoPoint(), 0, CGeoPoint());
        // No "jam.cfg": the default jam table.
        ctrl.GetTrafficJams().configPath = Utf8ToWide(CStrA(dir.Path("jam.cfg").c_str()));
    }
    // Links of the route whose cost differs from the normal one.
    u64 Overridden(const PlannerRoute& route, size_t upTo)
    {
        u64 n = 0;
        CCellHolder holder;
        for (size_t i = 0; i < route.links.size() && i < upTo; i++)
        {
            CLinkAttrRecord record;
            if (ctrl.GetNetworks()->GetLinkAttributes(0, route.links[i].linkId, record, holder) == 0 &&
                (record.groupA[0] != record.groupC[0] || record.groupB[0] != record.groupC[0]))
                n++;
        }
        return n;
    }

    const PlannerRoute& route;
    BenchTempDir dir;
    Utf8MapData utf8;
    CShapeService shapes;
    CRoadNetworkService roads;
    navcon::CNavController ctrl;
};

// The rig over the route across the big town; null (the benchmark skipped)
// when the town or its route does not come out.
std::unique_ptr<ControllerRig> TownRig(benchmark::State& state)
{
    LoadedMap* map = BigTown();
    const PlannerRoute* route = map ? BaseRoute(*map) : nullptr;
    if (!route)
    {
        state.SkipWithError("the big town or its route did not come out");
        return nullptr;
    }
    return std::make_unique<ControllerRig>(*map, *route);
}

// ApplyTrafficJams over the first 20 km of the route across the town, each
// call from no overrides (goal: at most 20 ms, as the application's tick may
// run it). Counters: links asked about and overrides written per call.
void BM_TrafficOnTownRoute(benchmark::State& state)
{
    std::unique_ptr<ControllerRig> held = TownRig(state);
    if (!held)
        return;
    ControllerRig& rig = *held;
    const PlannerRoute* route = &rig.route;
    PatternTraffic traffic(*route);
    u64 calls = 0, raised = 0, written = 0;
    i32 increase = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        navcon::ClearLinkAttributeOverrides(rig.ctrl);
        state.ResumeTiming();
        raised += navcon::ApplyTrafficJams(rig.ctrl, &traffic, &increase, CFixed()) ? 1 : 0;
        calls++;
        state.PauseTiming();
        written += rig.Overridden(*route, route->links.size());
        state.ResumeTiming();
    }
    const double n = static_cast<double>(calls ? calls : 1);
    state.counters["links_read"] = static_cast<double>(traffic.calls) / n;
    state.counters["overrides"] = static_cast<double>(written) / n;
    state.counters["raised"] = static_cast<double>(raised) / n;
    state.counters["increase"] = increase;
    state.counters["route_links"] = static_cast<double>(route->links.size());
}
BENCHMARK(BM_TrafficOnTownRoute)->Unit(benchmark::kMillisecond);

// The 2 km at the start of the route across the town avoided, each from no
// overrides.
void BM_AvoidTwoKilometres(benchmark::State& state)
{
    std::unique_ptr<ControllerRig> held = TownRig(state);
    if (!held)
        return;
    ControllerRig& rig = *held;
    struct Count : navcon::IAvoidObserver
    {
        void OnLinkAvoided(u32) override { links++; }
        u64 links = 0;
    } avoided;
    u64 calls = 0, failed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        navcon::ClearLinkAttributeOverrides(rig.ctrl);
        state.ResumeTiming();
        failed += navcon::OverrideRouteLinkAttributes(rig.ctrl, 0, 2000, &avoided) ? 0 : 1;
        calls++;
    }
    state.counters["links"] = static_cast<double>(avoided.links) / static_cast<double>(calls ? calls : 1);
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_AvoidTwoKilometres)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == kCallgrindRoutinoFlag)
        return RunRoutinoCallgrindPass();
    if (argc == 2 && std::string(argv[1]) == kCallgrindRouteSearchFlag)
        return RunRouteSearchCallgrindPass(/*keepPlan=*/false);
    if (argc == 2 && std::string(argv[1]) == kCallgrindKeptRouteSearchFlag)
        return RunRouteSearchCallgrindPass(/*keepPlan=*/true);
    if (argc == 3 && std::string(argv[2]) == kCostsOnlyFlag)
    {
        g_costsOnly = true;
        argc = 2;
    }
    if (argc == 2 && std::string(argv[1]) == kPlanDigestFlag)
        return RunPlanDigest();
    if (argc == 2 && std::string(argv[1]) == kRouteSearchDigestFlag)
        return RunRouteSearchDigest();
    if (argc == 2 && std::strncmp(argv[1], kCallgrindMapFlag, std::strlen(kCallgrindMapFlag)) == 0)
    {
        int key = 0, what = 0;
        if (std::sscanf(argv[1] + std::strlen(kCallgrindMapFlag), "%d:%d", &key, &what) != 2 || key < 0 ||
            key >= kBenchMapCount || what < 0 || what > 2)
            return 1;
        return RunMapCallgrindPass(key, what);
    }
    if (argc == 2 && std::strncmp(argv[1], kCallgrindFreshFlag, std::strlen(kCallgrindFreshFlag)) == 0)
    {
        int parameters = 0, multiplier = 0;
        if (std::sscanf(argv[1] + std::strlen(kCallgrindFreshFlag), "%d:%d", &parameters, &multiplier) != 2 ||
            parameters < 0 || parameters > 1 || multiplier < 1)
            return 1;
        return RunFreshPlanCallgrindPass(parameters, static_cast<u32>(multiplier));
    }
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
