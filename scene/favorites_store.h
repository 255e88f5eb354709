// The favourites store as the map scene uses it: the favourites of every
// shown favourites database inside a rectangle of the map, asked for when
// the view requests its cells. The points-of-interest subsystem implements
// it; the scene keeps the records of the last query for the favourites layer.
#pragma once

#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"

#include <vector>

struct FavoriteRecord;

// A favourites database as the scene sees it: the icon kind chooses the icon
// set of its favourites, and each type of favourite has a picture.
class IFavoritesDb
{
public:
    virtual ~IFavoritesDb() = default;
    virtual u32 GetIconKind() const = 0;
    // The picture (PNG bytes) of the favourite's type from its set's list
    // of (picture, type), else the set's default picture; empty when the set
    // has none, and the icon cache then shows the common favourite icon.
    virtual CStrA GetTypeIcon(const FavoriteRecord& favourite) const = 0;
};

// One favourite of a rectangle query.
struct FavoriteRecord
{
    const IFavoritesDb* db = nullptr; // the database it belongs to
    CGeoPoint position;
    i16 type = 0;
    u32 key = 0;
    u8 shown = 0;
};

class IFavoritesStore
{
public:
    virtual ~IFavoritesStore() = default;
    // Fills out with the favourites of every shown database inside the
    // rectangle of the two corners (latitude and longitude of each, any two
    // opposite corners).
    virtual void QueryRect(i32 lat0, i32 lon0, i32 lat1, i32 lon1, std::vector<FavoriteRecord>& out) = 0;
};
