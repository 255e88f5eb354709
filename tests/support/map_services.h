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
