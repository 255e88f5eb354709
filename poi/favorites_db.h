// One favourites set: an SQLite 3 database file of the favourites folder.
//
// CFavoritesDb owns the connection to one file. Opening creates a missing
// file, converts a file of the older binary favourites format, and brings
// older table layouts up to date; the set's options (shown on the map,
// proximity alerts, alert radius and sound, display name, sort priority,
// icons) are kept in memory. The same class reads the foreign
// point-of-interest databases, files of the same layout with extra
// read-only tables (counties, informations, advanced_info, images, img).
//
// Rules of the SQLite use:
// - every value travels as a bound parameter; the statements are fixed;
// - each write is its own transaction (the legacy conversion one for all),
//   with the rollback journal beside the file (journal_mode DELETE,
//   synchronous FULL): a kill at any moment loses nothing committed, and
//   the next opening rolls a hot journal back;
// - texts are stored as typed, in UTF-8; the search key's 8-bit bytes are
//   stored widened to characters, so the file stays valid UTF-8;
// - foreign files are third-party data: a missing table or column gives an
//   empty result, blobs are taken by their byte count.
//
// Main thread only; no locks. The row targets and the text limit belong to
// one query at a time.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "scene/favorites_store.h"

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CFavoritesStore;

// One row of a favourites list: id (-1 when the row has none) and name.
struct FavoriteListItem
{
    i32 id = -1;
    CStr name;
};

// A picture of one favourite type (the img table).
struct FavTypeIcon
{
    CStrA icon; // image file bytes
    i32 type = 0;
};

// What CFavoritesDb::OnRow does with a row.
enum FavRowMode : i32
{
    kRowCount = 0,
    kRowOptions = 1,
    kRowListItems = 2,
    kRowCountValue = 3,
    kRowHits = 4,
    kRowRecord = 5,
    kRowCounties = 6,
    kRowByCounty = 7,
    kRowSummary = 8,
    kRowInfoText = 9,
    kRowInformations = 10,
    kRowAdvancedText = 11,
    kRowAdvancedInfo = 12,
    kRowImages = 14,
};

// One value bound to a statement's "?" in order: an integer, a text
// (UTF-8) or a blob.
struct SqlArg
{
    enum class Kind { Int, Text, Blob, Null };
    SqlArg(i64 v) : kind(Kind::Int), number(v) {}
    SqlArg(i32 v) : kind(Kind::Int), number(v) {}
    SqlArg(const CStrA& text) : kind(Kind::Text), bytes(text) {}
    static SqlArg Blob(const CStrA& data)
    {
        SqlArg arg(data);
        arg.kind = Kind::Blob;
        return arg;
    }
    static SqlArg None()
    {
        SqlArg arg(i64(0));
        arg.kind = Kind::Null;
        return arg;
    }

    Kind kind;
    i64 number = 0;
    CStrA bytes;
};

// The process-wide favourites tourism flag: selects the tourism columns of
// the options row ("FavoritesSettingsTourism", "TourismMenu" set it).
bool GetFavoritesTourism();
void SetFavoritesTourism(bool on);

// The units of longitude per metre at a latitude (both in 1/3,600,000
// degree): 32 divided by the cosine of the latitude.
CFixed LongitudeUnitsPerMetre(i64 latitude);

// The search key of a text: its transliteration (code page 1250) upper-cased,
// each 8-bit byte widened to one character and stored as UTF-8.
CStrA MakeSearchKey(const CStr& text);

// The legacy favourites file, read whole from memory. False when it is not
// readable: a negative header length, a header past the end, or an end
// inside a record. A file that ends after its header, or whose record count
// is missing or below 1, is a readable empty file.
bool ParseLegacyFavorites(const u8* data, size_t size, std::vector<FavoriteRecord>& records);
// One text of the legacy format at offset: a u32 count of UTF-16 units and
// the units; false when the count runs past the end.
bool ReadLegacyString(const u8* data, size_t size, size_t& offset, CStr& text);

// Cuts a UTF-8 text to at most limit bytes, before a blank or a full stop
// when one lies at or before the limit, else at the limit moved back to the
// start of a character; "..." is appended in any case.
CStrA ShortenText(const CStrA& text, u32 limit);

class CFavoritesDb
{
public:
    CFavoritesDb();
    ~CFavoritesDb();
    CFavoritesDb(const CFavoritesDb&) = delete;
    CFavoritesDb& operator=(const CFavoritesDb&) = delete;

    // --- connection and options ---
    // Opens the file at the full path (UTF-8 path of the OS); creates and
    // initialises a missing one, converts a legacy one, upgrades an old
    // layout. True also when open already.
    bool Open(const CStr& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    // Runs one statement without rows; false when closed or it fails.
    bool Exec(const char* sql, std::initializer_list<SqlArg> args = {});
    // Runs a query and hands each row to OnRow in the mode; the row count
    // stays readable. False when closed or it fails.
    bool ExecQuery(i32 mode, const char* sql, std::initializer_list<SqlArg> args = {});
    i32 GetRowCount() const { return m_rowCount; }
    // Reads the options row ("select visible, ... from opt where id=1", or
    // the tourism columns while the tourism flag is set).
    void ReadOptions();
    void SetVisible(bool on);
    void SetAudible(bool on);
    // The range and sound of the current mode (written by the alert dialogs).
    bool SetRange(i32 metres);
    bool SetVoice(i32 sound);
    // Stores name as catName; the in-memory display name stays.
    bool SetDisplayName(const CStr& name);
    void SaveIcon();
    void LoadIcons();
    // The display name, else the set name.
    CStr GetDisplayName() const;
    // The picture of the type, else the set's icon (may be empty).
    CStrA GetTypeIcon(i32 type) const;

    // --- favourites ---
    bool ReadFavorite(i32 id, FavoriteRecord& record);
    // Inserts a favourite (type 0, county -1, or the record's own with
    // keepKind); false when it fails.
    bool AddFavorite(const FavoriteRecord& record, bool keepKind = false);
    bool UpdateFavorite(i32 id, const FavoriteRecord& record);
    bool DeleteFavorite(i32 id);
    // The favourites whose search name starts with the key of text (every
    // one with a search name for an empty key), ordered by search name,
    // appended to items.
    void ListFavorites(const CStr& text, std::vector<FavoriteListItem>& items, i32 count, i32 offset);
    bool GetNthFavorite(const CStr& text, FavoriteListItem& item, i32 n);
    i32 CountFavorites(const CStr& text);
    // The favourites inside the rectangle (corners in any order, bounds
    // included); clears hits first unless append.
    i32 QueryArea(i32 lat1, i32 lon1, i32 lat2, i32 lon2, std::vector<FavoriteHit>& hits, bool append);
    // The same rectangle widened by margin metres; clears hits; type 0.
    i32 QueryAreaWithMargin(i32 lat1, i32 lon1, i32 lat2, i32 lon2, std::vector<FavoriteHit>& hits, i32 margin);

    // --- foreign point-of-interest tables ---
    i32 ListCounties(std::vector<CStr>& names);
    i32 ListByCounty(i32 county, std::vector<CStr>& names, std::vector<i32>& ids);
    i32 ListInformations(i32 parent, std::vector<CStr>& names, std::vector<i32>& ids);
    i32 ListAdvancedInfo(i32 pinfo, std::vector<CStr>& names, std::vector<i32>& ids);
    i32 ListImages(i32 parent, std::vector<i32>& ids, std::vector<CStr>& descriptions);
    CStrA GetImage(i32 id);
    // Name and position of an entry and its general information text
    // (at most 375 bytes and "..."), else its name.
    void GetEntrySummary(i32 id, CStr& name, CStr& text, i32& lat, i32& lon);
    // The text of an advanced information page, whole.
    CStr GetAdvancedText(i32 id);

    // --- fields ---
    const CStr& GetSetName() const { return m_setName; }
    void SetSetName(const CStr& name) { m_setName = name; }
    const CStr& GetDisplayNameField() const { return m_displayName; }
    void SetDisplayNameField(const CStr& name) { m_displayName = name; }
    bool IsShown() const { return m_shown != 0; }
    bool AlertsOn() const { return m_alertsOn != 0; }
    i32 GetRange() const { return m_range; }
    i32 GetVoice() const { return m_voice; }
    i32 GetCategoryType() const { return m_categoryType; }
    i32 GetPriority() const { return m_priority; }
    const CStrA& GetIcon() const { return m_icon; }
    void SetIcon(const CStrA& icon) { m_icon = icon; }
    const std::vector<FavTypeIcon>& GetTypeIcons() const { return m_typeIcons; }
    CFavoritesStore* GetStore() const { return m_store; }
    void SetStore(CFavoritesStore* store) { m_store = store; }
    i32 GetPosition() const { return m_position; }
    void SetPosition(i32 position) { m_position = position; }
    // The run-unique id of the set (never 0).
    u32 GetId() const { return m_id; }
    const CStr& GetText() const { return m_text; }
    sqlite3* Handle() const { return m_db; }

    // The hand-over of one row in the mode's way (values as text, null
    // values skipped).
    void OnRow(i32 columns, const char* const* values, const char* const* names);

private:
    // A file that is neither a set nor a readable legacy file, or a legacy
    // file that could not be converted, is kept as ".<name>.unreadable"
    // (first free number appended) so an empty set can take its place.
    static bool KeepAside(const std::string& osPath);
    bool ConvertLegacyFile(const std::string& osPath);
    bool OpenConnection(const std::string& osPath);
    void CreateTables();
    bool InsertOptionsRow();
    void UpgradeLayout();
    i32 ColumnCount(const char* sql);
    // Runs a statement, rows (if any) to OnRow when asRows.
    bool Run(const char* sql, std::initializer_list<SqlArg> args, bool asRows);
    CStrA CatName() const;
    // An id-and-text list query: both outputs and lists cleared first, then
    // filled in row order; the row count.
    i32 RunList(i32 mode, const char* sql, i32 key, std::vector<i32>& ids, std::vector<CStr>& texts);

    CStr m_setName;
    CStr m_displayName;
    u8 m_shown = 1;
    u8 m_alertsOn = 0;
    i32 m_range = 200;
    i32 m_voice = 0;
    i32 m_categoryType = 0;
    i32 m_priority = 0;
    CStrA m_icon;
    std::vector<FavTypeIcon> m_typeIcons;
    sqlite3* m_db = nullptr;
    CFavoritesStore* m_store = nullptr;
    i32 m_rowCount = 0;
    i32 m_rowMode = 0;
    FavoriteRecord* m_recordTarget = nullptr;
    std::vector<FavoriteListItem>* m_itemTarget = nullptr;
    std::vector<FavoriteHit>* m_hitTarget = nullptr;
    i32* m_countTarget = nullptr;
    i32 m_position = 0;
    std::vector<CStr> m_nameList;
    std::vector<CStr> m_textList;
    std::vector<i32> m_idList;
    i32 m_latitude = 0;
    i32 m_longitude = 0;
    CStr m_text;
    u32 m_textLimit = 0; // 0: none
    u32 m_id;
};
