// The favourites store as the map scene uses it: the favourites of every
// shown favourites set inside a rectangle of the map, asked for when the
// view requests its cells, and the pictures of their types. The
// points-of-interest subsystem implements it; the scene keeps the hits of
// the last query for the favourites layer.
//
// A set is named by a run-unique id, never by a pointer: a hit held by the
// scene or by the proximity alerts stays harmless after its set is deleted
// (its id then matches nothing).
#pragma once

#include "core/geo.h"
#include "core/str.h"
#include "core/types.h"

#include <vector>

// One favourite of an area query.
struct FavoriteHit
{
    u32 setId = 0;   // the set it belongs to (0: none)
    i32 id = -1;     // its row id; -1 when the query gave none
    CGeoPoint position;
    i16 type = 0;    // 0 when the query gave none
    u8 shown = 1;    // the layer draws only shown hits
};

// One favourite whole, as the favourite dialogs and the map's point
// information read and write it.
struct FavoriteRecord
{
    i32 id = 0;
    CStr name;
    u32 setId = 0; // the set it came from (0: none)
    CStr comments;
    i32 lat = 0;
    i32 lon = 0;
    CStr address;
    CStr phone;
    CStr mail;
    CStr web;
    i16 county = -1; // -1: none
    i16 type = 0;

    // Empties the record: no set, the texts empty, position 0, county -1,
    // type 0 (the id stays).
    void Reset()
    {
        setId = 0;
        name.Clear();
        comments.Clear();
        address.Clear();
        phone.Clear();
        mail.Clear();
        web.Clear();
        lat = 0;
        lon = 0;
        county = -1;
        type = 0;
    }
};

class IFavoritesStore
{
public:
    virtual ~IFavoritesStore() = default;
    // Appends the favourites of every shown set inside the rectangle of the
    // two corners (any two opposite corners, bounds included) to hits, which
    // it does not clear; the number of hits afterwards.
    virtual i32 QueryRect(i32 lat0, i32 lon0, i32 lat1, i32 lon1, std::vector<FavoriteHit>& hits) = 0;
    // The picture (image file bytes) of a type in a set: the set's picture
    // of that type, else the set's own icon; empty when the set has neither
    // or is unknown, and the icon cache then shows the common favourite icon.
    virtual CStrA GetTypeIcon(u32 setId, i32 type) const = 0;
    // The icon kind of a set (its category type; 0 for an unknown set).
    virtual u32 GetIconKind(u32 setId) const = 0;
    // Reads one favourite of a set; false when the set or the row is unknown.
    virtual bool ReadFavorite(u32 setId, i32 id, FavoriteRecord& record) = 0;
};
