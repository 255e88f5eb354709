// The driver-library reader over a driver library of the test's own,
// registered under the library's name, on a fake clock.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "gps/imdrv_reader.h"
#include "platform/clock.h"
#include "platform/library.h"
#include "tests/gps/reader_test_util.h"

namespace
{
// State shared by the test and the reader that calls the driver functions. Those are plain
// functions, so it has to be global, and lock guards every field.
struct FakeDriver
{
    std::mutex lock;
    intptr_t openResult = 7;
    std::deque<CGpsFix> records;
    std::vector<intptr_t> closed;
};
FakeDriver g_driver;

intptr_t FakeOpen(uint32_t, uint32_t, uint32_t, uint32_t)
{
    std::lock_guard<std::mutex> guard(g_driver.lock);
    return g_driver.openResult;
}

// Each call uses up one record. Once the queue is empty the record is left untouched and every
// further read fails, which the tests see as loss reports.
int32_t FakeGetPosition(intptr_t, CGpsFix* record, int32_t, uint32_t, uint32_t*)
{
    std::lock_guard<std::mutex> guard(g_driver.lock);
    if (g_driver.records.empty())
        return kImDrvNoPosition;
    *record = g_driver.records.front();
    g_driver.records.pop_front();
    return kImDrvOk;
}

int32_t FakeClose(intptr_t device)
{
    std::lock_guard<std::mutex> guard(g_driver.lock);
    g_driver.closed.push_back(device);
    return kImDrvOk;
}

int32_t FakeStatus(intptr_t, uint32_t* status)
{
    *status = kImDrvStatusUp;
    return kImDrvOk;
}

// The fake stands in for "imdrvif.dll" while alive.
class ScopedFakeDriver
{
public:
    explicit ScopedFakeDriver(bool withStatus = true)
    {
        // The state is global, so handles and records left by an earlier test are dropped here. A
        // test that wants other values must set them after constructing this object.
        std::lock_guard<std::mutex> guard(g_driver.lock);
        g_driver.openResult = 7;
        g_driver.records.clear();
        g_driver.closed.clear();
        plat::Library::FunctionTable functions = {
            {"ImDrvGPSOpenDevice", reinterpret_cast<void*>(&FakeOpen)},
            {"ImDrvGPSGetPosition", reinterpret_cast<void*>(&FakeGetPosition)},
            {"ImDrvGPSCloseDevice", reinterpret_cast<void*>(&FakeClose)},
        };
        if (withStatus)
            functions["ImDrvGetDeviceStatus"] = reinterpret_cast<void*>(&FakeStatus);
        plat::RegisterBuiltinLibrary(kImDrvLibraryName, functions);
    }
    ~ScopedFakeDriver() { plat::UnregisterBuiltinLibrary(kImDrvLibraryName); }
};

// The mask claims position, type, speed, time and date, so a bit missing from the released fix was
// taken off by the reader.
CGpsFix Record(float latitude, float longitude, float speed)
{
    CGpsFix fix;
    fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_TIME | FIX_DATE;
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.speed = speed;
    fix.fixType = 2;
    fix.time = 63000000000ull;
    return fix;
}
} // namespace

TEST(ImDrvReader, ReleasesRecordsRangeCheckedAndClosesTheDeviceWhenStopped)
{
    // Declared before the reader, so the library stays registered until the reader has been
    // destroyed.
    ScopedFakeDriver driver;
    plat::ScopedFakeClock clock;
    {
        // The lock is held just for this assignment: FakeOpen and FakeGetPosition take it too, and
        // would block if it were kept while waiting below.
        std::lock_guard<std::mutex> guard(g_driver.lock);
        g_driver.records = {Record(48.9f, 2.33f, 5.0f), Record(95.0f, 2.33f, 5.0f), Record(48.9f, 2.33f, 10001.0f)};
    }
    CNmeaParser parser;
    CGpsImDrvReader reader;
    EXPECT_TRUE(reader.DriverSupported());
    ReaderRecorder rec(reader, parser);
    ASSERT_TRUE(reader.Start(&parser));
    // Losses begin when the three records are used up; three of them give the loop below two gaps
    // to compare.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.fixes.size() == 3 && rec.losses.size() >= 3; }, 10000));
    // Stopping comes before the checks because the final state and the closed handle are among the
    // things checked.
    reader.Stop();

    std::lock_guard<std::mutex> guard(rec.lock);
    EXPECT_EQ(rec.fixes[0].fix.mask, FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_TIME | FIX_DATE);
    EXPECT_EQ(rec.fixes[0].sentenceMask, rec.fixes[0].fix.mask);
    EXPECT_FLOAT_EQ(rec.fixes[0].fix.latitude, 48.9f);
    EXPECT_EQ(rec.fixes[1].fix.mask, FIX_TYPE | FIX_TIME | FIX_DATE); // latitude 95: no position, no fix
    // The type bit stays set while the type drops from 2 to 0, so the listener is told that there
    // is no fix.
    EXPECT_EQ(rec.fixes[1].fix.fixType, 0);
    EXPECT_EQ(rec.fixes[2].fix.mask, FIX_POSITION | FIX_TYPE | FIX_TIME | FIX_DATE); // 10001 m/s: no speed
    // The value is zeroed along with its bit, while the position of the same record is kept.
    EXPECT_EQ(rec.fixes[2].fix.speed, 0.0f);
    // Then nothing more: each failed read is a loss report that does not stop the reader.
    for (bool stop : rec.losses)
        EXPECT_FALSE(stop);
    for (size_t i = 1; i < rec.lossTicks.size(); i++)
        EXPECT_EQ(rec.lossTicks[i] - rec.lossTicks[i - 1], CGpsImDrvReader::kPassPauseMs);
    // Valid appears once for three records: neither the record without a position nor the failed
    // reads take the reader back to connected.
    EXPECT_EQ(rec.states, (std::vector<int>{GPS_READER_CONNECTING, GPS_READER_CONNECTED, GPS_READER_VALID_GPS,
                                            GPS_READER_STOPPED}));
    // The device handle used to be left open when the reader stopped.
    std::lock_guard<std::mutex> driverGuard(g_driver.lock);
    // Exactly one close, with the handle 7 that FakeOpen gave out.
    EXPECT_EQ(g_driver.closed, std::vector<intptr_t>{7});
}

// The open succeeds but the queue is empty, so no record ever arrives to move the reader from
// connected to valid.
TEST(ImDrvReader, ReadsThatFailFromTheStartLeaveTheReaderConnected)
{
    ScopedFakeDriver driver;
    plat::ScopedFakeClock clock;
    CNmeaParser parser;
    CGpsImDrvReader reader;
    ReaderRecorder rec(reader, parser);
    ASSERT_TRUE(reader.Start(&parser));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.losses.size() >= 3; }, 10000));
    EXPECT_EQ(reader.GetState(), GPS_READER_CONNECTED);
    reader.Stop();
    std::lock_guard<std::mutex> guard(rec.lock);
    EXPECT_TRUE(rec.fixes.empty());
}

TEST(ImDrvReader, MissingFunctionOrDeviceEndsEarly)
{
    {
        ScopedFakeDriver driver(/*withStatus=*/false);
        CNmeaParser parser;
        CGpsImDrvReader reader;
        EXPECT_FALSE(reader.Start(&parser));
        // The library is registered here, yet one missing function is enough for the reader not to
        // keep it, and Start fails.
        EXPECT_FALSE(reader.LibraryLoaded());
    }
    {
        ScopedFakeDriver driver;
        {
            // Has to follow the construction of driver, which sets openResult back to 7.
            std::lock_guard<std::mutex> guard(g_driver.lock);
            g_driver.openResult = kImDrvNoDevice;
        }
        CNmeaParser parser;
        CGpsImDrvReader reader;
        ReaderRecorder rec(reader, parser);
        reader.Start(&parser);
        ASSERT_TRUE(rec.WaitUntilEnded(10000));
        reader.Stop();
        std::lock_guard<std::mutex> guard(rec.lock);
        // A failed open shows in the states, not in a checked result of Start: connected is
        // skipped, and with no handle obtained there is none to close.
        EXPECT_EQ(rec.states, (std::vector<int>{GPS_READER_CONNECTING, GPS_READER_STOPPED}));
        std::lock_guard<std::mutex> driverGuard(g_driver.lock);
        EXPECT_TRUE(g_driver.closed.empty());
    }
}
