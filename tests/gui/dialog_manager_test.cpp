// The open-dialog stack, the registry and the broadcasts, driven through a
// recording desktop and a test application frame. The skin host holds no
// skin files, so every dialog loads an empty skin.
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "tests/gui/skin_test_util.h"
#include "tests/support/app_test_doubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// A dialog that writes every hook the manager calls into a shared log as
// "<name>.<hook>".
class CLogDialog : public CDialog
{
public:
    // The log is held by reference. It belongs to the fixture, and the dialogs are locals of the
    // test body, so they are gone before it is. The skin name only gives the manager something to
    // load; with no file behind it the load still succeeds and OnSkinLoaded is still called.
    CLogDialog(std::string name, Log& log, bool wantsKeyboard = false)
        : m_name(std::move(name)), m_log(log), m_wantsKeyboard(wantsKeyboard)
    {
        SetSkinName(u"test");
    }
    ~CLogDialog() override = default;

    CControl* GetControlByName(const CStr& name) override
    {
        (void)name;
        return nullptr;
    }
    bool WantsKeyboard() override { return m_wantsKeyboard; }
    bool ReloadSkinWhenOpen() override { return m_reloadWhenOpen; }
    void OnSkinLoaded() override { Note("loaded"); }
    void OnSkinInvalidated() override { Note("invalidated"); }
    void OnBroughtToTop() override { Note("top"); }
    // The elapsed time goes into the entry, so the zero-length tick of a dialog being covered
    // ("a.tick0") can be told from a broadcast one ("3.tick40").
    void OnTick(u32 elapsedMs) override { Note("tick" + std::to_string(elapsedMs)); }
    void OnIdle() override { Note("idle"); }
    void OnShow() override { Note("show"); }
    void OnClose() override { Note("close"); }
    void SetActive(bool active) override { Note(active ? "active" : "inactive"); }

    // Read when all dialogs are reloaded. With false, an open dialog keeps its load pending until
    // it is on top again.
    bool m_reloadWhenOpen = true;

private:
    void Note(const std::string& what) { m_log.push_back(m_name + "." + what); }

    std::string m_name;
    Log& m_log;
    bool m_wantsKeyboard;
};

class DialogManager : public testing::Test
{
protected:
    // Runs before the frame and the skin host are destroyed, as members outlive the destructor
    // body. The stack is global, so an entry left here would leak into the next test. The loop
    // ends because each close pops one entry, even while shutting down.
    ~DialogManager() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
    }

    // Shows and forgets what the log recorded so far.
    void ShowQuietly(CDialog* dialog)
    {
        // A fatal assertion in a helper returns from the helper only; the test body carries on.
        ASSERT_TRUE(ShowDialog(dialog));
        m_log.clear();
    }

    CTestAppFrame m_app;
    CTestSkinHost m_host;
    Log m_log;
};
} // namespace

TEST_F(DialogManager, ShowCoversTheOldTopAndCloseBringsItBack)
{
    CLogDialog a("a", m_log), b("b", m_log);
    a.SetTextPrefix(u"dlg_a_");
    b.SetTextPrefix(u"dlg_b_");

    ASSERT_TRUE(ShowDialog(&a));
    // The skin is loaded before the dialog hears that it is on top, so the later hooks can count
    // on its controls being there.
    EXPECT_EQ(m_log, (Log{"a.loaded", "a.top", "a.active", "a.show"}));
    EXPECT_TRUE(a.IsVisible());
    EXPECT_TRUE(a.IsOnStack());
    EXPECT_EQ(a.GetParent(), &m_host.m_desktop);
    EXPECT_EQ(GetDialogTextPrefix(), u"dlg_a_");

    m_log.clear();
    ASSERT_TRUE(ShowDialog(&b));
    // The new dialog loads first, while the old one is still on top. Only then does the old top
    // get a last tick of 0 ms and lose its active state.
    EXPECT_EQ(m_log, (Log{"b.loaded", "a.tick0", "a.inactive", "b.top", "b.active", "b.show"}));
    EXPECT_FALSE(a.IsVisible());
    EXPECT_EQ(a.GetParent(), &m_host.m_desktop); // covered dialogs stay attached, hidden
    EXPECT_TRUE(b.IsVisible());
    EXPECT_EQ(GetTopDialog(), &b);
    EXPECT_TRUE(IsDialogOpen(&a));
    EXPECT_EQ(GetDialogTextPrefix(), u"dlg_b_");

    m_log.clear();
    EXPECT_EQ(CloseTopDialog(), &a);
    // The uncovered dialog gets neither "loaded" nor "show": its skin is still in place, and
    // OnShow belongs to ShowDialog, not to coming back.
    EXPECT_EQ(m_log, (Log{"b.inactive", "b.close", "a.top", "a.active"}));
    EXPECT_FALSE(b.IsVisible());
    EXPECT_FALSE(b.IsOnStack());
    EXPECT_FALSE(IsDialogOpen(&b));
    EXPECT_TRUE(a.IsVisible());
    EXPECT_EQ(GetDialogTextPrefix(), u"dlg_a_");
    EXPECT_EQ(m_app.m_repaintSkips, 1);

    // The last close hands back the closed dialog and empties the prefix.
    EXPECT_EQ(CloseTopDialog(), &a);
    EXPECT_TRUE(IsDialogStackEmpty());
    EXPECT_EQ(GetDialogTextPrefix(), u"");
    EXPECT_EQ(m_app.m_repaintSkips, 2);

    m_log.clear();
    // Closing on an empty stack returns null, calls no hook and asks the frame for no repaint
    // skip, so the count stays at 2.
    EXPECT_EQ(CloseTopDialog(), nullptr);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_app.m_repaintSkips, 2);
}

TEST_F(DialogManager, SkinLoadsOnFirstShowOnly)
{
    CLogDialog a("a", m_log), b("b", m_log);
    ShowQuietly(&a);
    ShowQuietly(&b);
    CloseTopDialog();
    m_log.clear();
    ASSERT_TRUE(ShowDialog(&b));
    // There is no "b.loaded" here: closing b left its skin loaded, so the second show goes
    // straight to the handover from a.
    EXPECT_EQ(m_log, (Log{"a.tick0", "a.inactive", "b.top", "b.active", "b.show"}));
}

TEST_F(DialogManager, ShowingTheTopAgainPushesItTwice)
{
    CLogDialog a("a", m_log), b("b", m_log);
    ShowQuietly(&a);
    ShowQuietly(&b);
    ASSERT_TRUE(ShowDialog(&b));
    // Duplicates are legal. Each show pushes one entry and each close pops one, so b needs two
    // closes before a is uncovered.
    EXPECT_EQ(OpenDialogStack(), (std::vector<CDialog*>{&a, &b, &b}));

    // The close hides it and re-shows it as the new top.
    EXPECT_EQ(CloseTopDialog(), &b);
    EXPECT_TRUE(b.IsVisible());
    EXPECT_EQ(GetTopDialog(), &b);
    EXPECT_EQ(CloseTopDialog(), &a);
    EXPECT_FALSE(b.IsVisible());
}

TEST_F(DialogManager, ShowIfNotTopLeavesTheTopAlone)
{
    CLogDialog a("a", m_log), b("b", m_log);
    ShowDialogIfNotTop(&a);
    ShowDialogIfNotTop(&a);
    ShowDialogIfNotTop(&b);
    ShowDialogIfNotTop(&a);
    // Only the top is compared. The second call finds a on top and does nothing; the last finds b
    // there, so a is pushed again although it is already open further down.
    EXPECT_EQ(OpenDialogStack(), (std::vector<CDialog*>{&a, &b, &a}));
}

TEST_F(DialogManager, RefusesNullUnknownAndEverythingWhileShuttingDown)
{
    CLogDialog a("a", m_log);
    EXPECT_FALSE(ShowDialog(nullptr));
    CDialog* destroyed = nullptr;
    {
        // No dialog may be built between the end of this scope and the check below, since it could
        // land on the same address and make it a known dialog again.
        CLogDialog gone("gone", m_log);
        ShowQuietly(&gone);
        destroyed = &gone;
    }
    // Destroying an open dialog took it off the stack; its address is refused.
    EXPECT_TRUE(IsDialogStackEmpty());
    EXPECT_FALSE(ShowDialog(destroyed));
    EXPECT_TRUE(IsDialogStackEmpty());

    ShowQuietly(&a);
    m_app.m_shuttingDown = true;
    // b is a live dialog that would normally be accepted, so the refusal can only come from the
    // shutdown flag.
    CLogDialog b("b", m_log);
    EXPECT_FALSE(ShowDialog(&b));
    EXPECT_FALSE(IsDialogOpen(&b));
}

TEST_F(DialogManager, CloseWhileShuttingDownPopsWithoutShowingTheNextTop)
{
    CLogDialog a("a", m_log), b("b", m_log);
    ShowQuietly(&a);
    ShowQuietly(&b);
    m_app.m_shuttingDown = true;
    EXPECT_EQ(CloseTopDialog(), &a);
    // The closed dialog still gets its own hooks, but a gets no "top" or "active" and stays
    // hidden, even though it is returned as the new top.
    EXPECT_EQ(m_log, (Log{"b.inactive", "b.close"}));
    EXPECT_FALSE(a.IsVisible());
    EXPECT_EQ(CloseTopDialog(), &a);
    EXPECT_TRUE(IsDialogStackEmpty());
}

TEST_F(DialogManager, KeyboardFollowsTheDialogsThatWantIt)
{
    CLogDialog keyboard("kbd", m_log), plain("plain", m_log), input("input", m_log, /*wantsKeyboard=*/true);
    m_app.m_keyboard = &keyboard;

    ShowQuietly(&input);
    EXPECT_EQ(keyboard.GetParent(), &input);
    EXPECT_TRUE(keyboard.IsVisible());

    ShowQuietly(&plain);
    EXPECT_EQ(keyboard.GetParent(), &input); // hidden with the dialog it belongs to
    // IsShown also depends on the parents. The keyboard was not moved or hidden itself; it
    // disappears because input, its parent, is covered.
    EXPECT_FALSE(keyboard.IsShown());

    CloseTopDialog();
    EXPECT_EQ(keyboard.GetParent(), &input);
    // Closing plain shows input again, and the keyboard under it comes back with it.
    EXPECT_TRUE(keyboard.IsShown());

    SetKeyboardVisible(false);
    EXPECT_FALSE(keyboard.IsVisible());
    SetKeyboardVisible(true);
    EXPECT_TRUE(keyboard.IsVisible());
}

TEST_F(DialogManager, RegistryFindsByNameAndForgetsDestroyedDialogs)
{
    CLogDialog a("a", m_log), b("b", m_log);
    RegisterDialog(&a, u"mainDlg");
    // A name may be registered with null; looking it up then gives the same answer as an unknown
    // name.
    RegisterDialog(nullptr, u"navDlg");
    EXPECT_EQ(FindDialog(u"mainDlg"), &a);
    EXPECT_EQ(FindDialog(u"navDlg"), nullptr);
    EXPECT_EQ(FindDialog(u"maindlg"), nullptr); // names are exact

    // Registering a name again replaces the earlier dialog.
    RegisterDialog(&b, u"mainDlg");
    EXPECT_EQ(FindDialog(u"mainDlg"), &b);

    {
        CLogDialog temporary("t", m_log);
        RegisterDialog(&temporary, u"tempDlg");
        EXPECT_EQ(FindDialog(u"tempDlg"), &temporary);
    }
    EXPECT_EQ(FindDialog(u"tempDlg"), nullptr);
}

TEST_F(DialogManager, BroadcastsReachDialogsInConstructionOrder)
{
    // Built in an order unrelated to their addresses: the later ones first
    // in memory.
    std::vector<std::unique_ptr<CLogDialog>> dialogs(4);
    // Each dialog is named after its slot in the vector but built in the order 3, 1, 0, 2, and the
    // log has to show that order.
    for (int i : {3, 1, 0, 2})
        dialogs[i] = std::make_unique<CLogDialog>(std::to_string(i), m_log);
    // None of the four was ever shown: broadcasts go to every living dialog, not just to those on
    // the stack.
    BroadcastDialogTick(40);
    BroadcastDialogIdle();
    EXPECT_EQ(m_log, (Log{"3.tick40", "1.tick40", "0.tick40", "2.tick40", "3.idle", "1.idle", "0.idle",
                          "2.idle"}));
}

TEST_F(DialogManager, ReloadAllReloadsOpenDialogsNowAndClosedOnesWhenShown)
{
    CLogDialog closed("closed", m_log), below("below", m_log), top("top", m_log);
    // This makes below the open dialog that puts off its reload, next to top, which reloads at
    // once.
    below.m_reloadWhenOpen = false;
    ShowQuietly(&closed);
    CloseTopDialog();
    ShowQuietly(&below);
    ShowQuietly(&top);

    ReloadAllDialogs();
    // Every skin is invalidated before the first one is loaded again.
    EXPECT_EQ(m_log, (Log{"closed.invalidated", "below.invalidated", "top.invalidated", "top.loaded"}));
    EXPECT_TRUE(closed.IsSkinLoadPending());
    EXPECT_TRUE(below.IsSkinLoadPending());
    EXPECT_FALSE(top.IsSkinLoadPending());
    // The stack looks as before: only the top is shown.
    EXPECT_TRUE(top.IsShown());
    EXPECT_FALSE(below.IsVisible());

    m_log.clear();
    CloseTopDialog();
    // The pending load is made up for before below is told that it is on top, the same order as on
    // a first show.
    EXPECT_EQ(m_log, (Log{"top.inactive", "top.close", "below.loaded", "below.top", "below.active"}));
    EXPECT_TRUE(below.IsShown());

    m_log.clear();
    ShowDialog(&closed);
    EXPECT_EQ(m_log.front(), "closed.loaded");
}

TEST_F(DialogManager, FocusFollowsTheTopAndComesBackToTheControlThatHadIt)
{
    CLogDialog a("a", m_log), b("b", m_log);
    ShowQuietly(&a);
    EXPECT_EQ(m_host.m_desktop.GetFocusedChild(), &a);
    CButton first, second;
    for (CButton* button : {&first, &second})
        button->SetParent(&a);
    first.SetRect({0, 0, 10, 10});
    second.SetRect({0, 20, 10, 30});
    // The second button is chosen because a plain search for a first control to focus would give
    // the other one and hide a lost focus.
    ASSERT_TRUE(CControl::SetFocus(&second, CControl::kFocusNone));
    EXPECT_TRUE(second.IsOnFocusPath());

    ShowQuietly(&b);
    EXPECT_EQ(m_host.m_desktop.GetFocusedChild(), &b);
    // Focus moves at the desktop level. The button leaves the focus path, but a still remembers it
    // as its focused child.
    EXPECT_FALSE(second.IsOnFocusPath());

    CloseTopDialog();
    EXPECT_EQ(m_host.m_desktop.GetFocusedChild(), &a);
    EXPECT_TRUE(second.IsOnFocusPath());
    EXPECT_FALSE(first.IsOnFocusPath());
    // The buttons are locals of this test, so they are taken out of a before they go out of scope.
    for (CButton* button : {&first, &second})
        button->SetParent(nullptr);
}
