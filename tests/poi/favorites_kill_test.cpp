// Killed writers: a child process writes a set and is killed with SIGKILL at
// a random moment; what it committed is in the file, and the file is whole.
#include "poi/favorites_store.h"

#include "tests/poi/favorites_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kRuns = 20;

// The seed is fixed and the generator is shared by the tests of the process, so the delays of one
// test depend on how many were drawn before it.
std::mt19937& Random()
{
    static std::mt19937 random(80);
    return random;
}

// Reads every whole number the child wrote to the pipe.
std::set<int> ReadReported(int fd)
{
    // The loop ends only at end of file, which comes once no process holds the write end. The
    // caller must have closed its own copy, and the child must be dead.
    std::set<int> ids;
    int value = 0;
    std::string pending;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    // Only a number followed by its newline counts; an unfinished tail is dropped.
    for (size_t i = 0; i < pending.size(); i++)
        if (pending[i] == '\n')
        {
            value = std::atoi(pending.substr(start, i - start).c_str());
            ids.insert(value);
            start = i + 1;
        }
    return ids;
}

void KillAfterRandomDelay(pid_t child, int fromMicroseconds, int toMicroseconds)
{
    std::uniform_int_distribution<int> delay(fromMicroseconds, toMicroseconds);
    usleep(static_cast<useconds_t>(delay(Random())));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting reaps the child and makes sure that it has ended before the caller reads the file,
    // so no writer is still at work on it.
    waitpid(child, &status, 0);
}

TEST(FavoritesKill, CommittedFavouritesSurviveAKill)
{
    for (int run = 0; run < kRuns; run++)
    {
        SCOPED_TRACE(run);
        TempDir dir;
        const CStr folder = Utf8ToWide(CStrA(dir.Path("favorites").c_str()));
        {
            // The set exists before the fork, so even a kill before the first insert leaves one
            // set to count. The block ends the store's life first, because an SQLite connection
            // must not be carried across a fork.
            CFavoritesStore store(folder);
            ASSERT_NE(store.GetDb(u"trip"), nullptr);
        }
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(fds[0]);
            CFavoritesStore store(folder);
            store.ScanFolder();
            CFavoritesDb* db = store.GetDb(u"trip");
            // The loop has no end of its own: the child runs until the SIGKILL. On a failure it
            // leaves through _exit, which skips the destructors and so keeps the child from
            // removing the parent's temporary folder.
            for (int i = 1;; i++)
            {
                // The names repeat every 26 inserts (1 gives "nb", 26 gives "na"), so it is the
                // latitude, equal to i, that identifies a favourite.
                const std::u16string name = u"n" + std::u16string(1, u'a' + i % 26);
                if (!db || !db->AddFavorite(Favourite(name.c_str(), i, i)))
                    _exit(1);
                // The number is reported only after AddFavorite has succeeded. A kill between the
                // two leaves a stored favourite that was never reported, but not the reverse.
                const std::string line = std::to_string(i) + "\n";
                // The parent reads nothing until the child is dead. Should the pipe fill up, this
                // write blocks and the child simply waits there for the kill.
                if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                    _exit(1);
            }
        }
        // With this copy of the write end still open, ReadReported would never see the end of the
        // pipe.
        close(fds[1]);
        KillAfterRandomDelay(child, 20000, 200000);
        const std::set<int> reported = ReadReported(fds[0]);
        close(fds[0]);

        // The scan opens the set (rolling back a hot journal) and deletes
        // no journal.
        CFavoritesStore store(folder);
        store.ScanFolder();
        ASSERT_EQ(store.GetCount(), 1);
        CFavoritesDb* db = store.GetDbAt(0);
        std::vector<FavoriteHit> hits;
        // The favourites lie on the diagonal (i, i) with small positive i, so this rectangle from
        // the origin holds all of them.
        const i32 rows = db->QueryArea(0, 0, 1 << 30, 1 << 30, hits, false);
        std::set<int> stored;
        for (const FavoriteHit& hit : hits)
            stored.insert(hit.position.lat);
        // Checked in one direction only: stored may hold one more than reported, when the kill
        // came between the commit and the report.
        for (int id : reported)
            EXPECT_TRUE(stored.count(id)) << "lost committed favourite " << id;
        // The set is closed before the shell opens the same file, so the two checks below read it
        // on their own.
        db->Close();
        const std::string path = dir.Path("favorites/trip");
        EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(Shell(path, "select count(*) from fav;"), std::to_string(rows));
    }
}

TEST(FavoritesKill, JournalOfAKilledWriterIsRolledBackNotDeleted)
{
    // A writer killed inside a transaction leaves a hot journal; the scan
    // keeps it, and opening the set rolls it back.
    TempDir dir;
    const CStr folder = Utf8ToWide(CStrA(dir.Path("favorites").c_str()));
    {
        // As in the test above, the store is gone before the fork; the one favourite added here is
        // the committed state that must come back.
        CFavoritesStore store(folder);
        CFavoritesDb* db = store.GetDb(u"trip");
        ASSERT_NE(db, nullptr);
        db->AddFavorite(Favourite(u"kept", 1, 1));
    }
    const std::string path = dir.Path("favorites/trip");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CFavoritesDb db;
        db.Open(Utf8ToWide(CStrA(path.c_str())));
        // No commit follows, so all 2,000 inserts below belong to one open transaction.
        db.Exec("begin transaction");
        for (int i = 0; i < 2000; i++)
            db.AddFavorite(Favourite(u"lost", 2, 2));
        db.Exec("PRAGMA cache_size=1"); // spill to the file: the journal is hot
        // SIGKILL cannot be caught, so the child stops here and never runs on into the parent's
        // checks.
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    struct stat info;
    // The precondition of the test: without a journal left on disk there would be nothing to roll
    // back.
    ASSERT_EQ(stat((path + "-journal").c_str(), &info), 0);
    CFavoritesStore store(folder);
    const std::vector<CStr> files = store.ListFolderFiles();
    // One file, although the folder holds two: the journal is not listed as a set.
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(stat((path + "-journal").c_str(), &info), 0); // listing kept it
    store.ScanFolder();
    ASSERT_EQ(store.GetCount(), 1);
    // Of the 2,001 favourites written only the committed one remains.
    EXPECT_EQ(store.GetDbAt(0)->CountFavorites(u""), 1);
    store.CloseAll();
    EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(Shell(path, "select name from fav;"), "kept");
}

TEST(FavoritesKill, KilledConversionLeavesTheLegacyFileOrAWholeSet)
{
    LegacyBytes legacy;
    constexpr int kRecords = 3000;
    // The header text is followed by the number of records, which must match the records appended
    // below.
    legacy.Header(u"favourites").I32(kRecords);
    for (int i = 0; i < kRecords; i++)
        legacy.Record(u"place", i, i);
    for (int run = 0; run < kRuns; run++)
    {
        SCOPED_TRACE(run);
        TempDir dir;
        ASSERT_TRUE(dir.WriteFile("old", legacy.Bytes()));
        const std::string path = dir.Path("old");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            CFavoritesDb db;
            db.Open(Utf8ToWide(CStrA(path.c_str())));
            _exit(0);
        }
        // The delay starts at 0, so the kill may come before the conversion begins, in its middle
        // or after the child has ended. In the last case the signal changes nothing, as the child
        // has still to be reaped.
        KillAfterRandomDelay(child, 0, 150000);
        const std::string bytes = dir.ReadFile("old");
        if (bytes == legacy.Bytes())
            continue; // not converted yet: the next opening converts it
        // An SQLite database begins with the text "SQLite format 3", so anything that is neither
        // the old bytes nor a database fails here.
        ASSERT_EQ(bytes.substr(0, 6), "SQLite");
        EXPECT_EQ(Shell(path, "PRAGMA integrity_check;"), "ok");
        // The full count is required: a set with only part of the 3,000 records would pass the
        // integrity check but not this one.
        EXPECT_EQ(Shell(path, "select count(*) from fav;"), std::to_string(kRecords));
    }
}
}
