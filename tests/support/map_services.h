// The application's three map objects wired as the database start-up wires
// them (country list, network set, shapes service, road network service),
// over data folders a test wrote; and a guard that reads shape names as
// UTF-8 (map data version 2064) for the test's lifetime.
#pragma once

#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "tests/support/test_network.h"

#include <array>

#include <string>
#include <vector>

class Utf8MapData
{
public:
    Utf8MapData() : m_saved(MapDataVersion.load()) { MapDataVersion.store(2064); }
    ~Utf8MapData() { MapDataVersion.store(m_saved); }

private:
    u32 m_saved;
};

struct MapServices
{
    explicit MapServices(const std::vector<std::string>& folders)
    {
        countries.AddKnownCountries();
        for (const std::string& folder : folders)
            countries.AddDataPath(Utf8ToWide(CStrA(folder.c_str())));
    }
    CCountryList countries;
    CNetworkDbSet networks{countries};
    CShapeService shapes{&countries};
    CRoadNetworkService service{countries, networks, shapes};
};

// A road network built in code (one region "aut" of tests/support/
// test_network.h) with the shapes and road network services over it, for
// tests that read named links as the program does. Load once the cells are
// filled.
struct ServedTestNetwork
{
    ServedTestNetwork() : aut(net.AddRegion(u"aut", u"aut")) {}
    // Writes and loads the network and its shapes; false on failure.
    bool Load() { return net.Load() && shapes.LoadDatabases() == 0; }
    // The global id of link k of cell 0.
    u32 Id(u32 k) const { return aut.LinkId(0, k); }

    Utf8MapData utf8;
    TestNetwork net;
    TestRegion& aut;
    CShapeService shapes{&net.Countries()};
    CRoadNetworkService roads{net.Countries(), net.Set(), shapes};
};

// A link's four values as the map compiler writes them for a road of metres
// driven at speed metres per second: the travel time (1/1000 minute) of
// modes 0 and 1, the length (decimetres) of modes 2 and 3.
inline std::array<u32, 4> RoadValues(double metres, double speed)
{
    const u32 dm = static_cast<u32>(metres * 10 + 0.5);
    const u32 time = static_cast<u32>(metres / speed / 60 * 1000 + 0.5);
    return {time, time, dm, dm};
}
