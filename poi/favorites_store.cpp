// The favourites folder's sets: scan, naming, rename, delete, the map query
// and the proximity boxes.
#include "poi/favorites_store.h"

#include "core/text_convert.h"
#include "core/translit.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool EndsWith(const CStr& text, const char16_t* suffix)
{
    const CStr tail(suffix);
    // The length test comes first: lengths are unsigned, so the subtraction would wrap for a text
    // shorter than the suffix.
    return text.GetLength() >= tail.GetLength() && text.Mid(text.GetLength() - tail.GetLength()) == tail;
}

// SQLite's own files beside a set: never sets themselves.
bool IsDatabaseCompanion(const CStr& name)
{
    return EndsWith(name, u"-journal") || EndsWith(name, u"-wal") || EndsWith(name, u"-shm");
}

i32 ClampToI32(i64 value)
{
    // Values beyond the 32-bit range stop at its limit instead of wrapping, so a box edge does not
    // jump to the far side.
    return static_cast<i32>(std::clamp<i64>(value, INT_MIN, INT_MAX));
}
}

bool IsSameFavourite(const FavAlertEntry& entry, u32 setId, i32 id)
{
    return entry.setId != 0 && setId != 0 && entry.setId == setId && entry.id == id;
}

bool CompareFavoritesDb(const CFavoritesDb& a, const CFavoritesDb& b)
{
    if (a.GetPriority() != b.GetPriority())
        return a.GetPriority() < b.GetPriority();
    return a.GetDisplayName().Compare(b.GetDisplayName()) < 0;
}

CFavoritesStore::~CFavoritesStore()
{
    CloseAll();
}

void CFavoritesStore::SetFolder(const CStr& folder)
{
    m_folder = folder;
    // The slash is cut for mkdir and put back below, so a folder given with or without one is
    // stored alike. mkdir makes the last level only; its parents must exist.
    if (m_folder.IsNotEmpty() && m_folder[m_folder.GetLength() - 1] == u'/')
        m_folder.SetLength(m_folder.GetLength() - 1);
    mkdir(WideToUtf8String(m_folder).c_str(), 0755); // an existing folder is fine
    m_folder += u"/";
}

void CFavoritesStore::CloseAll()
{
    // The list owns the sets, so clearing it destroys them and leaves pointers from GetDb, GetDbAt
    // or FindDbById dangling. The index goes too, as it holds positions in this list.
    m_list.clear();
    m_index.clear();
}

std::vector<CStr> CFavoritesStore::ListFolderFiles() const
{
    std::vector<CStr> names;
    DIR* dir = opendir(WideToUtf8String(m_folder).c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue; // hidden: temporaries and kept-aside files
        struct stat info;
        // Links are not followed, so a symbolic link fails the regular-file test just as a
        // subfolder does.
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const CStr name = Utf8ToWide(entry->d_name, std::strlen(entry->d_name));
        if (name.IsEmpty() || IsDatabaseCompanion(name))
            continue;
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

void CFavoritesStore::ScanFolder()
{
    CloseAll();
    // The names are collected in full before the first set is opened, so files SQLite creates
    // while opening cannot disturb the listing.
    for (const CStr& name : ListFolderFiles())
        AddDb(name, name);
    Sort();
}

CStr CFavoritesStore::MakeFileName(const CStr& displayName, bool dropApostrophes)
{
    const CStrA bytes = TransliterateByCodePage(displayName, kCodePageLatin, false);
    CStr name;
    for (u32 i = 0; i < bytes.GetLength(); i++)
    {
        const char c = bytes[i];
        if (dropApostrophes && c == '\'')
            continue;
        // The step through u8 prevents sign extension: where char is signed, byte 0xE9 would
        // otherwise become U+FFE9 instead of U+00E9.
        name.AppendChar(static_cast<char16_t>(static_cast<u8>(c)));
    }
    return name;
}

// Leaves the set at the end of the list, out of order; ScanFolder and GetDb call Sort afterwards.
// True is returned whether or not the file opened.
bool CFavoritesStore::AddDb(const CStr& displayName, const CStr& setName)
{
    auto db = std::make_unique<CFavoritesDb>();
    const CStr fileName = setName.IsNotEmpty() ? setName : MakeFileName(displayName, true);
    db->SetSetName(fileName);
    db->SetDisplayNameField(displayName);
    db->SetStore(this);
    db->SetPosition(GetCount());
    db->Open(m_folder + fileName);
    db->ReadOptions();
    // The key is the name as it stands after ReadOptions. Of two sets with the same display name
    // the later replaces the earlier in the index.
    m_index[db->GetDisplayName()] = GetCount();
    m_list.push_back(std::move(db));
    return true;
}

void CFavoritesStore::Sort()
{
    std::stable_sort(m_list.begin(), m_list.end(),
                     [](const auto& a, const auto& b) { return CompareFavoritesDb(*a, *b); });
    RebuildIndex();
}

void CFavoritesStore::RebuildIndex()
{
    m_index.clear();
    for (i32 i = 0; i < GetCount(); i++)
    {
        m_index[m_list[i]->GetDisplayName()] = i;
        m_list[i]->SetPosition(i);
    }
}

i32 CFavoritesStore::FindDb(const CStr& name) const
{
    const auto found = m_index.find(name);
    return found == m_index.end() ? -1 : found->second;
}

CFavoritesDb* CFavoritesStore::GetDbAt(i32 position) const
{
    return position >= 0 && position < GetCount() ? m_list[position].get() : nullptr;
}

CFavoritesDb* CFavoritesStore::FindDbById(u32 setId) const
{
    for (const auto& db : m_list)
        if (db->GetId() == setId)
            return db.get();
    return nullptr;
}

void CFavoritesStore::GetDisplayNames(std::vector<CStr>& names) const
{
    names.clear();
    for (const auto& db : m_list)
        names.push_back(db->GetDisplayName());
}

bool CFavoritesStore::IsUsableName(const CStr& name)
{
    // A name the folder scan skips would make a set that is gone from the list after the next
    // ScanFolder.
    if (name.IsEmpty() || name[0] == u'.' || IsDatabaseCompanion(name))
        return false;
    for (u32 i = 0; i < name.GetLength(); i++)
    {
        const char16_t c = name[i];
        if (c < 32 || c == u'?' || c == u'*' || c == u'/' || c == u'\\')
            return false;
    }
    return true;
}

bool CFavoritesStore::IsFreeFile(const CStr& fileName) const
{
    // Made and removed again: the name is free and the folder writable.
    const std::string path = WideToUtf8String(m_folder + fileName);
    // O_EXCL makes the open fail on an existing file. Without it the unlink below would delete
    // another set's file. Any other failure, such as a missing folder, also counts as not free.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    close(fd);
    unlink(path.c_str());
    return true;
}

bool CFavoritesStore::CanCreateSet(const CStr& name) const
{
    return IsUsableName(name) && FindDb(name) < 0 && IsFreeFile(name);
}

CFavoritesDb* CFavoritesStore::GetDb(const CStr& name)
{
    const i32 found = FindDb(name);
    if (found >= 0)
        return GetDbAt(found);
    if (!CanCreateSet(name))
        return nullptr;
    // The file the set gets must be free too: a new set never takes the
    // file of another.
    const CStr fileName = MakeFileName(name, true);
    if (!IsUsableName(fileName) || !IsFreeFile(fileName))
        return nullptr;
    AddDb(name, fileName);
    Sort();
    return GetDbAt(FindDb(name));
}

bool CFavoritesStore::RenameDb(const CStr& oldName, const CStr& newName)
{
    CFavoritesDb* db = GetDbAt(FindDb(oldName));
    if (!db)
        return false;
    // Both the new display name and the new file name must be free.
    const CStr fileName = MakeFileName(newName, false);
    // Giving a set its present display name fails here, and so does a new name that maps to its
    // present file name, because that file exists.
    if (!IsUsableName(newName) || FindDb(newName) >= 0 || !CanCreateSet(fileName))
        return false;
    const CStr oldDisplay = db->GetDisplayName();
    const CStr oldPath = m_folder + db->GetSetName();
    const CStr newPath = m_folder + fileName;
    db->SetDisplayName(newName);
    // SQLite finds a journal by the database's path, so the set is closed before its file moves.
    // The name is set before that, while the set is still open.
    db->Close();
    if (!plat::RenameNoReplace(WideToUtf8String(oldPath), WideToUtf8String(newPath)))
    {
        // The file keeps its old name and its old catName.
        db->Open(oldPath);
        db->SetDisplayName(oldDisplay);
        return false;
    }
    db->SetSetName(fileName);
    db->SetDisplayNameField(newName);
    db->Open(newPath);
    Sort();
    return true;
}

bool CFavoritesStore::DeleteDb(const CStr& name)
{
    const i32 position = FindDb(name);
    CFavoritesDb* db = GetDbAt(position);
    if (!db)
        return false;
    const std::string path = WideToUtf8String(m_folder + db->GetSetName());
    db->Close();
    if (!plat::RemoveFile(path))
    {
        db->Open(m_folder + db->GetSetName());
        return false;
    }
    // A journal left by an old crash must not meet a later set of that name.
    plat::RemoveFile(path + "-journal");
    // This destroys the set, so db must not be used from here on. The order stays sorted; only the
    // positions behind it shift down by one, which RebuildIndex corrects.
    m_list.erase(m_list.begin() + position);
    RebuildIndex();
    return true;
}

void CFavoritesStore::ReloadOptions()
{
    for (const auto& db : m_list)
        db->ReadOptions();
}

i32 CFavoritesStore::QueryRect(i32 lat1, i32 lon1, i32 lat2, i32 lon2, std::vector<FavoriteHit>& hits)
{
    for (const auto& db : m_list)
        if (db->IsShown())
            db->QueryArea(lat1, lon1, lat2, lon2, hits, true);
    // Counts what the caller's vector held before too: 5 hits on entry and 3 found give 8.
    return static_cast<i32>(hits.size());
}

CStrA CFavoritesStore::GetTypeIcon(u32 setId, i32 type) const
{
    const CFavoritesDb* db = FindDbById(setId);
    return db ? db->GetTypeIcon(type) : CStrA();
}

u32 CFavoritesStore::GetIconKind(u32 setId) const
{
    const CFavoritesDb* db = FindDbById(setId);
    return db ? static_cast<u32>(db->GetCategoryType()) : 0;
}

bool CFavoritesStore::ReadFavorite(u32 setId, i32 id, FavoriteRecord& record)
{
    CFavoritesDb* db = FindDbById(setId);
    if (!db)
    {
        record.Reset();
        return false;
    }
    return db->ReadFavorite(id, record);
}

i32 CFavoritesStore::CheckProximityAlerts(i32 lat, i32 lon, i32 mode, std::vector<FavoriteHit>& hits, i32 heading,
                                          i32 percent)
{
    // Cleared before the mode test, so an unsupported mode returns an empty list and not old hits.
    hits.clear();
    if (mode != 0 && mode != 2)
        return 0;
    const i64 k = LongitudeUnitsPerMetre(lat).HighWord();
    // A truncating remainder: a negative heading falls in the north sector.
    const i32 h = heading % 360;
    bool fullNorth = true, fullEast = true, fullSouth = true, fullWest = true;
    if (mode == 2)
    {
        // The sectors overlap at the diagonals. Heading 0 keeps only the north side full, 45 keeps
        // north and east, 90 only east, 135 east and south; the other sides are halved below.
        fullNorth = h <= 23 || h >= 337 || (h > 23 && h < 67) || (h > 293 && h < 337);
        fullEast = h > 23 && h < 157;
        fullSouth = h > 113 && h < 247;
        fullWest = h > 203 && h < 337;
    }
    i32 lastRange = 0;
    bool first = true;
    i64 r = 0;
    for (const auto& db : m_list)
    {
        if (!db->AlertsOn())
            continue;
        if (first || db->GetRange() != lastRange)
        {
            lastRange = db->GetRange();
            // Widened before multiplying so that the product cannot overflow 32 bits: range 500 at
            // 200 percent gives 100000 / 100 = 1000.
            r = percent == 100 ? lastRange : static_cast<i64>(lastRange) * percent / 100;
            first = false;
        }
        // A degree of latitude is about 111 km and 3,600,000 units, hence roughly 32 units a
        // metre: 500 metres reach 16000 units, 8000 on a halved side.
        const i64 latReach = r * 32;
        const i64 lonReach = r * k;
        const i64 north = fullNorth ? latReach : latReach / 2;
        const i64 south = fullSouth ? latReach : latReach / 2;
        const i64 east = fullEast ? lonReach : lonReach / 2;
        const i64 west = fullWest ? lonReach : lonReach / 2;
        db->QueryArea(ClampToI32(lat - south), ClampToI32(lon - west), ClampToI32(lat + north), ClampToI32(lon + east),
                      hits, true);
    }
    return static_cast<i32>(hits.size());
}
