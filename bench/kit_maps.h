// The kit's default maps (Berlin and West Oakland) compiled from their
// OpenStreetMap sources into a temporary folder, for benchmarks on real data.
// CompileBenchKitMaps only compiles; BenchKitMaps also loads them into the
// map services, as the program does.
#pragma once

#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "tests/support/default_maps.h"

#include <string>

// Compiles the maps into dir/maps (with the given shape cell capacity, 0 the
// kit's). False with the reason when a source is missing or does not compile.
inline bool CompileBenchKitMaps(const BenchTempDir& dir, MapCompileReport& berlin, MapCompileReport& oakland,
                                std::string& error, u16 capacity = 0)
{
    MapDataVersion.store(2064); // the compiler writes names as UTF-8
    const std::string missing = MissingDefaultMapSource();
    if (!missing.empty())
    {
        error = missing + " is missing";
        return false;
    }
    return CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error, capacity);
}

// The compiled maps loaded: `loaded` false and `error` set when they cannot be.
struct BenchKitMaps
{
    BenchKitMaps()
    {
        if (!CompileBenchKitMaps(dir, berlin, oakland, error))
            return;
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("maps").c_str())));
        if (service.LoadDatabases() != 0)
        {
            error = "the kit's maps do not load";
            return;
        }
        loaded = true;
    }
    BenchKitMaps(const BenchKitMaps&) = delete;
    BenchKitMaps& operator=(const BenchKitMaps&) = delete;

    BenchTempDir dir;
    MapCompileReport berlin;
    MapCompileReport oakland;
    CCountryList countries;
    CNetworkDbSet networks{countries};
    CShapeService shapes{&countries};
    CRoadNetworkService service{countries, networks, shapes};
    bool loaded = false;
    std::string error;
};
