// A generated country for the address searches' tests and benchmarks: many
// municipalities with German-like names (umlauts, sharp s, names of several
// words), their streets (one word or several, some streets stored twice
// under two names that share one house-number set), points of interest of a
// few categories with brands in brackets, and optionally one city with very
// many streets. The same spec always gives the same records.
//
//   SyntheticCountrySpec spec;
//   spec.municipalities = 3000; spec.cityStreets = 10000;
//   AddressDbWriter writer;
//   AddSyntheticCountry(spec, writer);
//   writer.Write("maps/deu.gc", error);
#pragma once

#include "tools/addresswrite/address_db_writer.h"

struct SyntheticCountrySpec
{
    u32 municipalities = 200;
    u32 streetsPerMunicipality = 12; // on average; each gets 0 to twice this
    u32 cityStreets = 0;             // when not 0, the first municipality is a city of this many
    u32 poiCategories = 3;           // categories 7001 and on
    u32 poisPerMunicipality = 2;     // on average, per category that a municipality has
    u32 seed = 1;
};

struct SyntheticCountry
{
    u32 municipalities = 0;
    u32 streets = 0; // records, twins included
    u32 houseNumberSets = 0;
    u32 pois = 0;
};

SyntheticCountry AddSyntheticCountry(const SyntheticCountrySpec& spec, AddressDbWriter& out);
