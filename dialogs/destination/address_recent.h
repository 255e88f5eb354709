// The municipalities and streets picked on the address screen, per country,
// most recent first, so that its lookups can offer them before the whole
// lists. They live in the five "addr.recent…" list variables of
// address_vars.h (saved with the configuration) as two groups of parallel
// lists: (municipality index, country name) and (street index, municipality
// index, country name); entry i of a group is element i of each of its lists.
//
// At most 6 municipalities in all, 6 streets per municipality and country
// and 36 streets in all; an entry occurs once. A municipality dropped from a
// full list takes its streets along. A country list loaded shorter than its
// index lists is padded with empty names (which match no country) before
// any operation. Every element written, appended or removed notifies its
// list once. Main thread only.
//
// Here: Recent municipalities and streets (address_recent.*): per country,
// newest first, in the five "addr.recent…" lists (at most 6 municipalities, 6
// streets each and 36 in all; a dropped municipality takes its streets; short
// country lists padded with empty names). The lookups open on them (modes
// -3/-4): the empty text shows the whole count, the first OK the recent list,
// the next OK the whole list; a municipality's only street is taken at once.
#pragma once

#include "core/str.h"
#include "core/types.h"

inline constexpr i32 kMaxRecentCities = 6;
inline constexpr i32 kMaxRecentStreetsPerCity = 6;
inline constexpr i32 kMaxRecentStreets = 36;

void AddRecentCity(i32 municipality, const CStr& country);
// Remembers the municipality as well.
void AddRecentStreet(i32 municipality, const CStr& country, i32 street);
i32 CountRecentCities(const CStr& country);
// The k-th (from 0, newest first) municipality of the country; -1 past the end.
i32 GetRecentCity(const CStr& country, i32 k);
i32 CountRecentStreets(i32 municipality, const CStr& country);
// The k-th street of the municipality and country; -1 past the end.
i32 GetRecentStreet(i32 municipality, const CStr& country, i32 k);
// The entry index of the oldest street of the municipality and country; -1
// when it has none.
i32 FindLastRecentStreetOfCity(i32 municipality, const CStr& country);
