// The address database of a data set ("<code>.gc"), from the model the map
// compiler read and the road network it planned:
//
// - regions: one per region of the data set, named by the options (else by
//   the region's stem), with the region's first global id as code;
// - municipalities: the places tagged city, town or village, the towns that
//   "addr:city" tags name without such a place (at the middle of their
//   tagged objects), else the one place the options name, at the middle of
//   the streets; each in the region whose cells hold it;
// - streets: the named roads of the network, one record per name and
//   municipality (a road belongs to the nearest municipality, or to the one
//   that a nearby "addr:street" of the same name gives with its "addr:city"),
//   at the road point nearest the middle of all its roads, with the id of
//   the link there as its first value, and its house numbers and crossings
//   (house_number_build.h); and the centre of each municipality (an empty
//   name);
// - points of interest: named ones (else named by brand or operator), in
//   their "addr:city" municipality or the nearest one, with their address,
//   phone, mail, web site, brand and operator, numbered from the first
//   global id of the data set's first region.
//
// The code-page word is 1250 when every name is in Latin script.
#pragma once

#include "tools/mapc/network_plan.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <string>
#include <vector>

struct AddressBuildOptions
{
    std::u16string fallbackPlace;            // the municipality when the data names none
    std::vector<std::u16string> regionNames; // per region of the data set; missing ones take the stem
};

struct AddressBuildStats
{
    uint32_t regions = 0;
    uint32_t municipalities = 0;
    uint32_t streets = 0; // named streets, centres aside
    uint32_t pois = 0;
    uint32_t houseNumberSets = 0;
    uint32_t houseNumbers = 0; // explicit numbers
    uint32_t numberSides = 0;  // interpolated sides
    uint32_t crossings = 0;
    uint32_t codePage = 0;
};

bool WriteAddressDatabase(const OsmModel& model, const NetworkPlan& plan, const AddressBuildOptions& options,
                          const std::string& path, AddressBuildStats& stats, std::string& error);
