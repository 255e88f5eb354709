// One favourites set over SQLite 3: opening, conversion, upgrade, options,
// favourites and the foreign point-of-interest tables.
#include "poi/favorites_db.h"

#include "core/fixed.h"
#include "core/text_convert.h"
#include "core/translit.h"
#include "platform/safe_file.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// One switch for all sets. It selects the plain or the "Tourism" columns of opt for reading and
// writing. Changing it reads nothing, so a set keeps the values of the old columns until its
// ReadOptions runs.
bool g_favoritesTourism = false;
// Numbers the set objects as they are constructed; the id is not stored in the file.
u32 g_nextSetId = 1;

// The table is meant to hold a single row with id 1, which InsertOptionsRow makes and the setters
// address. It has 13 columns, a count that UpgradeLayout depends on.
constexpr const char* kCreateOpt =
    "create table opt(id integer, icon blob, visible integer, audible integer, range integer, voice integer, "
    "visibleTourism integer, audibleTourism integer, rangeTourism integer, voiceTourism integer, catType integer, "
    "catName varchar, catPriority integer)";
// Twelve columns; UpgradeLayout knows the older layout by its ten. sname holds the key from
// MakeSearchKey, while name holds the text as entered.
constexpr const char* kCreateFav =
    "create table fav(id integer primary key autoincrement, sname varchar, name varchar, comments varchar, "
    "lat integer, lon integer, address varchar, phone varchar, mail varchar, web varchar, type integer, "
    "county integer)";
// The index on sname serves the prefix search and its sort order, the one on lat and lon the area
// queries.
constexpr const char* kCreateIndexes[] = {
    "create index id on fav(id)",
    "create index name on fav(sname)",
    "create index pos on fav(lat, lon)",
};
// The name of the general information page of a foreign entry.
constexpr const char* kGeneralInformation = "General information";
// The longest legacy file read (a favourite takes some dozens of bytes).
constexpr size_t kLegacyMaxBytes = 256u * 1024 * 1024;
// Positions are 1/3,600,000 degree; one metre of latitude is 32 units.
constexpr i32 kUnitsPerMetre = 32;

// Low 32 bits of a base-10 number in text, as the row handler reads them.
i32 Number(const char* text)
{
    // "4294967295" gives -1, and text without a number gives 0.
    return static_cast<i32>(static_cast<u32>(static_cast<unsigned long long>(std::strtoll(text, nullptr, 10))));
}

CStr Text(const char* text)
{
    // The pointer must not be null; the callers test the column value before they come here.
    return Utf8ToWide(text, std::strlen(text));
}

// Truncates a fixed value toward zero.
i64 IntPart(CFixed value)
{
    // The low 32 bits are the fraction. Negating around the shift turns -1.5 into -1, where a
    // plain shift would round down to -2.
    return value.raw >= 0 ? value.raw >> 32 : -((-value.raw) >> 32);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A bare file name gives ".". For "/a.db" the result is empty, and the "/." that the callers
    // append still forms a path in the root folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path)
{
    // Tested by opening for reading, so a file that may not be read counts as missing.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

u32 ReadU32(const u8* p)
{
    // Lowest byte first, put together byte by byte so that the data needs no alignment.
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// A prepared statement, finalized when it goes.
class Statement
{
public:
    // If preparing or any binding fails, m_stmt stays null and Step returns SQLITE_MISUSE. Loops
    // that run while Step gives SQLITE_ROW then simply do not start, so a query on a missing table
    // reads like an empty one.
    Statement(sqlite3* db, const char* sql, std::initializer_list<SqlArg> args)
    {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        {
            m_stmt = nullptr;
            return;
        }
        // SQLite numbers the parameters of a statement from 1.
        int index = 1;
        for (const SqlArg& arg : args)
        {
            int rc = SQLITE_OK;
            switch (arg.kind)
            {
            case SqlArg::Kind::Int:
                rc = sqlite3_bind_int64(m_stmt, index, arg.number);
                break;
            case SqlArg::Kind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes. The argument list may consist of
                // temporaries that are gone when the statement is stepped.
                rc = sqlite3_bind_text(m_stmt, index, arg.bytes.GetData(), static_cast<int>(arg.bytes.GetLength()),
                                       SQLITE_TRANSIENT);
                break;
            case SqlArg::Kind::Blob:
                rc = sqlite3_bind_blob(m_stmt, index, arg.bytes.GetData(), static_cast<int>(arg.bytes.GetLength()),
                                       SQLITE_TRANSIENT);
                break;
            case SqlArg::Kind::Null:
                rc = sqlite3_bind_null(m_stmt, index);
                break;
            }
            if (rc != SQLITE_OK)
            {
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                return;
            }
            index++;
        }
    }
    ~Statement()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool IsValid() const { return m_stmt != nullptr; }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE; }
    sqlite3_stmt* Get() const { return m_stmt; }

    // The bytes of a blob column by their count.
    CStrA Blob(int column) const
    {
        // The blob is asked for before its size, the order SQLite recommends for this pair of
        // calls.
        const void* data = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data && size > 0 ? CStrA(data, static_cast<u32>(size)) : CStrA();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The value of a named column of a row handed to OnRow; null when the row
// has no such column or its value is null.
const char* Column(i32 columns, const char* const* values, const char* const* names, const char* name)
{
    // The first match counts, and case is ignored because the names come from the table definition
    // or the query text.
    for (i32 i = 0; i < columns; i++)
        if (names[i] && strcasecmp(names[i], name) == 0)
            return values[i];
    return nullptr;
}
}

// The units of longitude per metre at a latitude (1/3,600,000 degree): 32
// divided by the cosine of the latitude.
CFixed LongitudeUnitsPerMetre(i64 latitude)
{
    // A latitude of 216,000,000 is 60 degrees; its cosine of 0.5 gives about 64 units per metre,
    // twice the value at the equator.
    const CFixed degrees = CFixed::FromInt(static_cast<i32>(latitude)) / CFixed::FromInt(3600000);
    const CFixed cosine = FixedSin(degrees * kDegToRad, kCosinePhase);
    // Near a pole the cosine is held above 1/4096, so the reach stays finite.
    constexpr CFixed kSmallestCosine = CFixed::FromRaw(i64(1) << 20);
    // The floor also catches a cosine of zero or below, so the division is always defined and the
    // result is at most 32 * 4096 = 131,072.
    return CFixed::FromInt(kUnitsPerMetre) / (cosine.raw < kSmallestCosine.raw ? kSmallestCosine : cosine);
}

bool GetFavoritesTourism()
{
    return g_favoritesTourism;
}

void SetFavoritesTourism(bool on)
{
    g_favoritesTourism = on;
}

CStrA MakeSearchKey(const CStr& text)
{
    // Stored names and search texts must both pass through here, or they would not compare. A
    // change to the conversion would leave the sname values already in the files out of step with
    // new searches.
    const CStrA key = TransliterateByCodePage(text, kCodePageLatin, true);
    CStr widened;
    // The transliterated key has one byte per character; each is widened so that the key can be
    // stored as UTF-8 text like the other columns.
    for (u32 i = 0; i < key.GetLength(); i++)
        widened.AppendChar(static_cast<char16_t>(key.GetAt(i)));
    return WideToUtf8(widened);
}

// Reads a 32-bit count of UTF-16 units and then the units, low byte first, and moves the offset
// past them. On failure the offset may already stand behind the count, so the caller cannot try
// again from it.
bool ReadLegacyString(const u8* data, size_t size, size_t& offset, CStr& text)
{
    text.Clear();
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (offset > size || size - offset < 4)
        return false;
    const u32 count = ReadU32(data + offset);
    offset += 4;
    // Halving the rest instead of doubling the count avoids an overflow on a huge count. With 7
    // bytes left, at most 3 units are accepted.
    if (count > (size - offset) / 2)
        return false;
    // An empty string is a success, and the text was cleared above.
    if (count == 0)
        return true;
    char16_t* units = text.GetBuffer(count);
    for (u32 i = 0; i < count; i++)
        units[i] = static_cast<char16_t>(data[offset + 2 * i] | data[offset + 2 * i + 1] << 8);
    text.ReleaseBuffer(count);
    offset += 2 * static_cast<size_t>(count);
    return true;
}

bool ParseLegacyFavorites(const u8* data, size_t size, std::vector<FavoriteRecord>& records)
{
    records.clear();
    size_t offset = 0;
    if (size < 4)
        return true; // no header length: an empty set
    // The length is in 16-bit units. The header itself is skipped unread, and a negative length
    // makes the file invalid.
    const i32 headerUnits = static_cast<i32>(ReadU32(data));
    offset = 4;
    if (headerUnits < 0)
        return false;
    if (static_cast<u64>(headerUnits) * 2 > size - offset)
        return false;
    offset += static_cast<size_t>(headerUnits) * 2;
    if (size - offset < 4)
        return true; // the file ends after its header
    const i32 count = static_cast<i32>(ReadU32(data + offset));
    offset += 4;
    // A negative count runs no round and yields an empty set. One damaged entry fails the whole
    // file; records read up to then stay in the vector, so the caller must go by the result.
    for (i32 n = 0; n < count; n++)
    {
        FavoriteRecord record;
        if (!ReadLegacyString(data, size, offset, record.name) ||
            !ReadLegacyString(data, size, offset, record.comments))
            return false;
        // A successful ReadLegacyString leaves the offset at or below the size, so this
        // subtraction cannot wrap.
        if (size - offset < 8)
            return false;
        record.lat = static_cast<i32>(ReadU32(data + offset));
        record.lon = static_cast<i32>(ReadU32(data + offset + 4));
        offset += 8;
        if (!ReadLegacyString(data, size, offset, record.address) ||
            !ReadLegacyString(data, size, offset, record.phone) ||
            !ReadLegacyString(data, size, offset, record.mail) || !ReadLegacyString(data, size, offset, record.web))
            return false;
        records.push_back(std::move(record));
    }
    return true;
}

CStrA ShortenText(const CStrA& text, u32 limit)
{
    CStrA result = text;
    const u32 length = text.GetLength();
    if (length > limit)
    {
        u32 cut = limit;
        // text[limit] is the first byte that would be cut off. In "The old mill", limit 7 falls on
        // a blank and keeps "The old"; limit 9 falls inside "mill" and goes back to the blank at
        // 7, with the same result.
        if (text[limit] != ' ')
        {
            // Back to a blank or a full stop at or before the limit.
            u32 at = limit + 1;
            bool found = false;
            while (at > 0)
            {
                // Lowered before the test, which is why the search starts at limit + 1: the limit
                // itself is tested first and index 0 last, without the unsigned value wrapping.
                at--;
                if (text[at] == ' ' || text[at] == '.')
                {
                    found = true;
                    break;
                }
            }
            if (found)
                cut = at;
            else
                while (cut > 0 && (text.GetAt(cut) & 0xC0) == 0x80)
                    cut--; // never inside a character
        }
        // The byte at the cut is left out, so the blank or full stop found above is dropped.
        result = text.Mid(0, cut);
    }
    // Added in every case, so the result can be up to limit + 3 bytes long.
    result += "...";
    return result;
}

// ---- CFavoritesDb ---------------------------------------------------------

CFavoritesDb::CFavoritesDb() : m_id(g_nextSetId++)
{
}

CFavoritesDb::~CFavoritesDb()
{
    Close();
}

void CFavoritesDb::Close()
{
    // sqlite3_close refuses while statements are open. The statements here are local Statement
    // objects and finalized by the time the set is closed.
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool CFavoritesDb::OpenConnection(const std::string& osPath)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(osPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    {
        // SQLite can return a handle even when opening fails, and it has to be closed too; closing
        // null does nothing.
        sqlite3_close(db);
        return false;
    }
    // The rollback journal beside the file and every commit on the disk.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    m_db = db;
    return true;
}

// Moves "/data/a.fav" to "/data/.a.fav.unreadable", or, if that name is taken, to the same name
// followed by 1, 2 and so on up to 999. An older file kept there is not overwritten.
bool CFavoritesDb::KeepAside(const std::string& osPath)
{
    const std::string base = FolderOf(osPath) + "/." + BaseName(osPath) + ".unreadable";
    for (int n = 0; n < 1000; n++)
    {
        const std::string target = n == 0 ? base : base + std::to_string(n);
        if (plat::RenameNoReplace(osPath, target))
            return true;
        // If the target does not exist, the name was not the obstacle, and another number would
        // not help.
        if (!Exists(target))
            return false; // the move itself fails
    }
    return false;
}

bool CFavoritesDb::Open(const CStr& path)
{
    if (m_db)
        return true;
    const std::string osPath = WideToUtf8String(path);
    // A file whose first six bytes are not "SQLite" is a legacy file; one
    // that cannot be read or is shorter counts as a database.
    bool legacy = false;
    if (FILE* file = std::fopen(osPath.c_str(), "rb"))
    {
        char head[6];
        // All six bytes must have been read, so an empty or very short file goes on to SQLite,
        // which treats an empty file as a new database.
        legacy = std::fread(head, 1, 6, file) == 6 && std::memcmp(head, "SQLite", 6) != 0;
        std::fclose(file);
    }
    // Conversion is tried first, and only if it fails is the file moved aside, which leaves the
    // path free for a new database. If neither works, the old file still occupies the path and
    // opening has to stop.
    if (legacy && !ConvertLegacyFile(osPath) && !KeepAside(osPath))
        return false;
    if (!OpenConnection(osPath))
        return false;
    if (sqlite3_exec(m_db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) == SQLITE_NOTADB)
    {
        // Neither a set nor a legacy file: kept, and an empty set in place.
        Close();
        // With the old file out of the way, opening the same path creates an empty database.
        if (!KeepAside(osPath) || !OpenConnection(osPath))
            return false;
    }
    // A missing opt table makes the query fail with a row count of 0, so a new file and one
    // without options take the same branch below.
    ExecQuery(kRowCount, "select * from opt");
    if (m_rowCount >= 1)
        UpgradeLayout();
    else
    {
        m_icon.Clear();
        CreateTables();
        // Without its row, opt is dropped again, so the next Open finds no options and starts
        // over.
        if (!InsertOptionsRow())
            Exec("drop table opt");
        SaveIcon();
    }
    LoadIcons();
    return true;
}

void CFavoritesDb::CreateTables()
{
    // The results in this method are not checked: dropping a table that does not exist fails, and
    // the next step runs all the same.
    Exec("drop table opt");
    Exec(kCreateOpt);
    // fav is dropped only when it holds no row, so favourites survive the rebuilding of opt. When
    // it does hold rows, the create below fails on the existing table and leaves it as it was.
    ExecQuery(kRowCount, "select id from fav limit 1");
    if (m_rowCount == 0)
        Exec("drop table fav");
    Exec(kCreateFav);
    for (const char* index : kCreateIndexes)
        Exec(index);
}

CStrA CFavoritesDb::CatName() const
{
    // Gives the set name as long as no display name has been read, so the column does not start
    // empty for a named set.
    return WideToUtf8(GetDisplayName());
}

bool CFavoritesDb::InsertOptionsRow()
{
    // Both groups of columns start from the same members, so the set behaves alike in either mode
    // at first. The icon is not listed and stays null until SaveIcon.
    return Exec("insert into opt(id, visible, audible, range, voice, visibleTourism, audibleTourism, rangeTourism, "
                "voiceTourism, catType, catName, catPriority) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {1, i32(m_shown), i32(m_alertsOn), m_range, m_voice, i32(m_shown), i32(m_alertsOn), m_range, m_voice,
                 0, CatName(), 0});
}

i32 CFavoritesDb::ColumnCount(const char* sql)
{
    Statement statement(m_db, sql, {});
    if (!statement.IsValid())
        return 0;
    // The count comes from the statement, not from a row, so an empty table still reports its
    // columns. A missing table gives 0.
    statement.Step();
    return sqlite3_column_count(statement.Get());
}

void CFavoritesDb::UpgradeLayout()
{
    // Every step may fail (a column that exists already); the next runs.
    const auto catNameStep = [this] {
        Exec("alter table opt ADD catName varchar");
        Exec("update opt set catName=?", {CatName()});
    };
    const auto catPriorityStep = [this] {
        Exec("alter table opt ADD catPriority integer");
        Exec("update opt set catPriority=?", {0});
    };
    // Layouts are told apart by the number of columns. Ten in fav is the oldest known here,
    // lacking type and county, and its opt is given every column from voice on.
    if (ColumnCount("select * from fav") == 10)
    {
        Exec("alter table fav ADD type integer");
        Exec("update fav set type=?", {0});
        Exec("alter table fav ADD county integer");
        // The same value that AddFavorite writes for an entry without a county.
        Exec("update fav set county=?", {-1});
        Exec("alter table opt ADD voice integer");
        Exec("update opt set voice=?", {0});
        Exec("alter table opt ADD visibleTourism integer");
        // The tourism switch starts as a copy of the plain one, so an upgraded set looks the same
        // in both modes. The audible switch and the range are treated likewise.
        Exec("update opt set visibleTourism=opt.visible");
        Exec("alter table opt ADD audibleTourism integer");
        Exec("update opt set audibleTourism=opt.audible");
        Exec("alter table opt ADD rangeTourism integer");
        Exec("update opt set rangeTourism=opt.range");
        Exec("alter table opt ADD voiceTourism integer");
        Exec("update opt set voiceTourism=?", {0});
        Exec("alter table opt ADD catType integer");
        Exec("update opt set catType=?", {0});
        catNameStep();
        catPriorityStep();
        return;
    }
    const i32 optColumns = ColumnCount("select * from opt");
    // 11 columns lack catName and catPriority, 12 lack only catPriority. The current 13 match
    // neither branch and nothing is changed.
    if (optColumns == 11)
    {
        catNameStep();
        catPriorityStep();
    }
    else if (optColumns == 12)
    {
        catPriorityStep();
    }
}

bool CFavoritesDb::ConvertLegacyFile(const std::string& osPath)
{
    std::string bytes;
    if (!plat::ReadWholeFile(osPath, bytes, kLegacyMaxBytes))
        return false;
    std::vector<FavoriteRecord> records;
    // Parsed completely before anything is written, so a damaged file leaves no temporary behind.
    if (!ParseLegacyFavorites(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), records))
        return false;
    // The new set is made whole in a hidden temporary beside the file, then
    // replaces it in one rename: a kill leaves the legacy file or the set.
    const std::string temporary = FolderOf(osPath) + "/." + BaseName(osPath) + ".convert";
    // An interrupted conversion may have left these. An old database would bring its rows into the
    // new set, and SQLite could apply a leftover journal to the new file.
    plat::RemoveFile(temporary);
    plat::RemoveFile(temporary + "-journal");
    // From here to Close, m_db is the temporary file, so the table and insert methods below write
    // there and not into the legacy file.
    if (!OpenConnection(temporary))
        return false;
    m_icon.Clear();
    CreateTables();
    // All inserts share one transaction. Outside it, each would be a commit of its own, forced to
    // the disk by the synchronous setting.
    bool ok = InsertOptionsRow() && Exec("begin transaction");
    for (size_t i = 0; ok && i < records.size(); i++)
        ok = AddFavorite(records[i]);
    ok = ok && Exec("commit transaction");
    // Closed before the rename and on failure as well; SQLite rolls back a transaction that is
    // still open.
    Close();
    if (!ok || !plat::ReplaceFile(temporary, osPath))
    {
        // The legacy file was not touched, so removing the temporary restores the state before the
        // call, and Open can still move the file aside.
        plat::RemoveFile(temporary);
        plat::RemoveFile(temporary + "-journal");
        return false;
    }
    return true;
}

bool CFavoritesDb::Run(const char* sql, std::initializer_list<SqlArg> args, bool asRows)
{
    Statement statement(m_db, sql, args);
    if (!statement.IsValid())
        return false;
    std::vector<const char*> values;
    std::vector<const char*> names;
    for (;;)
    {
        const int rc = statement.Step();
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
        // Stepping goes on even when nobody wants the rows, because only SQLITE_DONE shows that
        // the statement ran to its end.
        if (!asRows)
            continue;
        sqlite3_stmt* stmt = statement.Get();
        const int columns = sqlite3_column_count(stmt);
        values.assign(static_cast<size_t>(columns), nullptr);
        names.assign(static_cast<size_t>(columns), nullptr);
        for (int i = 0; i < columns; i++)
        {
            names[i] = sqlite3_column_name(stmt, i);
            // The type is asked before the text, since the conversion to text can change it. A
            // null column stays a null pointer, so OnRow can tell it from an empty text.
            if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
                values[i] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        }
        // The pointers hold only until the next step, so OnRow must convert whatever it keeps.
        OnRow(columns, values.data(), names.data());
    }
}

bool CFavoritesDb::Exec(const char* sql, std::initializer_list<SqlArg> args)
{
    return m_db && Run(sql, args, false);
}

bool CFavoritesDb::ExecQuery(i32 mode, const char* sql, std::initializer_list<SqlArg> args)
{
    // Reset before the test for an open database, so callers may use m_rowCount after any outcome,
    // a failed query included.
    m_rowCount = 0;
    if (!m_db)
        return false;
    // The mode tells OnRow where the rows go. For modes with a target pointer the caller sets it
    // before the query and clears it afterwards, as it points at the caller's own data.
    m_rowMode = mode;
    const bool ok = Run(sql, args, true);
    m_rowMode = kRowCount;
    return ok;
}

void CFavoritesDb::OnRow(i32 columns, const char* const* values, const char* const* names)
{
    m_rowCount++;
    const auto column = [&](const char* name) { return Column(columns, values, names, name); };
    // A missing or null column leaves the output as it was, so whatever the variable held before
    // acts as the default.
    const auto number = [&](const char* name, i32& out) {
        if (const char* value = column(name))
            out = Number(value);
    };
    const auto text = [&](const char* name, CStr& out) {
        if (const char* value = column(name))
            out = Text(value);
    };
    switch (m_rowMode)
    {
    case kRowOptions:
    {
        const bool tourism = g_favoritesTourism;
        // Start from the present values, so a null column keeps the option unchanged.
        i32 shown = m_shown;
        i32 alerts = m_alertsOn;
        // The names must agree with the columns ReadOptions selects. Both go by the same global
        // flag, which must not change between the two.
        number(tourism ? "visibleTourism" : "visible", shown);
        number(tourism ? "audibleTourism" : "audible", alerts);
        number(tourism ? "rangeTourism" : "range", m_range);
        number(tourism ? "voiceTourism" : "voice", m_voice);
        m_shown = shown != 0 ? 1 : 0;
        m_alertsOn = alerts != 0 ? 1 : 0;
        number("catType", m_categoryType);
        text("catName", m_displayName);
        number("catPriority", m_priority);
        break;
    }
    case kRowListItems:
        if (m_itemTarget)
        {
            FavoriteListItem item;
            number("id", item.id);
            text("name", item.name);
            m_itemTarget->push_back(std::move(item));
        }
        break;
    case kRowCountValue:
        // Taken by position, because the query gives the count(*) column no name.
        if (m_countTarget && columns > 0 && values[0])
            *m_countTarget = Number(values[0]);
        break;
    case kRowHits:
        if (m_hitTarget)
        {
            FavoriteHit hit;
            // Ids are unique only within one file, so a hit needs the set's id beside its own.
            hit.setId = m_id;
            // Stays 0 for hits of QueryAreaWithMargin, whose query does not select the type.
            i32 type = 0;
            number("id", hit.id);
            number("lat", hit.position.lat);
            number("lon", hit.position.lon);
            number("type", type);
            hit.type = static_cast<i16>(type);
            m_hitTarget->push_back(hit);
        }
        break;
    case kRowRecord:
        if (m_recordTarget)
        {
            FavoriteRecord& record = *m_recordTarget;
            // The record keeps these two in 16 bits while the helper writes 32, hence the detour.
            // Starting from the record's own values keeps its defaults when a column is null.
            i32 type = record.type;
            i32 county = record.county;
            text("name", record.name);
            text("comments", record.comments);
            text("address", record.address);
            text("phone", record.phone);
            text("mail", record.mail);
            text("web", record.web);
            number("lat", record.lat);
            number("lon", record.lon);
            number("type", type);
            number("county", county);
            record.type = static_cast<i16>(type);
            record.county = static_cast<i16>(county);
        }
        break;
    case kRowCounties:
        if (const char* name = column("name"))
            m_nameList.push_back(Text(name));
        break;
    case kRowByCounty:
    case kRowInformations:
    case kRowAdvancedInfo:
    case kRowImages:
    {
        // The two lists stay parallel: a missing value gives -1 or "".
        i32 id = -1;
        CStr name;
        number("id", id);
        // Images carry their text in another column than the three other kinds of rows.
        text(m_rowMode == kRowImages ? "description" : "name", name);
        m_idList.push_back(id);
        m_textList.push_back(name);
        break;
    }
    case kRowSummary:
        text("name", m_text);
        number("lat", m_latitude);
        number("lon", m_longitude);
        break;
    case kRowInfoText:
    case kRowAdvancedText:
        if (columns == 1 && values[0] && names[0] && strcasecmp(names[0], "text") == 0)
        {
            const CStrA bytes(values[0], static_cast<u32>(std::strlen(values[0])));
            // Shortened while still UTF-8, so the limit counts bytes and not characters. A limit
            // of 0 passes the text on whole.
            m_text = Utf8ToWide(m_textLimit ? ShortenText(bytes, m_textLimit) : bytes);
        }
        break;
    default:
        break;
    }
}

// Open does not read the options, so this has to run before the switches, range and sound show
// what the file holds, and again after SetFavoritesTourism.
void CFavoritesDb::ReadOptions()
{
    if (g_favoritesTourism)
        ExecQuery(kRowOptions, "select visibleTourism, audibleTourism, rangeTourism, voiceTourism, catType, catName, "
                               "catPriority from opt where id=1");
    else
        ExecQuery(kRowOptions, "select visible, audible, range, voice, catType, catName, catPriority from opt where id=1");
}

void CFavoritesDb::SetVisible(bool on)
{
    // Compares with the member, not with the file. The member must therefore belong to the current
    // group of columns, or a needed write is skipped.
    if (m_db && (m_shown != 0) != on)
        Exec(g_favoritesTourism ? "update opt set visibleTourism=? where id=1" : "update opt set visible=? where id=1",
             {on ? 1 : 0});
    // Follows even without an open database, so the set can be switched in memory.
    m_shown = on ? 1 : 0;
}

void CFavoritesDb::SetAudible(bool on)
{
    if (m_db && (m_alertsOn != 0) != on)
        Exec(g_favoritesTourism ? "update opt set audibleTourism=? where id=1" : "update opt set audible=? where id=1",
             {on ? 1 : 0});
    m_alertsOn = on ? 1 : 0;
}

bool CFavoritesDb::SetRange(i32 metres)
{
    // No comparison here, unlike the two switches: each call writes. The member changes first, so
    // it has the new value even when the result is false.
    m_range = metres;
    return Exec(g_favoritesTourism ? "update opt set rangeTourism=? where id=1" : "update opt set range=? where id=1",
                {metres});
}

bool CFavoritesDb::SetVoice(i32 sound)
{
    m_voice = sound;
    return Exec(g_favoritesTourism ? "update opt set voiceTourism=? where id=1" : "update opt set voice=? where id=1",
                {sound});
}

bool CFavoritesDb::SetDisplayName(const CStr& name)
{
    // Writes the file only; GetDisplayName gives the new name once ReadOptions has read the row
    // again.
    return Exec("update opt set catName=? where id=1", {WideToUtf8(name)});
}

void CFavoritesDb::SaveIcon()
{
    if (!m_db)
        return;
    // Stored as a blob, the one type LoadIcons accepts. An empty icon becomes null and not a blob
    // of length zero.
    if (m_icon.IsNotEmpty())
        Exec("update opt set icon=? where id = 1", {SqlArg::Blob(m_icon)});
    else
        Exec("update opt set icon=null where id = 1");
}

void CFavoritesDb::LoadIcons()
{
    m_icon.Clear();
    m_typeIcons.clear();
    {
        Statement statement(m_db, "select icon from opt", {});
        // Each blob found replaces the one before, so with several rows the last one counts.
        while (statement.Step() == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(statement.Get()); i++)
                if (sqlite3_column_type(statement.Get(), i) == SQLITE_BLOB)
                    m_icon = statement.Blob(i);
    }
    // A set without an img table gives an invalid statement; the loop does not run and the list
    // stays empty.
    Statement statement(m_db, "select image, speed from img", {});
    while (statement.Step() == SQLITE_ROW)
    {
        FavTypeIcon icon;
        // The two columns are told apart by their stored type: the blob is the picture, and the
        // integer from speed is the type it belongs to.
        for (int i = 0; i < sqlite3_column_count(statement.Get()); i++)
        {
            const int type = sqlite3_column_type(statement.Get(), i);
            if (type == SQLITE_BLOB)
                icon.icon = statement.Blob(i);
            else if (type == SQLITE_INTEGER)
                icon.type = static_cast<i32>(sqlite3_column_int64(statement.Get(), i));
        }
        m_typeIcons.push_back(std::move(icon));
    }
}

CStr CFavoritesDb::GetDisplayName() const
{
    return m_displayName.IsNotEmpty() ? m_displayName : m_setName;
}

CStrA CFavoritesDb::GetTypeIcon(i32 type) const
{
    for (const FavTypeIcon& icon : m_typeIcons)
        if (icon.type == type)
            return icon.icon;
    // A type without a picture of its own gets the icon of the set, which may be empty.
    return m_icon;
}

// ---- favourites -------------------------------------------------------------

bool CFavoritesDb::ReadFavorite(i32 id, FavoriteRecord& record)
{
    record.Reset();
    record.setId = m_id;
    // Set here because OnRow does not take the id from the row. After a failed read the record
    // still carries both ids.
    record.id = id;
    m_recordTarget = &record;
    const bool ok = ExecQuery(kRowRecord, "select * from fav where id = ?", {id});
    m_recordTarget = nullptr;
    // A query that finds nothing succeeds too, so only the row count shows whether the id exists.
    return ok && m_rowCount > 0;
}

bool CFavoritesDb::AddFavorite(const FavoriteRecord& record, bool keepKind)
{
    // Without keepKind the record's own type and county are ignored, and the entry is stored as
    // type 0 with county -1.
    const i32 type = keepKind ? i32(record.type) : 0;
    const i32 county = keepKind ? i32(record.county) : -1;
    // sname is derived from the name in the same statement. Lists and searches go by sname alone,
    // so the two must change together.
    return Exec("insert into fav(sname, name, comments, lat, lon, address, phone, mail, web, type, county) "
                "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {MakeSearchKey(record.name), WideToUtf8(record.name), WideToUtf8(record.comments), record.lat,
                 record.lon, WideToUtf8(record.address), WideToUtf8(record.phone), WideToUtf8(record.mail),
                 WideToUtf8(record.web), type, county});
}

bool CFavoritesDb::UpdateFavorite(i32 id, const FavoriteRecord& record)
{
    // Type and county are written from the record in every case. A record that was not filled by
    // ReadFavorite first would overwrite them.
    return Exec("update fav set sname=?, name=?, comments=?, lat=?, lon=?, address=?, phone=?, mail=?, web=?, "
                "type=?, county=? where id=?",
                {MakeSearchKey(record.name), WideToUtf8(record.name), WideToUtf8(record.comments), record.lat,
                 record.lon, WideToUtf8(record.address), WideToUtf8(record.phone), WideToUtf8(record.mail),
                 WideToUtf8(record.web), i32(record.type), i32(record.county), id});
}

bool CFavoritesDb::DeleteFavorite(i32 id)
{
    // An id that does not exist also gives true, since the statement runs and merely removes no
    // row.
    return Exec("delete from fav where id = ?", {id});
}

void CFavoritesDb::ListFavorites(const CStr& text, std::vector<FavoriteListItem>& items, i32 count, i32 offset)
{
    const CStrA key = MakeSearchKey(text);
    m_itemTarget = &items;
    // The key is also empty when nothing of the text survives transliteration, and then everything
    // is listed. In "limit ?, ?" SQLite takes the offset first and the count second; a negative
    // count means no limit.
    if (key.IsEmpty())
        ExecQuery(kRowListItems, "select id, name from fav where sname is not null order by sname limit ?, ?",
                  {offset, count});
    else
    {
        // Names that start with the key, as a range on the index: every
        // such name lies below the key followed by a byte UTF-8 never uses.
        CStrA above = key;
        // For the key "ab" the range takes in "ab" and "abz" but not "ac".
        above += '\xFF';
        ExecQuery(kRowListItems, "select id, name from fav where sname >= ? and sname < ? order by sname limit ?, ?",
                  {key, above, offset, count});
    }
    m_itemTarget = nullptr;
}

bool CFavoritesDb::GetNthFavorite(const CStr& text, FavoriteListItem& item, i32 n)
{
    std::vector<FavoriteListItem> items;
    // n counts from 0 in the sorted list: one row is asked for, after skipping n.
    ListFavorites(text, items, 1, n);
    if (items.empty())
        return false;
    item = items[0];
    return true;
}

i32 CFavoritesDb::CountFavorites(const CStr& text)
{
    const CStrA key = MakeSearchKey(text);
    i32 count = 0;
    m_countTarget = &count;
    // The same conditions as in ListFavorites, so the result is the full length of the list that
    // is read there in parts.
    if (key.IsEmpty())
        ExecQuery(kRowCountValue, "select count(*) from fav where sname is not null");
    else
    {
        CStrA above = key;
        above += '\xFF';
        ExecQuery(kRowCountValue, "select count(*) from fav where sname >= ? and sname < ?", {key, above});
    }
    m_countTarget = nullptr;
    return count;
}

i32 CFavoritesDb::QueryArea(i32 lat1, i32 lon1, i32 lat2, i32 lon2, std::vector<FavoriteHit>& hits, bool append)
{
    if (!append)
        hits.clear();
    // The corners may come in any order; the range conditions need the smaller value first.
    if (lat1 > lat2)
        std::swap(lat1, lat2);
    if (lon1 > lon2)
        std::swap(lon1, lon2);
    m_hitTarget = &hits;
    ExecQuery(kRowHits, "select id, lat, lon, type from fav where lat>=? and lat<=? and lon>=? and lon<=?",
              {lat1, lat2, lon1, lon2});
    m_hitTarget = nullptr;
    // The rows of this query only; with append, hits also holds those of earlier calls.
    return m_rowCount;
}

i32 CFavoritesDb::QueryAreaWithMargin(i32 lat1, i32 lon1, i32 lat2, i32 lon2, std::vector<FavoriteHit>& hits,
                                      i32 margin)
{
    hits.clear();
    if (lat1 > lat2)
        std::swap(lat1, lat2);
    if (lon1 > lon2)
        std::swap(lon1, lon2);
    // Worked out in 64 bits, so widening a position near the end of the 32-bit range does not
    // overflow. A margin of 1000 metres is 32,000 units.
    const i64 reach = static_cast<i64>(kUnitsPerMetre) * margin;
    const i64 south = lat1 - reach;
    const i64 north = lat2 + reach;
    // Degrees of longitude shrink towards the poles, so this margin needs more units than the one
    // in latitude: near 60 degrees, 1000 metres take about 64,000. The west side uses the widened
    // southern edge, the east side the northern one.
    const i64 west = lon1 - IntPart(LongitudeUnitsPerMetre(south) * CFixed::FromInt(margin));
    const i64 east = lon2 + IntPart(LongitudeUnitsPerMetre(north) * CFixed::FromInt(margin));
    m_hitTarget = &hits;
    ExecQuery(kRowHits, "select id, lat, lon from fav where lat>=? and lat<=? and lon>=? and lon<=?",
              {south, north, west, east});
    m_hitTarget = nullptr;
    return m_rowCount;
}

// ---- foreign point-of-interest tables -----------------------------------------

i32 CFavoritesDb::RunList(i32 mode, const char* sql, i32 key, std::vector<i32>& ids, std::vector<CStr>& texts)
{
    ids.clear();
    texts.clear();
    // OnRow only appends to the member lists, so rows of an earlier query must go first. A query
    // that fails then returns two empty lists and 0.
    m_textList.clear();
    m_idList.clear();
    ExecQuery(mode, sql, {key});
    ids = m_idList;
    texts = m_textList;
    return m_rowCount;
}

i32 CFavoritesDb::ListCounties(std::vector<CStr>& names)
{
    names.clear();
    m_nameList.clear();
    ExecQuery(kRowCounties, "select name from counties");
    names = m_nameList;
    return m_rowCount;
}

i32 CFavoritesDb::ListByCounty(i32 county, std::vector<CStr>& names, std::vector<i32>& ids)
{
    // RunList takes the ids before the texts, the reverse of this method's own order.
    return RunList(kRowByCounty, "select id, name from fav where county=?", county, ids, names);
}

i32 CFavoritesDb::ListInformations(i32 parent, std::vector<CStr>& names, std::vector<i32>& ids)
{
    return RunList(kRowInformations, "select id, name from informations where parent=?", parent, ids, names);
}

i32 CFavoritesDb::ListAdvancedInfo(i32 pinfo, std::vector<CStr>& names, std::vector<i32>& ids)
{
    return RunList(kRowAdvancedInfo, "select id, name from advanced_info where pinfo=?", pinfo, ids, names);
}

i32 CFavoritesDb::ListImages(i32 parent, std::vector<i32>& ids, std::vector<CStr>& descriptions)
{
    return RunList(kRowImages, "select id, description from images where parent=?", parent, ids, descriptions);
}

CStrA CFavoritesDb::GetImage(i32 id)
{
    CStrA picture;
    Statement statement(m_db, "select picture from images where id=?", {id});
    // An unknown id, a null picture and a missing table all give an empty result.
    while (statement.Step() == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(statement.Get()); i++)
            if (sqlite3_column_type(statement.Get(), i) == SQLITE_BLOB)
                picture = statement.Blob(i);
    return picture;
}

void CFavoritesDb::GetEntrySummary(i32 id, CStr& name, CStr& text, i32& lat, i32& lon)
{
    m_text.Clear();
    ExecQuery(kRowSummary, "select name, lat, lon from fav where id=?", {id});
    // Taken out now, because the next query writes its text to the same member.
    name = m_text;
    lat = m_latitude;
    lon = m_longitude;
    // Holds for the next query only. It must be back at 0 afterwards, or GetAdvancedText would
    // shorten its text as well.
    m_textLimit = 375;
    ExecQuery(kRowInfoText, "select text from informations where parent=? and name=?",
              {id, CStrA(kGeneralInformation)});
    m_textLimit = 0;
    text = m_text;
}

CStr CFavoritesDb::GetAdvancedText(i32 id)
{
    // Cleared so that an unknown id gives an empty text and not that of the last query.
    m_text.Clear();
    ExecQuery(kRowAdvancedText, "select text from advanced_info where id=?", {id});
    return m_text;
}
