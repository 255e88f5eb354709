// The kit's sample track: a drive along a route the route planner plans on
// a compiled map, recorded through CTrack as the program records one.
#pragma once

#include "core/fixed.h"

#include "core/types.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"

#include <string>
#include <vector>

struct TrackSampleOptions
{
    std::string mapFolder;   // the compiled maps ("vqdb_data")
    std::string region;      // the region whose links the route joins, "d11"
    std::string trackFolder; // the program's track folder ("KIT/TRACKS/")
    std::string name;        // the file under "VQT/", "adlershof_drive.vqt"
    double spacingSeconds = 5.0;
    double speed = 13.9; // metres per second
    double minRouteMetres = 1000.0;
    int pauseSeconds = 120; // the stop between the two segments
};

struct TrackSampleReport
{
    std::vector<CVector3> route; // the planned route's polyline, start to end
    double routeMetres = 0.0;
    size_t points = 0;
};

// Plans the route and records the track; false with a message when the maps
// do not load, no route is found or the file cannot be written.
bool WriteTrackSample(const TrackSampleOptions& options, TrackSampleReport& report, std::string& error);

// The global ids of the links of one region ("d11"), in id order.
std::vector<u32> RegionLinks(const CCountryList& countries, CNetworkDbSet& set, const std::string& region);

// The compiled maps of a kit's map folder, loaded as the program loads them:
// the map compiler writes names in UTF-8 (data version 2064), which holds
// while the object lives.
struct SampleMaps
{
    explicit SampleMaps(const std::string& mapFolder);
    ~SampleMaps();
    // False with a message when the maps do not load.
    bool Load(std::string& error);

    std::string folder;
    u32 savedVersion = 0;
    CCountryList countries;
    CNetworkDbSet networks{countries};
    CShapeService shapes{&countries};
    CRoadNetworkService roads{countries, networks, shapes};
};
