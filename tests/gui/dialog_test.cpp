/*
 * Checks what a dialog does by itself: loading a skin, attaching to the desktop, choosing when to
 * be visible, bringing the keyboard along, moving focus and cutting its connections. Skins are
 * short texts given to a test host; LoadSkin turns them into child controls and then decides on
 * visibility from the open-dialog stack. The tests write to that stack directly instead of showing
 * dialogs through the manager. The stack and the application frame are global, so small scoped
 * helpers install them and take them away again. A host, and where needed a frame and a stack,
 * must therefore be in place before LoadSkin is called.
 */
#include "gui/dialog.h"

#include "core/cvar.h"
#include "gui/app_hooks.h"
#include "gui/dialog_stack.h"
#include "gui/image_entry.h"
#include "tests/gui/skin_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An application frame that records what the GUI asks of it.
class CFakeFrame : public IAppFrameHooks
{
public:
    // The frame installs itself for its lifetime. The destructor sets the hooks to null rather
    // than to an earlier frame, so two of these must not overlap.
    CFakeFrame() { SetAppFrameHooks(this); }
    ~CFakeFrame() override { SetAppFrameHooks(nullptr); }

    void PostCommand(const CStr& text) override
    {
        if (text.IsNotEmpty())
            m_queue.emplace_back(text.GetString(), text.GetLength());
    }
    // Records empty text too, unlike PostCommand, so a test can see whether an empty command was
    // stopped before it reached the frame.
    void ExecuteCommand(const CStr& text) override { m_executed.emplace_back(text.GetString(), text.GetLength()); }
    bool HasPostedCommands() override { return !m_queue.empty(); }
    CDialog* GetKeyboardDialog() override { return m_keyboard; }
    bool HasTextService() override { return m_textService; }
    i32 GetKeyboardMode() override { return m_keyboardMode; }
    void SetKeyboardLayoutType(i32 layoutType, i32 keyboardMode) override
    {
        m_layoutCalls.push_back({layoutType, keyboardMode});
    }
    bool IsShuttingDown() override { return m_shuttingDown; }

    std::vector<std::u16string> m_queue;
    std::vector<std::u16string> m_executed;
    CDialog* m_keyboard = nullptr;
    bool m_textService = true;
    i32 m_keyboardMode = 0;
    std::vector<std::pair<i32, i32>> m_layoutCalls;
    bool m_shuttingDown = false;
};

// Pushes dialogs on the open stack for one test.
struct ScopedStack
{
    // The first dialog is the bottom of the stack and the last one the top.
    explicit ScopedStack(std::initializer_list<CDialog*> dialogs)
    {
        for (CDialog* d : dialogs)
            OpenDialogStack().push_back(d);
    }
    // Clears the whole stack, not just what was pushed here. Declare it after the dialogs, so that
    // the stack is emptied before they are destroyed.
    ~ScopedStack() { OpenDialogStack().clear(); }
};

class CListener : public CTrackable
{
public:
    void OnFired() { ++m_calls; }
    int m_calls = 0;
};

// The slot line ties the window's background slot to the fill named "back". The label is the only
// child control, which is why the tests count one child after a load.
const char kMenuSkin[] = R"(dialog {
    rect: 0, 0, 800, 480
    fill back color=#202020
    slot _dlg_back back
    label title {
        rect: 10, 10, 200, 40
    }
}
)";
} // namespace

TEST(Window, AppearanceFindsTheDialogBackThroughTheSlotMap)
{
    CTestSkinHost host;
    host.AddSkin(u"menu", kMenuSkin);
    CTestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(u"menu", false, nullptr));
    dialog.ResolveResources();
    const CImageEntry* back = dialog.FindImage(u"back");
    ASSERT_NE(back, nullptr);
    // The appearance has to return the very entry that the dialog finds by name, not an equal one.
    EXPECT_EQ(dialog.GetAppearance()->GetImage(0, 0), back);
    dialog.ClearAppearance();
    // The appearance object remains after clearing; it just no longer finds an image.
    EXPECT_EQ(dialog.GetAppearance()->GetImage(0, 0), nullptr);
    // The point is inside the dialog's rectangle, so whether it is hit depends only on whether the
    // dialog is shown.
    EXPECT_TRUE(dialog.HitTest({5, 5}) == dialog.IsShown());
}

TEST(Window, ClearSkinDeletesOwnedControls)
{
    // Static because a local class cannot use the automatic variables of the function around it.
    static int destroyed = 0;
    struct CCounted : public CPanel
    {
        ~CCounted() override { ++destroyed; }
    };
    CTestDialog dialog;
    auto owned = std::make_unique<CCounted>();
    // Starts as a non-member, so that the check below proves AddOwnedControl turns the mark on.
    owned->SetMember(false);
    CCounted* raw = owned.get();
    dialog.AddOwnedControl(std::move(owned));
    // Ownership and parenthood are separate: the dialog owns the control already, and this puts it
    // in the tree as well.
    raw->SetParent(&dialog);
    EXPECT_TRUE(raw->IsMember()); // owned controls are never deleted by their parent
    EXPECT_EQ(dialog.OwnedControlCount(), 1u);
    dialog.ClearSkin();
    // Exactly one, although the control was both owned and a child: only the owner deletes it.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(dialog.OwnedControlCount(), 0u);
    EXPECT_TRUE(dialog.GetChildren().empty());
}

TEST(Dialog, ConstructionHidesAndRegisters)
{
    auto dialog = std::make_unique<CTestDialog>();
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_TRUE(dialog->IsSkinLoadPending());
    EXPECT_EQ(dialog->GetFileSystem(), &fsys::CFileSystem::Instance());
    EXPECT_TRUE(IsKnownDialog(dialog.get()));
    CTestDialog* raw = dialog.get();
    // Pushed twice, so the destructor has to remove every entry for the dialog and not just the
    // first it finds.
    OpenDialogStack() = {raw, raw};
    dialog.reset();
    EXPECT_FALSE(IsKnownDialog(raw));
    EXPECT_TRUE(IsDialogStackEmpty());
}

TEST(Dialog, DestructionCutsItsConnections)
{
    CListener listener;
    CSignalPtr<void()> signal;
    {
        CTestDialog dialog;
        // The listener outlives the dialog, so the silence after the scope can only come from the
        // dialog dropping the connection it kept.
        dialog.KeepConnection(CSignal::Connect(signal, MakeDelegate(&listener, &CListener::OnFired)));
        EXPECT_EQ(dialog.ConnectionCount(), 1u);
        CSignal::EmitNoArgs(signal);
    }
    CSignal::EmitNoArgs(signal);
    EXPECT_EQ(listener.m_calls, 1);
}

TEST(Dialog, LoadSkinAttachesAndShowsOnlyTheTop)
{
    CTestSkinHost host;
    host.AddSkin(u"menu", kMenuSkin);
    CTestDialog top, below;
    ScopedStack stack{&below, &top};
    // An empty name is refused and is not stored as the skin name.
    EXPECT_FALSE(top.LoadSkin(u"", false, nullptr));
    EXPECT_TRUE(top.GetSkinName().IsEmpty());

    ASSERT_TRUE(below.LoadSkin(u"menu", false, nullptr));
    ASSERT_TRUE(top.LoadSkin(u"menu", false, nullptr));
    for (CTestDialog* d : {&below, &top})
    {
        EXPECT_EQ(d->GetParent(), &host.m_desktop);
        EXPECT_EQ(d->GetResourceProvider(), &host.m_desktop.m_provider);
        EXPECT_FALSE(d->IsSkinLoadPending());
        EXPECT_EQ(d->m_skinLoads, 1);
        EXPECT_EQ(d->GetChildren().size(), 1u);
    }
    EXPECT_TRUE(top.IsVisible());
    // Both dialogs loaded the same skin in the same way; only their place on the stack decides
    // which is visible.
    EXPECT_FALSE(below.IsVisible());

    // A reload clears the old tree first: still one label, not two.
    ASSERT_TRUE(top.LoadSkin(u"menu", false, nullptr));
    EXPECT_EQ(top.GetChildren().size(), 1u);
    // Loading again must not attach the dialog to the desktop a second time: there are still two
    // children, below and top.
    EXPECT_EQ(host.m_desktop.GetChildren().size(), 2u);

    // A missing skin file leaves the dialog empty but attached.
    ASSERT_TRUE(top.LoadSkin(u"absent", false, nullptr));
    EXPECT_TRUE(top.GetChildren().empty());
    EXPECT_EQ(top.GetParent(), &host.m_desktop);
}

TEST(Dialog, ShuttingDownKeepsDialogsHidden)
{
    CTestSkinHost host;
    host.AddSkin(u"menu", kMenuSkin);
    CFakeFrame frame;
    frame.m_shuttingDown = true;
    CTestDialog top;
    ScopedStack stack{&top};
    ASSERT_TRUE(top.LoadSkin(u"menu", false, nullptr));
    // The dialog is on top and its skin loads and attaches as usual; only the step that would show
    // it is left out.
    EXPECT_FALSE(top.IsVisible());
    EXPECT_EQ(top.GetParent(), &host.m_desktop);
}

TEST(Dialog, KeyboardGoesWithADialogThatWantsIt)
{
    CTestSkinHost host;
    host.AddSkin(u"menu", kMenuSkin);
    host.AddSkin(u"keyb", "dialog {\n  rect: 0, 300, 800, 480\n}\n");
    CFakeFrame frame;
    CTestDialog keyboard, entry;
    frame.m_keyboard = &keyboard;
    entry.m_wantsKeyboard = true;
    ScopedStack stack{&entry};

    ASSERT_TRUE(entry.LoadSkin(u"menu", false, nullptr));
    // Loading the dialog on top fetches the keyboard from the frame, puts it under that dialog and
    // shows it.
    EXPECT_EQ(keyboard.GetParent(), &entry);
    EXPECT_TRUE(keyboard.IsVisible());
    EXPECT_TRUE(entry.IsVisible());

    // Reloading the keyboard itself shows it again under the desktop, as the
    // top dialog wants it and is shown.
    keyboard.SetVisible(false);
    ASSERT_TRUE(keyboard.LoadSkin(u"keyb", false, nullptr));
    EXPECT_TRUE(keyboard.IsVisible());
}

TEST(Dialog, TemplateLaysOutAgainstItsHostAndStaysDetached)
{
    CTestSkinHost host;
    // In the row, @40 gives a height of 40, while the negative values of the label count back from
    // the right and bottom edges.
    host.AddSkin(u"row", "dialog {\n  anchors: 0, 0, 0, @40\n  label text {\n    anchors: 5, 5, -5, -5\n  }\n}\n");
    CPanel list;
    list.SetRectNoRepaint({0, 0, 300, 200});
    list.SetResourceProvider(&host.m_desktop.m_provider);
    CTestDialog row;
    ASSERT_TRUE(row.LoadSkin(u"row", /*asTemplate=*/true, &list));
    EXPECT_EQ(row.GetParent(), nullptr);
    // The width comes from the 300 wide list, and the label inside then ends at 300 - 5 = 295 and
    // 40 - 5 = 35.
    EXPECT_EQ(row.GetRect(), (CRect{0, 0, 300, 40}));
    ASSERT_EQ(row.GetChildren().size(), 1u);
    EXPECT_EQ(row.GetChildren()[0]->GetRect(), (CRect{5, 5, 295, 35}));
    EXPECT_FALSE(row.IsSkinLoadPending());
    list.SetResourceProvider(nullptr);
}

TEST(Dialog, SetSkinNameReloadsOnlyAShownDialog)
{
    CTestSkinHost host;
    host.AddSkin(u"menu", kMenuSkin);
    host.AddSkin(u"other", "dialog {\n}\n");
    CTestDialog dialog;
    // Being on the stack is not enough for a reload by name: the dialog is still hidden at this
    // point.
    ScopedStack stack{&dialog};

    dialog.SetSkinName(u"menu"); // not shown yet: only noted
    EXPECT_TRUE(dialog.IsSkinLoadPending());
    EXPECT_EQ(dialog.m_skinLoads, 0);
    ASSERT_TRUE(dialog.LoadSkin(u"menu", false, nullptr));
    ASSERT_TRUE(dialog.IsShown());

    dialog.SetSkinName(u"menu"); // the same name: nothing
    EXPECT_EQ(dialog.m_skinLoads, 1);
    EXPECT_FALSE(dialog.IsSkinLoadPending());
    dialog.SetSkinName(u"other"); // shown: at once
    EXPECT_EQ(dialog.m_skinLoads, 2);
    EXPECT_FALSE(dialog.IsSkinLoadPending());
    EXPECT_TRUE(dialog.GetChildren().empty());
}

TEST(InputDialog, AsksForTheLayoutOfItsMode)
{
    struct Case
    {
        bool keyboard, textService;
        i32 layoutType, current, mode;
        bool expectCall;
    };
    const Case cases[] = {
        {true, true, 0, 1, 0, true},   {true, true, 1, 0, 1, true},
        {true, true, 1, 0, 5, true},                                  // any non-zero mode wants keyboard mode 0
        {true, true, 0, 0, 0, false},                                 // already shown
        {true, true, 0, 1, 1, false},  {true, true, -1, 1, 0, false}, // the choice is switched off
        {false, true, 0, 1, 0, false}, {true, false, 0, 1, 0, false},
    };
    // The layout choice is a global variable that each case overwrites, so it is put back after
    // the loop.
    const i32 saved = KeyboardLayoutTypeVar().Get();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.layoutType << " " << c.current << " " << c.mode);
        CFakeFrame frame;
        CTestDialog keyboard;
        frame.m_keyboard = c.keyboard ? &keyboard : nullptr;
        frame.m_textService = c.textService;
        frame.m_keyboardMode = c.current;
        KeyboardLayoutTypeVar().Set(c.layoutType);
        CInputDialog input;
        input.SetKeyboardMode(c.mode);
        // Called directly, with no stack or skin, as the layout request depends only on the frame,
        // the variable and the dialog's mode.
        input.OnBroughtToTop();
        if (c.expectCall)
            EXPECT_EQ(frame.m_layoutCalls, (std::vector<std::pair<i32, i32>>{{c.layoutType, c.mode}}));
        else
            EXPECT_TRUE(frame.m_layoutCalls.empty());
        // Holds in every case, even when the frame has no keyboard to offer.
        EXPECT_TRUE(input.WantsKeyboard());
        EXPECT_EQ(input.GetControlByName(u"anything"), nullptr);
    }
    KeyboardLayoutTypeVar().Set(saved);
}

TEST(Commands, GoThroughTheFrameWhenThereIsOne)
{
    // With no frame installed both calls do nothing, and the command is not held back for a frame
    // that comes later: the new frame starts with an empty queue.
    QueueCommand(u"CloseDialog");
    RunCommand(u"SaveCVars");
    EXPECT_FALSE(HasQueuedCommands());

    CFakeFrame frame;
    EXPECT_FALSE(HasQueuedCommands());
    QueueCommand(u"");
    EXPECT_FALSE(HasQueuedCommands());
    QueueCommand(u"CloseDialog");
    EXPECT_TRUE(HasQueuedCommands());
    RunCommand(u"");
    RunCommand(u"SaveCVars now");
    EXPECT_EQ(frame.m_queue, (std::vector<std::u16string>{u"CloseDialog"}));
    // The empty command never reached the frame, which would have recorded it. The other arrives
    // as one text, argument included.
    EXPECT_EQ(frame.m_executed, (std::vector<std::u16string>{u"SaveCVars now"}));
}

TEST(Window, FocusWrapsAroundAtEitherEnd)
{
    CTestDialog dialog;
    dialog.SetVisible(true);
    CPanel a, b, c;
    // In reading order a and b share the first row, and c is below them.
    const CRect rects[] = {{10, 10, 20, 20}, {100, 10, 110, 20}, {10, 50, 20, 60}};
    CPanel* panels[] = {&c, &a, &b}; // attached out of reading order
    for (CPanel* p : panels)
        p->SetParent(&dialog);
    a.SetRectNoRepaint(rects[0]);
    b.SetRectNoRepaint(rects[1]);
    c.SetRectNoRepaint(rects[2]);
    for (CPanel* p : panels)
        p->SetFlag(CControl::kFlagFocusable, true);
    // The dialog is neither on a desktop nor shown by the manager, so it is made active by hand
    // before focus is moved.
    CControl::SetActiveChain(&dialog, true);

    std::vector<CControl*> order;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(dialog.MoveFocus(CControl::kFocusForward | CControl::kFocusShownOnly));
        order.push_back(dialog.GetFocusedChild());
    }
    // With nothing focused the first step lands on a, and the fourth wraps from c back to a. The
    // step backward then wraps from a to c.
    EXPECT_EQ(order, (std::vector<CControl*>{&a, &b, &c, &a}));
    ASSERT_TRUE(dialog.MoveFocus(CControl::kFocusBackward | CControl::kFocusShownOnly));
    EXPECT_EQ(dialog.GetFocusedChild(), &c);

    CTestDialog empty;
    // With no child to focus the move reports failure instead of looping.
    EXPECT_FALSE(empty.MoveFocus(CControl::kFocusForward));
    // Empties the child list while the panels still exist; as locals declared after the dialog,
    // they are destroyed before it.
    dialog.ClearSkin();
}
