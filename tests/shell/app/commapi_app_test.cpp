// The command interface in the running application: its two commands
// ("ShowMessageBoxEx", "SendCommAPICBK"), its server answering a controlling
// program on loopback while the frames run, the route editor reached on the
// main thread, and the callback sent before a quit.
#include "core/text_convert.h"
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "gui/label.h"
#include "platform/bluetooth.h"
#include "platform/sync.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/commapi_peer.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
using CommApiApp = AppTest;

// The handler runs inside this call, so its effects can be checked on the next line of the frame
// script. The ASSERT leaves this helper alone; the calling script goes on after a missing button.
void Click(CDialog& dialog, const char16_t* name)
{
    auto* button = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
    ASSERT_NE(button, nullptr) << "no button";
    button->OnClick();
}

// A panel without the label gives a text that matches none of the expected ones, so the comparison
// fails with a readable message instead of a null access.
CStr PanelText(CDialog& dialog)
{
    auto* label = dynamic_cast<CLabel*>(dialog.GetControlByName(CStr(u"p0_ctext")));
    return label ? label->GetText() : CStr(u"<no label>");
}

// A route editor registered as "rtedDlg" that records what it is asked.
class RecordingRouteEditor : public CDialog, public IRouteEditor
{
public:
    // The recorder has no controls of its own, so a lookup by name finds nothing here.
    CControl* GetControlByName(const CStr&) override { return nullptr; }
    void EnsureStartPoint() override { Add("EnsureStartPoint"); }
    void RefreshWaypointList() override { Add("RefreshWaypointList"); }
    void ClearRoute() override { Add("ClearRoute"); }
    void ClearWaypoints() override { Add("ClearWaypoints"); }
    void SetDestination(const CGeoPoint& p, const CStr&, const CStr&, bool) override
    {
        Add("SetDestination " + std::to_string(p.lat) + "," + std::to_string(p.lon));
    }
    void AddWaypoint(const CGeoPoint& p, const CStr&, const CStr&, u32 options) override
    {
        // The numbers are written as they arrive, so a point 10,20 with options 2 is recorded as
        // "AddWaypoint 10,20 2". The test compares these strings and their order.
        Add("AddWaypoint " + std::to_string(p.lat) + "," + std::to_string(p.lon) + " " + std::to_string(options));
    }
    void SetStartFromGps(bool on) override { Add(on ? "StartFromGps 1" : "StartFromGps 0"); }

    std::vector<std::string> calls;
    // Starts true and is changed in one direction: a single call from another thread turns it
    // false, and later calls from the right thread cannot hide that.
    std::atomic<bool> onMainThread{true};
    // Taken when the object is built, so the editor must be created on the thread that will run
    // the frames.
    std::thread::id mainThread = std::this_thread::get_id();

private:
    // Compares the threads before recording. Every override that takes a request passes through
    // here, so the order in `calls` is the order of the requests.
    void Add(const std::string& call)
    {
        if (std::this_thread::get_id() != mainThread)
            onMainThread = false;
        calls.push_back(call);
    }
};

std::string Settings(u16 callbackPort)
{
    // Port 0 fixes no number for the server; a test that needs the real one asks the running
    // server through Port(). The text ends inside [application] with a line break, so a caller can
    // append more keys of that section, as the Bluetooth test does.
    return "[application]\ncommapi=true\ncommapiPort=0\ncommapiCallbackPort=" + std::to_string(callbackPort) + "\n";
}
} // namespace

TEST_F(CommApiApp, MessageBoxCommandShowsTheBoxAndSetsTheEvent)
{
    struct Case
    {
        const char16_t* argument;
        i32 type;
        const char16_t* message;
        const char16_t* answer;
    };
    // The number before "__" is the type. "01" and "3" show that one or two digits are read, while
    // "12" and "-1" fall back to type 0 and keep their message. In the last case the "~" is not
    // part of the text shown. Type 1 is answered with the YES button, the others here with OK.
    const Case cases[] = {
        {u"01__Two digits", 1, u"Two digits", u"YESButtonSmall"},
        {u"3__One digit", 3, u"One digit", u"OKButtonSmall"},
        {u"12__Out of range", 0, u"Out of range", u"OKButtonSmall"},
        {u"-1__Negative", 0, u"Negative", u"OKButtonSmall"},
        {u"05__~literal_text_id", 5, u"literal_text_id", u"OKButtonSmall"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8(CStr(c.argument)).GetData());
        // Each case gets an application of its own, so the box, its result and the frame count do
        // not carry over from the case before.
        NewApp();
        SetMaxFrames(30);
        // Opened by name before the run, so the test holds the same event that the command sets
        // and can look at it while the box is still up.
        std::shared_ptr<plat::Event> closed = plat::OpenNamedEvent("commapi::hmsg", false, false);
        bool seen = false;
        bool setWhileOpen = false;
        app->script = [&](int f) {
            CConfirmDialog& box = app->GetConfirmDialog();
            // The command is posted in frame 0 and the box is looked for from frame 1 on. `seen`
            // makes the checks and the click happen once, in the first frame that finds the box
            // open.
            if (f == 0)
                app->PostCommand(CStr(u"ShowMessageBoxEx ") + c.argument);
            else if (box.IsOpen() && !seen)
            {
                seen = true;
                EXPECT_EQ(box.GetType(), c.type);
                EXPECT_EQ(box.GetPanel(), 0);
                EXPECT_EQ(PanelText(box), CStr(c.message));
                EXPECT_FALSE(closed->IsSet());
                // A second box while this one is up: not shown, the event set.
                ExecuteCommand(u"ShowMessageBoxEx 00__Second");
                // A wait of 0 polls and returns at once. A real wait would hold up the frame that
                // has to go on and close the box.
                setWhileOpen = closed->Wait(0);
                EXPECT_TRUE(box.IsOpen());
                Click(box, c.answer);
            }
            else if (seen && !box.IsOpen() && f < 100)
            {
                // Quits after the box was seen and has closed. If it never opens, the run ends at
                // the 30-frame limit and the check of `seen` fails.
                app->PostCommand(u"Quit FORCE");
            }
        };
        app->RunApp();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(setWhileOpen);
        EXPECT_TRUE(closed->IsSet());
        // The result is 1 for the YES button of type 1 as well as for the OK button of the other
        // types.
        EXPECT_EQ(app->GetConfirmDialog().GetResult(), 1);
    }
}

TEST_F(CommApiApp, CallbackCommandsReachTheListener)
{
    // Six is the number of callbacks listed in `want` below. The listener must exist before the
    // settings are written, because they carry its port, and the settings must be in place before
    // RunApp.
    CallbackListener listener(6, 60);
    ASSERT_NE(listener.Port(), 0);
    WriteRootFile("settings.ini", Settings(listener.Port()));
    SetMaxFrames(20);
    app->script = [&](int f) {
        if (f != 0)
            return;
        // ExecuteCommand runs at once, which fixes the order of the callbacks. The quit is posted
        // instead, so it comes after all five commands. Without "#" a callback carries a code
        // alone; with it, the rest of the line goes along as text.
        ExecuteCommand(u"SendCommAPICBK 2");
        ExecuteCommand(u"SendCommAPICBK 261#Oakland, Nowhere");
        ExecuteCommand(u"SendCommAPICBK 257#0");
        ExecuteCommand(u"SendCommAPICBK 257#01");
        ExecuteCommand(u"SendCommAPICBK nothing"); // no code: nothing sent
        app->PostCommand(u"Quit FORCE");
    };
    app->RunApp();
    const std::vector<std::string> got = listener.Received();
    // The text travels as UTF-16, low byte first, with a two-byte terminator. "0" becomes 30 00 00
    // 00 and "01" becomes 30 00 31 00 00 00, so the leading zero survives because the argument is
    // not turned into a number.
    std::vector<std::string> want = {
        CommRequest(258), // the map databases loaded and the map shown
        CommRequest(2),
        CommRequest(261, FromHex("4f0061006b006c0061006e0064002c0020004e006f0077006800650072006500" "0000")),
        CommRequest(257, FromHex("30000000")),
        CommRequest(257, FromHex("300031000000")),
        CommRequest(1), // before the quit proceeds
    };
    // The sizes must agree before the loop, which indexes both lists. The bytes are compared as
    // hex so that a failure can be read.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(ToHex(got[i]), ToHex(want[i])) << i;
}

TEST_F(CommApiApp, ServerAnswersWhileTheFramesRunAndQuitSendsCallbackOne)
{
    // Up to four callbacks: a route from the GPS position may wait for a fix
    // (260) before the quit.
    CallbackListener listener(4, 60);
    ASSERT_NE(listener.Port(), 0);
    WriteRootFile("settings.ini", Settings(listener.Port()));
    // A backstop: the run is meant to end through the controller's quit request, however many
    // frames the exchanges take.
    SetMaxFrames(100000);
    RecordingRouteEditor editor;
    // The thread, its replies and the editor are locals of the test, so they outlive the frame
    // script that starts the thread. The replies are written by the controller and read here after
    // join().
    std::thread controller;
    std::vector<std::optional<std::string>> replies;
    bool answered = false;
    app->script = [&](int f) {
        // The user answers the controlling program's question.
        CConfirmDialog& box = app->GetConfirmDialog();
        // Stands before the return for later frames, because the question arrives some frames
        // after frame 0. `answered` keeps the click to one.
        if (box.IsOpen() && !answered)
        {
            answered = true;
            EXPECT_EQ(PanelText(box), CStr(u"Go?"));
            Click(box, u"YESButtonSmall");
        }
        if (f != 0)
            return;
        // Registered before the controller starts, so the navigation request already finds this
        // editor under the name.
        RegisterDialog(&editor, u"rtedDlg");
        ASSERT_NE(app->GetCommApi(), nullptr);
        // Read on the main thread and captured by value: this local is gone when the script
        // returns, while the controller still needs the number.
        const u16 port = app->GetTrafficClient().GetServer()->Port();
        controller = std::thread([&, port] {
            // The exchanges run one after another and each reply is appended, so the reply at
            // index i belongs to request i. They need a thread of their own because the main
            // thread must keep running frames to serve them.
            replies.push_back(CommExchange(port, CommRequest(kCommNoOperation)));
            replies.push_back(CommExchange(port, CommRequest(kCommGetFix)));
            // Four zero bytes come first, then the ASCII text widened to UTF-16 by a zero after
            // each character. The two zero bytes added below end the string.
            std::string query(4, '\0');
            for (const char c : std::string("usa,Oakland"))
                query += std::string{c, '\0'};
            replies.push_back(CommExchange(port, CommRequest(kCommLookupAddress, query + std::string(2, '\0'))));
            // Three 32-bit values, low byte first: 1, 10 and 20. The recorder shows the last two
            // as the point of "AddWaypoint 10,20 2", so the 1 is the number of points.
            replies.push_back(CommExchange(port, CommRequest(kCommNavigatePoints, FromHex("01000000" "0a000000" "14000000"))));
            // "Go?", wait 1, type 1: the reply carries the answer.
            replies.push_back(CommExchange(port, CommRequest(kCommMessageBox, FromHex("04000000" "47006f003f000000" "01000000" "01000000"))));
            replies.push_back(CommExchange(port, CommRequest(kCommQuit)));
        });
    };
    EXPECT_EQ(app->RunApp(), 0);
    // Joined before `replies` is read and before the locals go; destroying a thread object that is
    // still joinable would end the program.
    controller.join();
    EXPECT_TRUE(app->IsQuitConfirmed());
    // The count and then the presence of each reply are asserted, since the checks below index the
    // list and dereference its entries.
    ASSERT_EQ(replies.size(), 6u);
    for (const auto& r : replies)
        ASSERT_TRUE(r);
    EXPECT_EQ(ToHex(*replies[0]), ToHex(CommRequest(kCommReplySuccess)));
    ASSERT_EQ(replies[1]->size(), 272u);
    EXPECT_EQ(ReadLe32(*replies[1], 16), 0u);          // no fix: mask 0
    // The bits are those of a 32-bit float: the exponent field 134 gives 2^7 = 128, the fraction
    // gives 1.5625, and 128 x 1.5625 = 200.
    EXPECT_EQ(ReadLe32(*replies[1], 20), 0x43480000u); // 200.0
    // No maps in this program: count 0, and callback 261.
    EXPECT_EQ(ToHex(*replies[2]), ToHex(CommRequest(kCommReplySuccess, std::string(4, '\0'))));
    EXPECT_EQ(ToHex(*replies[3]), ToHex(CommRequest(kCommReplySuccess)));
    EXPECT_TRUE(answered);
    EXPECT_EQ(ToHex(*replies[4]), ToHex(CommRequest(kCommReplySuccess, FromHex("01000000"))));
    EXPECT_EQ(ToHex(*replies[5]), ToHex(CommRequest(kCommReplySuccess)));
    // The route editor was asked on the main thread.
    EXPECT_TRUE(editor.onMainThread);
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"EnsureStartPoint", "StartFromGps 1", "RefreshWaypointList",
                                                      "ClearRoute", "ClearWaypoints", "AddWaypoint 10,20 2"}));
    std::vector<std::string> got = listener.Received();
    // How many of these callbacks arrive depends on timing, so they are taken out before the count
    // and order are checked. The length test comes first because the code is read from bytes 8 to
    // 11.
    std::erase_if(got, [](const std::string& g) { return g.size() >= 12 && ReadLe32(g, 8) == kCommCallbackNoFix; });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(ReadLe32(got[0], 8), kCommCallbackStarted);
    EXPECT_EQ(ReadLe32(got[1], 8), kCommCallbackAddressNotFound);
    EXPECT_EQ(ToHex(got[2]), ToHex(CommRequest(kCommCallbackQuitting)));
}

TEST_F(CommApiApp, BluetoothChannelsStartWithTheirSwitchesAndSayWhenNotAvailable)
{
    // The log lines waited for below are the ones for a machine without Bluetooth, so the test
    // makes sense only there.
    if (plat::BluetoothAvailable())
        GTEST_SKIP() << "this machine has a Bluetooth stack";
    WriteRootFile("settings.ini", Settings(27025) + "commapibth=true\ncommapibthvirtspp=1\n[logger]\nnetwork=true\n");
    SetMaxFrames(100000);
    std::string log;
    // Reads the whole log again in each frame until both reports are in it, in whichever order
    // they came. A filled `log` then stops the reading and the repeated quit. If a report stays
    // out, the frame limit ends the run with `log` empty and the last check fails.
    app->script = [&](int) {
        if (!log.empty())
            return;
        std::ifstream file(CTrafficClient::GetLogPath().GetData());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.find("bluetooth server: not available") != std::string::npos &&
            text.find("virtual serial port: not available") != std::string::npos)
        {
            log = text;
            ExecuteCommand(u"Quit FORCE");
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_FALSE(log.empty()) << "the channels did not report";
}
