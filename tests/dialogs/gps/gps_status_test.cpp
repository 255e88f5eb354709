// The GPS status screen on the shipped skin: the time and position texts,
// the bars and numbers, the connection states, the sky diagram's geometry and
// its drawing on a fake clock, and a GLONASS receiver's log read through a
// pseudo-terminal into the screen.
#include "tests/dialogs/gps/gps_test_env.h"

#include "core/calendar.h"
#include "gps/nmea_parser.h"
#include "gps/spp_reader.h"
#include "platform/clock.h"
#include "tests/support/pseudo_terminal.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{
// Drives the status dialog with hand-built fixes and checks the label texts, bar positions, image
// names, draw counts and pixels that come out. A fix's mask says which of its members hold data,
// so the helpers and tests set the bits along with the values. A fixture test calls ShowStatus
// before it feeds a fix, because a hidden screen takes none. One test replaces the hand-built
// fixes with a recorded log: it goes through a pseudo-terminal, the reader thread and the parser,
// and the fixes are handed to the test thread under a mutex.
class GpsStatusScreen : public GpsScreenTest
{
protected:
    void ShowStatus(bool glonass = false)
    {
        // Set before the dialog is shown, because the tests check the GLONASS panel and the title
        // straight after showing.
        m_test.m_glonassEnabled = glonass;
        ASSERT_TRUE(ShowDialog(&m_test));
    }
    std::string Edit(const CEdit& edit) { return Text(edit.GetText()); }
};

// The date and time are stored as one count of seconds whatever the mask says. With FIX_TIME alone
// the date is therefore in the fix but must not appear on the screen.
CGpsFix FixAt(int year, int month, int day, int hour, int minute, int second, uint32_t mask)
{
    CGpsFix fix;
    fix.mask = mask;
    int64_t seconds = 0;
    EXPECT_TRUE(DateToSeconds(seconds, year, month, day, hour, minute, second));
    fix.time = static_cast<uint64_t>(seconds);
    return fix;
}

// Satellites are numbered from 1 and hold elevation, azimuth and signal ratio. Number 1 gets 11,
// 20 and 31; number 3 gets ratio 0, which gives an empty bar between filled ones.
CGpsFix FixWithSatellites(int count, int fixType)
{
    CGpsFix fix;
    fix.mask = FIX_SATS_IN_VIEW | FIX_TYPE;
    fix.fixType = fixType;
    for (int n = 1; n <= count; n++)
        fix.satsInView[n] = GpsSatInfo{static_cast<uint8_t>(10 + n), static_cast<uint16_t>(20 * n),
                                       static_cast<uint8_t>(n == 3 ? 0 : 30 + n)};
    return fix;
}
} // namespace

TEST(SkyDiagram, PolarOffsetsAndGeometry)
{
    struct Case
    {
        int azimuth, elevation, dx, dy;
    };
    // Azimuth runs clockwise from north and y grows downwards, so north gives -100. The distance
    // from the centre follows the cosine of the elevation: 60 degrees gives 50 of 100. At 135
    // degrees 70.7 comes out as 70, not 71.
    for (const Case& c : {Case{0, 0, 0, -100}, Case{90, 0, 100, 0}, Case{180, 60, 0, 50}, Case{270, 0, -100, 0},
                          Case{45, 90, 0, 0}, Case{300, 90, 0, 0}, Case{135, 0, 70, 70}})
    {
        SCOPED_TRACE(c.azimuth * 1000 + c.elevation);
        // 99 is not an expected result, so an output left unwritten fails the comparison.
        int dx = 99, dy = 99;
        SkyPolarToXY(c.azimuth, c.elevation, 100, dx, dy);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
    // The horizon radius is half the size less the margin: 240 / 2 - 15 = 105, and 150 / 2 - 9 =
    // 66.
    const SkyDiagramGeometry wide = SkyGeometryFor(240);
    EXPECT_EQ(wide.dotRadius, 9);
    EXPECT_EQ(wide.margin, 15);
    EXPECT_EQ(wide.horizonRadius, 105);
    const SkyDiagramGeometry narrow = SkyGeometryFor(150);
    EXPECT_EQ(narrow.dotRadius, 8);
    EXPECT_EQ(narrow.margin, 9);
    EXPECT_EQ(narrow.horizonRadius, 66);
}

TEST_F(GpsStatusScreen, TimeAndPositionTexts)
{
    ShowStatus();
    // Showing the screen runs this one command and nothing else.
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"StopSimulation"}));
    struct Case
    {
        CGpsFix fix;
        std::string gmt;
    };
    // The time is padded to two digits, day and month are not, and the year keeps its last two
    // digits: 1 March 2005 gives 1.3.05.
    const std::vector<Case> times = {
        {FixAt(2026, 12, 13, 12, 5, 9, FIX_TIME | FIX_DATE), "GMT 12:05:09 13.12.26"},
        {FixAt(2026, 12, 13, 12, 5, 9, FIX_TIME), "GMT 12:05:09"},
        {FixAt(2005, 3, 1, 0, 0, 0, FIX_TIME | FIX_DATE), "GMT 00:00:00 1.3.05"},
    };
    for (const Case& c : times)
    {
        m_test.UpdateGps(c.fix);
        EXPECT_EQ(Text(m_test.m_gmt.GetText()), c.gmt);
    }
    // Without a time the text stays; without position, type or speed the edits say so.
    m_test.UpdateGps(CGpsFix());
    // An empty mask replaces the last text shown, "GMT 00:00:00 1.3.05", with question marks.
    EXPECT_EQ(Text(m_test.m_gmt.GetText()), "GMT ??:??:??");

    CGpsFix fix = FixAt(2026, 12, 13, 12, 5, 9, FIX_TIME | FIX_DATE);
    fix.mask |= FIX_POSITION | FIX_TYPE | FIX_SPEED;
    fix.fixType = 2;
    fix.latitude = 48.13721f;
    fix.longitude = 11.57542f;
    fix.altitude = 519.27f;
    fix.course = 270;
    m_test.UpdateGps(fix);
    // Coordinates keep four decimals. The altitude is rounded to one, so 519.27 gives 519.3.
    EXPECT_EQ(Edit(m_test.m_lat), "48.1372");
    EXPECT_EQ(Edit(m_test.m_lon), "11.5754");
    EXPECT_EQ(Edit(m_test.m_alt), "519.3 m");
    EXPECT_EQ(Edit(m_test.m_azi), "270.0\u00B0");
    // The position bit stays set, yet taking away the speed bit alone blanks all four edits. The
    // time text keeps its value, since its own bits are untouched.
    fix.mask &= ~FIX_SPEED;
    m_test.UpdateGps(fix);
    for (const CEdit* edit : {&m_test.m_lat, &m_test.m_lon, &m_test.m_alt, &m_test.m_azi})
        EXPECT_EQ(Edit(*edit), "???");
    EXPECT_EQ(Text(m_test.m_gmt.GetText()), "GMT 12:05:09 13.12.26");
}

TEST_F(GpsStatusScreen, FourteenSatellitesGiveTwelveBars)
{
    ShowStatus();
    // More satellites than bars, so the last ones get no bar. Fix type 0 selects the "nofix"
    // image; type 1 further down selects the other.
    m_test.UpdateGps(FixWithSatellites(14, 0));
    for (int i = 0; i < CGpsTestDialog::kBars; i++)
    {
        SCOPED_TRACE(i);
        CStr number;
        number.Format(u"%2d", i + 1);
        EXPECT_EQ(m_test.m_numbers[i].GetText(), number);
        // Bars are filled in order of satellite number: bar i holds satellite i + 1 with ratio 31
        // + i, so bar 4 stands at 35. Bar 2 holds satellite 3 with its ratio of 0.
        EXPECT_EQ(m_test.m_bars[i].m_position, i == 2 ? 0 : 31 + i);
        EXPECT_EQ(Text(m_test.m_bars[i].MapImageName(CStr(u"_pgb_bar"))), "prog_nofix");
    }
    m_test.UpdateGps(FixWithSatellites(2, 1));
    EXPECT_EQ(Text(m_test.m_bars[0].MapImageName(CStr(u"_pgb_bar"))), "prog_fix");
    EXPECT_EQ(m_test.m_bars[2].m_position, 0);
    // Bar 2 stood at 0 before as well; the emptied number is what proves that entries of the
    // larger fix are cleared.
    EXPECT_TRUE(m_test.m_numbers[2].GetText().IsEmpty());
    // A ratio above 100 is a full bar.
    CGpsFix loud = FixWithSatellites(1, 1);
    loud.satsInView[1].snr = 180;
    m_test.UpdateGps(loud);
    EXPECT_EQ(m_test.m_bars[0].m_position, 100);
}

TEST_F(GpsStatusScreen, ConnectionStatesAndASkinReload)
{
    ShowStatus(/*glonass=*/true);
    m_test.UpdateGps(FixWithSatellites(4, 1));
    m_test.SetConnectionState(3);
    EXPECT_EQ(Text(m_test.m_commLabel.GetText()), "GPS and GLONASS receiver connected");
    // A reload of the skin keeps showing the state held.
    m_test.SetSkinName(u"gps_test");
    EXPECT_EQ(Text(m_test.m_commLabel.GetText()), "GPS and GLONASS receiver connected");
    const u32 draws = m_test.GetDrawCount();
    // State 0 drops what the last fix left in the numbers, bars and edits, and redraws the diagram
    // once.
    m_test.SetConnectionState(0);
    EXPECT_EQ(Text(m_test.m_commLabel.GetText()), "No valid data from the receiver");
    EXPECT_TRUE(m_test.m_numbers[0].GetText().IsEmpty());
    EXPECT_EQ(m_test.m_bars[0].m_position, 0);
    EXPECT_EQ(Edit(m_test.m_lat), "???");
    EXPECT_EQ(m_test.GetDrawCount(), draws + 1);
    // The same state again is no change, so nothing is drawn.
    m_test.SetConnectionState(0);
    EXPECT_EQ(m_test.GetDrawCount(), draws + 1);
}

TEST_F(GpsStatusScreen, DiagramIsDrawnAtMostOnceASecondWhileOnTop)
{
    // Made before the screen is shown, so that the dialog sees only fake time from the start.
    plat::ScopedFakeClock clock(50000);
    ShowStatus();
    const u32 before = m_test.GetDrawCount();
    m_test.UpdateGps(FixWithSatellites(5, 1));
    m_test.OnTick(16);
    EXPECT_EQ(m_test.GetDrawCount(), before + 1);
    // Only 300 ms after the last drawing: the new fix has to wait.
    clock.Advance(300);
    m_test.UpdateGps(FixWithSatellites(6, 1));
    m_test.OnTick(16);
    EXPECT_EQ(m_test.GetDrawCount(), before + 1);
    // 300 + 701 = 1001 ms since the last drawing, just past the limit. No further fix is needed,
    // as the waiting one is still to be drawn.
    clock.Advance(701);
    m_test.OnTick(16);
    EXPECT_EQ(m_test.GetDrawCount(), before + 2);
    EXPECT_FALSE(m_test.IsDirty());
    // Nothing new: no drawing.
    clock.Advance(5000);
    m_test.OnTick(16);
    EXPECT_EQ(m_test.GetDrawCount(), before + 2);

    // The dots are where the satellites are: white far from them, the GPS
    // fill at the zenith.
    CGpsFix zenith;
    zenith.mask = FIX_SATS_IN_VIEW;
    // At elevation 90 the dot lies in the centre whatever the azimuth, so the pixels can be found
    // from the label's rectangle alone.
    zenith.satsInView[7] = GpsSatInfo{90, 0, 40};
    m_test.UpdateGps(zenith);
    m_test.DrawSkyDiagram();
    Paint();
    const CRect area = m_test.m_satDiagram.GetRect();
    const CPoint at = m_test.m_satDiagram.GetScreenPos();
    EXPECT_EQ(area.Width(), 220);
    // Inside the dot, left of its number: the fill colour (RGB565 back buffer).
    const i32 cx = at.x + area.Width() / 2;
    const i32 cy = at.y + area.Height() / 2;
    EXPECT_EQ(PixelAt(*m_graphics, at.x + 2, at.y + 2), 0xFFFF);
    EXPECT_EQ(PixelAt(*m_graphics, cx - 6, cy), Pack565(0x7B, 0xC2, 0xF7));
    // Two pixels further out the fill has given way to the darker colour at the dot's edge.
    EXPECT_EQ(PixelAt(*m_graphics, cx - 8, cy), Pack565(0x4F, 0x7D, 0x9F));
}

TEST_F(GpsStatusScreen, GlonassReceiverThroughAPseudoTerminal)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.IsOpen());
    std::ifstream file(std::string(VQ_SOURCE_DIR) + "/tests/data/gps/bu353-glonass.log", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::stringstream log;
    log << file.rdbuf();

    ShowStatus(/*glonass=*/true);
    EXPECT_TRUE(m_test.m_glonassPanel.IsVisible());
    EXPECT_EQ(Text(m_test.m_title.GetText()), "GPS and GLONASS status");

    // The reader thread's fixes reach the screen on this thread.
    std::mutex lock;
    std::vector<GpsFixEvent> gps, glonass;
    // The slots run on the reader's thread, so they only store the fix under the lock and leave
    // the dialog alone. The members are pointers because a local class cannot use the function's
    // local variables.
    struct Taker : CTrackable
    {
        std::mutex* lock;
        std::vector<GpsFixEvent>* gps;
        std::vector<GpsFixEvent>* glonass;
        void Gps(const GpsFixEvent& e)
        {
            std::lock_guard<std::mutex> g(*lock);
            gps->push_back(e);
        }
        void Glonass(const GpsFixEvent& e)
        {
            std::lock_guard<std::mutex> g(*lock);
            glonass->push_back(e);
        }
    } taker;
    taker.lock = &lock;
    taker.gps = &gps;
    taker.glonass = &glonass;
    CNmeaParser parser;
    parser.SetGlonassEnabled(true);
    // Connected before the reader starts, so that no early fix is lost.
    CSignal::Connect(parser.sigGpsFix, MakeDelegate(&taker, &Taker::Gps));
    CSignal::Connect(parser.sigGlonassFix, MakeDelegate(&taker, &Taker::Glonass));
    CGpsSppReader::ResetSharedState();
    CGpsSppReader reader;
    ASSERT_TRUE(reader.Start(&parser, Utf8ToWide(pty.SlavePath().c_str(), pty.SlavePath().size()), 4800));
    // Sent from a thread of its own, so that this one can go on feeding the screen while the log
    // is under way.
    std::thread device([&] { pty.Send(log.str(), 60000); });

    bool glonassShown = false;
    // Ends as soon as both systems are shown, or after 600 waits of 20 ms, about 12 seconds.
    for (int i = 0; i < 600 && !glonassShown; i++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<GpsFixEvent> a, b;
        {
            // The lock covers only the swaps; the dialog is updated outside it, so the reader's
            // thread is not held up.
            std::lock_guard<std::mutex> g(lock);
            a.swap(gps);
            b.swap(glonass);
        }
        for (const GpsFixEvent& e : a)
            m_test.UpdateGps(e.fix);
        for (const GpsFixEvent& e : b)
            m_test.UpdateGlonass(e.fix);
        m_test.SetConnectionState(reader.GetState());
        glonassShown = !m_test.m_glonassNumbers[0].GetText().IsEmpty() && !m_test.m_numbers[0].GetText().IsEmpty() &&
                       m_test.GetConnectionState() == 3;
    }
    reader.Stop();
    // The rest of the log has nobody to read it now.
    pty.AbortSend();
    // Joined before the ASSERT below: returning early with a joinable std::thread would end the
    // whole program through std::terminate.
    device.join();
    ASSERT_TRUE(glonassShown);
    EXPECT_EQ(Text(m_test.m_commLabel.GetText()), "GPS and GLONASS receiver connected");
    // The parser numbers the log's GLONASS satellites 65..88 as 1..24.
    const int first = std::stoi(Text(m_test.m_glonassNumbers[0].GetText()));
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 24);
}

TEST_F(GpsStatusScreen, WithoutGlonassItsFixesChangeNothing)
{
    ShowStatus(/*glonass=*/false);
    EXPECT_FALSE(m_test.m_glonassPanel.IsVisible());
    CGpsFix fix = FixWithSatellites(3, 1);
    m_test.UpdateGlonass(fix);
    EXPECT_TRUE(m_test.m_glonassNumbers[0].GetText().IsEmpty());
    // The ignored fix does not even ask for a redraw.
    EXPECT_FALSE(m_test.IsDirty());
    // Hidden, the screen takes no fix either.
    CloseTopDialog();
    // The closed dialog is still a member of the fixture, so its labels can be read to see that
    // the three satellites were dropped.
    m_test.UpdateGps(fix);
    EXPECT_TRUE(m_test.m_numbers[0].GetText().IsEmpty());
}
