// The detour dialog on its shipped skin, with a recording stand-in for the
// controller's two override calls: the pages walked, the distances handed
// over in metres, the step buttons, typed distances, back by the path
// taken, Enter, and a picked place applied.
#include "dialogs/route/alt_route_dialog.h"
#include "gui/dialog_result.h"
#include "gui/screen_flags.h"
#include "navcon/nav_controller.h"
#include "tests/dialogs/menus/menu_test_env.h"

namespace
{
// One recorded override call. A distance call stores its metres with section false; a section call
// stores -1, -1 and true, so a comparison can't confuse the two kinds.
struct Call
{
    int after = -1;
    int skip = -1;
    bool section = false;
    friend bool operator==(const Call&, const Call&) = default;
};

// The base fixture knows nothing of m_dialog, so this one has to close it and drop its skin
// itself.
class AltRoute : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it mounts the skins and attaches the desktop that ShowDialog needs.
        MenuScreenTest::SetUp();
        // The two distances are globals and keep what an earlier test stored, so each test starts
        // from 1 and 5.
        g_altRouteAfterDist.Set(1);
        g_altRouteSkipDist.Set(5);
        // Returning true makes the dialog see a successful override, so it goes on to its closing
        // commands.
        m_dialog.overrideLinks = [this](navcon::CNavController*, int after, int skip, navcon::IAvoidObserver*) {
            calls.push_back(Call{after, skip, false});
            return true;
        };
        m_dialog.overrideSection = [this](navcon::CNavController*, const CGeoPoint&, navcon::IAvoidObserver*) {
            calls.push_back(Call{-1, -1, true});
            return true;
        };
    }
    void TearDown() override
    {
        // Order matters: the dialog leaves the stack, then loses its skin, and only then does the
        // base detach the skin host and the desktop.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_dialog.ClearSkin();
        MenuScreenTest::TearDown();
        g_bSmartphone = 0;
        CGeoPoint p;
        CStr a, b;
        // The stored result outlives the dialog too; taking it here keeps a picked place from
        // reaching the next test.
        TakeDialogResult(p, a, b);
    }
    // Hides the base's Show, which takes the dialog and the skin name.
    void Show()
    {
        m_dialog.SetSkinName(u"alt_route");
        ASSERT_TRUE(ShowDialog(&m_dialog));
    }
    // Calls the click handler directly, without going through the desktop's touch handling.
    void Press(const char16_t* name) { Element<CButton>(m_dialog, name).OnClick(); }
    // A preset relabelled, as a skin would label it.
    void Label(const char16_t* name, const char16_t* text)
    {
        Element<CButton>(m_dialog, name).SetCaption(CStr(text));
        // A label from the skin would already be in place when this step runs, so it is repeated
        // after the change.
        m_dialog.OnSkinLoaded();
    }
    std::string EditText(const char16_t* name) { return CTestAppFrame::Narrow(Element<CEdit>(m_dialog, name).GetText()); }

    CAltRouteDialog m_dialog;
    std::vector<Call> calls;
};
} // namespace

TEST_F(AltRoute, PresetsHandOverTheStretchInMetres)
{
    struct Case
    {
        std::vector<std::pair<const char16_t*, const char16_t*>> labels;
        std::vector<const char16_t*> presses;
        Call call;
    };
    // Labels are kilometres: "5" and "2" give 5000 and 2000 m. "btnCurPos" fixes the first
    // distance at 0, and a label that is no number counts as 0. 99999999 km would overflow an int
    // in metres, so it is held to 2147483 km, which gives 2147483000.
    const Case cases[] = {
        {{{u"btnKM_3", u"10"}}, {u"btnCurPos", u"btnKM_3"}, {0, 10000, false}},
        {{{u"btnKM_2sk", u"5"}, {u"btnKM_1", u"2"}}, {u"btnAfterPos", u"btnKM_2sk", u"btnKM_1"}, {5000, 2000, false}},
        {{{u"btnKM_4", u"x"}}, {u"btnCurPos", u"btnKM_4"}, {0, 0, false}},
        {{{u"btnKM_5", u" 99999999"}}, {u"btnCurPos", u"btnKM_5"}, {0, 2147483000, false}},
    };
    for (const Case& c : cases)
    {
        Show();
        for (const auto& [name, text] : c.labels)
            Label(name, text);
        calls.clear();
        m_frame.m_executed.clear();
        for (const char16_t* name : c.presses)
            Press(name);
        EXPECT_EQ(calls, std::vector<Call>{c.call}) << c.call.after << " " << c.call.skip;
        EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"CloseDialog"});
        // The test frame only records "CloseDialog", so the dialog is taken down here before the
        // next case.
        CloseTopDialog();
    }
}

TEST_F(AltRoute, StepsTypingAndBack)
{
    Show();
    EXPECT_EQ(m_dialog.GetPage(), 1);
    // "afterDown" never goes below 1.
    Press(u"btnAfterPos");
    Press(u"btnKM_customsk");
    EXPECT_EQ(m_dialog.GetPage(), 21);
    Press(u"afterDown");
    EXPECT_EQ(g_altRouteAfterDist.Get(), 1);
    // The edit pads its number with blanks, and EditText keeps them.
    EXPECT_EQ(EditText(u"afterEdit"), "  1 ");
    Press(u"afterUp");
    EXPECT_EQ(g_altRouteAfterDist.Get(), 2);
    // Typed numbers are stored as typed, held to what metres can count.
    Element<CEdit>(m_dialog, u"afterEdit").SetText(CStr(u"99999999"));
    EXPECT_EQ(g_altRouteAfterDist.Get(), kMaxAltRouteKm);
    Element<CEdit>(m_dialog, u"afterEdit").SetText(CStr(u"7"));
    EXPECT_EQ(g_altRouteAfterDist.Get(), 7);
    Press(u"okButton_wok");
    EXPECT_EQ(m_dialog.GetPage(), 3);
    Press(u"btnKM_custom");
    EXPECT_EQ(m_dialog.GetPage(), 31);
    Element<CEdit>(m_dialog, u"skipEdit").SetText(CStr(u"0"));
    Press(u"okButton_wok");
    // One call for the whole walk: OK on page 21 only moved on to page 3. The typed 7 became 7000
    // m, and a stretch of 0 is accepted.
    EXPECT_EQ(calls, (std::vector<Call>{Call{7000, 0, false}}));

    // Back from page 3 by the path taken.
    Show();
    Press(u"btnAfterPos");
    Press(u"btnKM_1sk");
    EXPECT_EQ(m_dialog.GetPage(), 3);
    // Page 3 can be reached from page 2 or straight from page 1, so its back button has to
    // remember which; both ways are walked here.
    Press(u"backButton_3");
    EXPECT_EQ(m_dialog.GetPage(), 2);
    Press(u"backButton_2");
    EXPECT_EQ(m_dialog.GetPage(), 1);
    Press(u"btnCurPos");
    Press(u"backButton_3");
    EXPECT_EQ(m_dialog.GetPage(), 1);
    m_frame.m_posted.clear();
    Press(u"backButton");
    // Leaving from page 1 posts the command, while a finished detour executes it.
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
}

TEST_F(AltRoute, EnterAndAPickedPlace)
{
    Show();
    Press(u"btnCurPos");
    Press(u"btnKM_custom");
    Element<CEdit>(m_dialog, u"skipEdit").SetText(CStr(u"3"));
    g_bSmartphone = 1;
    // With the flag set, Enter is left unhandled and hands nothing over; the typed 3 stays and
    // gives 3000 m once the flag is cleared.
    EXPECT_FALSE(m_dialog.OnEnterKey());
    EXPECT_TRUE(calls.empty());
    g_bSmartphone = 0;
    EXPECT_TRUE(m_dialog.OnEnterKey());
    EXPECT_EQ(calls, (std::vector<Call>{Call{0, 3000, false}}));

    // Apply without a stored result does nothing; with one, the section
    // around it and a route at once.
    calls.clear();
    // Enter has already run commands of its own, which would hide whether Apply runs any.
    m_frame.m_executed.clear();
    m_dialog.Apply();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(m_frame.m_executed.empty());
    Show();
    m_frame.m_posted.clear();
    Press(u"btnMunicAlongRoute");
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"MainMenu menu_destination_title dlg_address_title"});
    EXPECT_EQ(CAltRouteDialog::BypassPending(), 1);
    // Plays the part of the menu that was asked for a place; becoming active again makes the
    // dialog use the result and end the pending state.
    SetDialogResult(CGeoPoint(1, 2), CStr(), CStr());
    m_dialog.SetActive(true);
    EXPECT_EQ(calls, (std::vector<Call>{Call{-1, -1, true}}));
    // The comparison also fixes the order: the dialog closes before the route command runs.
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"CloseDialog", "AltRoute -now?"}));
    EXPECT_EQ(CAltRouteDialog::BypassPending(), 0);
}
