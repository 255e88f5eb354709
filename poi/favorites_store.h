// All favourites sets of the favourites folder, the map's favourites query
// and the proximity alerts.
//
// CFavoritesStore holds one CFavoritesDb for every set file of the folder,
// sorted by priority and display name, with an index from display name to
// position. It creates, renames and deletes sets, answers the map's
// favourites layer (IFavoritesStore) and collects the favourites near the
// vehicle for the position tick's alert step.
//
// The folder's plain files are the sets, except hidden names (the
// conversion's temporaries and kept-aside files start with ".") and
// SQLite's "-journal", "-wal" and "-shm" files, which are never opened,
// converted or deleted here: SQLite rolls a hot journal back when its set
// is opened.
//
// Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "poi/favorites_db.h"
#include "scene/favorites_store.h"

#include <list>
#include <map>
#include <memory>
#include <vector>

// One favourite already announced by the proximity alerts.
struct FavAlertEntry
{
    u32 setId = 0;
    i32 id = -1;
    i32 lat = 0;
    i32 lon = 0;
    i16 type = 0;
};

// The favourites already announced, in the order they were added.
class FavAlertList
{
public:
    void Append(u32 setId, i32 id, i32 lat, i32 lon, i16 type) { m_entries.push_back({setId, id, lat, lon, type}); }
    size_t Count() const { return m_entries.size(); }
    std::list<FavAlertEntry>& Entries() { return m_entries; }
    const std::list<FavAlertEntry>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

private:
    std::list<FavAlertEntry> m_entries;
};

// True when both name a set and the entry is the favourite id of that set.
bool IsSameFavourite(const FavAlertEntry& entry, u32 setId, i32 id);

// The entry of a foreign point-of-interest database the entry pages show:
// its set by run-unique id (0: none; a deleted set's id finds nothing), its
// fav id and the name of the county it was chosen in.
struct ForeignEntry
{
    u32 setId = 0;
    i32 entryId = 0;
    CStr countyName;
};

class CFavoritesStore : public IFavoritesStore
{
public:
    // The folder is set by SetFolder (start-up: the program folder followed
    // by "/favorites") before the first scan.
    CFavoritesStore() = default;
    explicit CFavoritesStore(const CStr& folder) { SetFolder(folder); }
    ~CFavoritesStore() override;
    CFavoritesStore(const CFavoritesStore&) = delete;
    CFavoritesStore& operator=(const CFavoritesStore&) = delete;

    // Keeps the folder (with a trailing "/") and creates it when missing.
    void SetFolder(const CStr& folder);
    const CStr& GetFolder() const { return m_folder; }

    // Closes every set and empties the list.
    void CloseAll();
    // Reads every set of the folder, sorted.
    void ScanFolder();
    // The names of the folder's set files, in the order the file system
    // gives them.
    std::vector<CStr> ListFolderFiles() const;
    // Adds a set (the caller sorts): setName empty makes the file name from
    // the display name. A set whose file fails to open is listed closed.
    bool AddDb(const CStr& displayName, const CStr& setName);

    // Position of the set of that display name; -1 when none.
    i32 FindDb(const CStr& name) const;
    // The set of that display name, created when there is none and the name
    // may be used; null otherwise.
    CFavoritesDb* GetDb(const CStr& name);
    CFavoritesDb* GetDbAt(i32 position) const;
    // The set of a run-unique id; null when there is none (deleted).
    CFavoritesDb* FindDbById(u32 setId) const;
    i32 GetCount() const { return static_cast<i32>(m_list.size()); }
    void GetDisplayNames(std::vector<CStr>& names) const;
    bool RenameDb(const CStr& oldName, const CStr& newName);
    bool DeleteDb(const CStr& name);
    // Whether a new set or file may take the name (see the .cpp).
    bool CanCreateSet(const CStr& name) const;
    // Reads every set's options row again (after the tourism flag changed).
    void ReloadOptions();
    void RebuildIndex();

    // The current foreign entry, written by the foreign entry list and read
    // by the entry pages; unset until the list writes it.
    void SetForeignEntry(const ForeignEntry& entry) { m_foreignEntry = entry; }
    const ForeignEntry& GetForeignEntry() const { return m_foreignEntry; }

    // IFavoritesStore: every shown set in list order, appending.
    i32 QueryRect(i32 lat1, i32 lon1, i32 lat2, i32 lon2, std::vector<FavoriteHit>& hits) override;
    CStrA GetTypeIcon(u32 setId, i32 type) const override;
    u32 GetIconKind(u32 setId) const override;
    bool ReadFavorite(u32 setId, i32 id, FavoriteRecord& record) override;

    // Clears hits, then collects the favourites of every set with alerts on
    // around a position: mode 0 the plain box, mode 2 the box stretched
    // toward the heading (whole degrees, 0 north), other modes nothing;
    // percent scales every radius. The number of hits.
    i32 CheckProximityAlerts(i32 lat, i32 lon, i32 mode, std::vector<FavoriteHit>& hits, i32 heading, i32 percent);

    // The file name of a display name: its transliteration (code page 1250,
    // case kept), each byte one character, apostrophes removed on request.
    static CStr MakeFileName(const CStr& displayName, bool dropApostrophes);

private:
    void Sort();
    // The naming rules alone: not empty, no leading ".", no "?", "*", "/",
    // "\" or control character, not a name the scan skips.
    static bool IsUsableName(const CStr& name);
    // A file of that name can be made in the folder and none exists.
    bool IsFreeFile(const CStr& fileName) const;

    CStr m_folder;
    std::map<CStr, i32, bool (*)(const CStr&, const CStr&)> m_index{
        [](const CStr& a, const CStr& b) { return a.Compare(b) < 0; }};
    ForeignEntry m_foreignEntry;
    std::vector<std::unique_ptr<CFavoritesDb>> m_list;
};

// The sort order of sets: smaller priority first, then smaller display name.
bool CompareFavoritesDb(const CFavoritesDb& a, const CFavoritesDb& b);
