/*
 * Builds a SQLite favourites database out of the places in an OpenStreetMap extract that have both
 * a name and a category. WritePlacesSet reads the extract into a model, adds each place through
 * CFavoritesDb, and then uses that object's own database handle to hang information, position,
 * contact and picture rows on the new row id. Run executes those extra statements with values
 * wrapped by Int, Text and Blob, and its result travels in one ok flag that stops further rows
 * after the first failure. The work goes into a temporary file, which replaces the target only
 * when the whole set has been written.
 */
#include "tools/samples/places_set.h"

#include "core/text_convert.h"
#include "platform/png_io.h"
#include "platform/safe_file.h"
#include "poi/favorites_db.h"
#include "tools/osm/osm_reader.h"
#include "tools/osm/poi_categories.h"
#include "tools/rdbwrite/map_tiles.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace
{
// One bound statement of the foreign tables: integers and texts, or a blob
// for every value given as bytes.
struct Value
{
    // Run looks at isText first, then isBlob, and binds number when both are false, so a value
    // carries one kind of data at a time.
    bool isText = false;
    bool isBlob = false;
    sqlite3_int64 number = 0;
    // The payload of a text (UTF-8) or of a blob; unused for an integer.
    std::string bytes;
};
Value Int(sqlite3_int64 v)
{
    Value value;
    value.number = v;
    return value;
}
Value Text(const std::string& text)
{
    Value value;
    value.isText = true;
    value.bytes = text;
    return value;
}
Value Blob(const std::string& bytes)
{
    Value value;
    value.isBlob = true;
    value.bytes = bytes;
    return value;
}

// Runs one statement that yields no rows. Values are bound in order to the question marks, so the
// list must match the SQL text. On failure the error holds the statement followed by SQLite's
// message.
bool Run(sqlite3* db, const char* sql, const std::vector<Value>& values, std::string& error)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    {
        error = std::string(sql) + ": " + sqlite3_errmsg(db);
        return false;
    }
    for (size_t i = 0; i < values.size(); i++)
    {
        // SQLite numbers its parameters from 1, the vector from 0.
        const int index = static_cast<int>(i) + 1;
        const Value& v = values[i];
        // The length is passed explicitly, so zero bytes inside a picture survive, and
        // SQLITE_TRANSIENT makes SQLite take its own copy of the data.
        if (v.isText)
            sqlite3_bind_text(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        else if (v.isBlob)
            sqlite3_bind_blob(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_int64(stmt, index, v.number);
    }
    // Inserts, updates and table creation end with SQLITE_DONE on the first step. The statement is
    // finalized before the result is tested, so the failure path does not leak it.
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
    {
        error = std::string(sql) + ": " + sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// The model holds UTF-16, while the bound texts and the error messages are UTF-8.
std::string Utf8(const std::u16string& text)
{
    return WideToUtf8String(CStr(text.c_str(), static_cast<u32>(text.size())));
}

CStr Wide(const std::u16string& text)
{
    return CStr(text.c_str(), static_cast<u32>(text.size()));
}

// A 256 x 256 PNG of the map around a position (about a metre a pixel).
std::string MapPicture(ShapeTileRenderer& renderer, const MapPoint& at, const std::string& scratch)
{
    constexpr double kMetresPerPixel = 1.0;
    // The picture reaches 128 pixels, here 128 metres, to each side of the position.
    const double halfMetres = 128 * kMetresPerPixel;
    // Map units are 1/3600000 degree, so a metre of latitude is about 32 of them: 128 m gives 4096
    // units.
    const int32_t halfLat = static_cast<int32_t>(halfMetres * 32);
    const double cosLat = std::cos(at.y / 3600000.0 * M_PI / 180);
    // Meridians close up away from the equator, so the same width needs more longitude units: at
    // 37.8 degrees the cosine is about 0.79 and 4096 grows to about 5184. The floor of 0.01 keeps
    // the division finite near the poles.
    const int32_t halfLon = static_cast<int32_t>(halfMetres * 32 / (cosLat > 0.01 ? cosLat : 0.01));
    RdbTileRect rect;
    rect.north = at.y + halfLat;
    rect.south = at.y - halfLat;
    rect.west = at.x - halfLon;
    rect.east = at.x + halfLon;
    std::vector<uint16_t> pixels;
    renderer.DrawTile(rect, kMetresPerPixel, pixels);
    std::string bytes;
    // Anything but a full 256 x 256 picture, or a failed PNG write, leaves bytes empty, which the
    // caller takes as "no picture" and not as an error.
    if (pixels.size() == 256u * 256u && plat::WriteRgb565Png(scratch, pixels.data(), 256, 256, 256))
        plat::ReadWholeFile(scratch, bytes, 16u << 20);
    // The scratch name is reused for every place, so the file is removed whether or not it was
    // written.
    plat::RemoveFile(scratch);
    return bytes;
}

// An id outside the category table gives an empty name; the page then reads "Category: .".
std::string CategoryName(uint16_t id)
{
    for (const PoiCategory& c : PoiCategories())
        if (c.id == id)
            return c.name;
    return {};
}
}

bool WritePlacesSet(const PlacesSetOptions& options, int& placeCount, std::string& error)
{
    placeCount = 0;
    OsmModel model;
    if (!ReadOsmFile(options.osmPath, OsmReadOptions(), model, error))
        return false;
    ShapeTileRenderer renderer;
    // Shapes that cannot be added only switch the pictures off; the set is still written.
    const bool pictures = !options.shapesPath.empty() && renderer.AddShapesFile(options.shapesPath);

    // Made whole beside the target, then moved over it.
    const std::string temporary = options.outPath + ".new";
    // Remains of an interrupted run must go first: SQLite could take an old journal for unfinished
    // work on the new file.
    plat::RemoveFile(temporary);
    plat::RemoveFile(temporary + "-journal");
    {
        CFavoritesDb set;
        set.SetSetName(u"West Oakland places");
        if (!set.Open(Utf8ToWide(CStrA(temporary.c_str()))))
        {
            error = "cannot create " + temporary;
            return false;
        }
        set.SetAudible(true);
        set.SetRange(options.rangeMetres);
        sqlite3* db = set.Handle();
        // The && chain stops at the first failing statement, so error keeps that statement's
        // message.
        bool ok = Run(db, "update opt set catType=?, audibleTourism=?, rangeTourism=? where id=1",
                      {Int(1), Int(1), Int(options.rangeMetres)}, error) &&
                  Run(db, "create table counties(id integer primary key, name varchar)", {}, error) &&
                  Run(db, "insert into counties(id, name) values(?, ?)", {Int(1), Text(options.county)}, error) &&
                  Run(db, "create table informations(id integer primary key, parent integer, name varchar, "
                          "text varchar)", {}, error) &&
                  Run(db, "create table advanced_info(id integer primary key, pinfo integer, name varchar, "
                          "text varchar)", {}, error) &&
                  Run(db, "create table images(id integer primary key, parent integer, description varchar, "
                          "picture blob)", {}, error) &&
                  Run(db, "create table img(image blob, speed integer)", {}, error);
        // Filled only from places that were added, so each category in use gets at most one icon
        // row.
        std::set<uint16_t> categories;
        for (const OsmPoi& poi : model.pois)
        {
            if (!ok)
                break;
            if (poi.name.native.empty() || poi.category == 0)
                continue;
            FavoriteRecord record;
            record.name = Wide(poi.name.native + options.nameSuffix);
            // House number, then street, with a space only when both exist: "12" and "Peralta
            // Street" give "12 Peralta Street".
            std::u16string address = poi.details.houseNumber;
            if (!poi.details.street.empty())
                address += (address.empty() ? u"" : u" ") + poi.details.street;
            record.address = Wide(address);
            record.phone = Wide(poi.details.phone);
            record.mail = Wide(poi.details.email);
            record.web = Wide(poi.details.website);
            const MapPoint at = ToMapUnits(poi.pos);
            record.lat = at.y;
            record.lon = at.x;
            record.type = static_cast<i16>(poi.category);
            // The id of the single counties row inserted above.
            record.county = 1;
            if (!set.AddFavorite(record))
            {
                error = "cannot add " + Utf8(poi.name.native);
                ok = false;
                break;
            }
            // Read straight after AddFavorite, before the inserts below change the connection's
            // last row id. The pages and the picture refer to the place by this id.
            const i32 id = static_cast<i32>(sqlite3_last_insert_rowid(db));
            set.UpdateFavorite(id, record); // the type and the county
            categories.insert(poi.category);
            placeCount++;

            std::string general = "Category: " + CategoryName(poi.category) + ".";
            if (!address.empty())
                general += " Address: " + Utf8(address) + ".";
            if (!poi.details.brand.empty())
                general += " Brand: " + Utf8(poi.details.brand) + ".";
            if (!poi.details.operatorName.empty())
                general += " Operator: " + Utf8(poi.details.operatorName) + ".";
            ok = Run(db, "insert into informations(parent, name, text) values(?, ?, ?)",
                     {Int(id), Text("General information"), Text(general)}, error);
            // The position row belongs to the page just inserted, not to the place, so this id is
            // taken before the next insert.
            const sqlite3_int64 generalId = sqlite3_last_insert_rowid(db);
            char position[64];
            // Latitude first, in degrees: 136080000 units print as 37.800000.
            std::snprintf(position, sizeof position, "%.6f, %.6f", at.y / 3600000.0, at.x / 3600000.0);
            ok = ok && Run(db, "insert into advanced_info(pinfo, name, text) values(?, ?, ?)",
                           {Int(generalId), Text("Position"), Text(position)}, error);
            // A mail address alone makes no contact page; it is kept in the record only.
            if (ok && (!poi.details.phone.empty() || !poi.details.website.empty()))
            {
                std::string contact;
                if (!poi.details.phone.empty())
                    contact += "Phone: " + Utf8(poi.details.phone) + ". ";
                if (!poi.details.website.empty())
                    contact += "Web: " + Utf8(poi.details.website) + ".";
                ok = Run(db, "insert into informations(parent, name, text) values(?, ?, ?)",
                         {Int(id), Text("Contact"), Text(contact)}, error);
            }
            if (ok && pictures)
            {
                const std::string png = MapPicture(renderer, at, temporary + ".png");
                if (!png.empty())
                    ok = Run(db, "insert into images(parent, description, picture) values(?, ?, ?)",
                             {Int(id), Text("Map"), Blob(png)}, error);
            }
        }
        for (uint16_t category : categories)
        {
            std::string icon;
            // A missing icon file is passed over without clearing ok. The speed column carries the
            // category id that the icon belongs to.
            if (ok && !options.iconFolder.empty() &&
                plat::ReadWholeFile(options.iconFolder + "/" + std::to_string(category) + ".png", icon, 1u << 20))
                ok = Run(db, "insert into img(image, speed) values(?, ?)", {Blob(icon), Int(category)}, error);
        }
        if (!ok)
        {
            // The database is closed before its file is removed; error was already set where ok
            // became false.
            set.Close();
            plat::RemoveFile(temporary);
            return false;
        }
    }
    // Reached after the block has destroyed set, so the move does not happen under a live database
    // object.
    if (!plat::ReplaceFile(temporary, options.outPath))
    {
        error = "cannot move " + temporary + " to " + options.outPath;
        plat::RemoveFile(temporary);
        return false;
    }
    return true;
}
