// The control tree: attaching and z-order, drawing order and clipping,
// invalidation up to the root, resource lookup through the ancestors, skin
// clearing, resolution, signals and saved layouts.
#include "tests/support/gui_test_doubles.h"

#include "core/signal.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Builds an entry with one piece covering the given size. The reference added here belongs to the
// entry, which gives it back when destroyed, so the drawable must outlive the entry.
std::unique_ptr<CImageEntry> EntryOf(CFakeDrawable& drawable, i32 width, i32 height, u8 mode = 0)
{
    auto entry = std::make_unique<CImageEntry>();
    drawable.AddRef();
    entry->AddPiece(&drawable, mode, {0, 0, width, height});
    return entry;
}

// Records signal deliveries. Plain notifications share one log so that their relative order can be
// checked; senders are kept apart.
class Listener : public CTrackable
{
public:
    void OnClicked() { m_log.push_back("clicked"); }
    void OnClickedSender(CControl* sender) { m_senders.push_back(sender); }
    void OnResized() { m_log.push_back("resized"); }
    void OnApplied() { m_log.push_back("applied"); }

    std::vector<std::string> m_log;
    std::vector<CControl*> m_senders;
};

// desktop 480x272 > dialog at (100, 50, 400, 250) > button at (10, 20, 110, 60)
struct Tree
{
    // Declared first and therefore destroyed last: both panels hold a pointer to its m_painted
    // list and are still attached to it when they go away.
    CRecordingDesktop desktop;
    CTestPanel dialog{"dialog", &desktop.m_painted};
    CTestPanel button{"button", &desktop.m_painted};

    // Attaching and placing the panels leaves records on the desktop, so the final Reset gives
    // each test empty logs to start from.
    Tree()
    {
        dialog.SetParent(&desktop);
        dialog.SetRect({100, 50, 400, 250});
        button.SetParent(&dialog);
        button.SetRect({10, 20, 110, 60});
        desktop.Reset();
    }
};
} // namespace

// A new child is appended to both lists, and the end of the z-order is the top. Attaching does not
// move the focus path, so the child loses the focus path it had as its own root.
TEST(ControlTree, AttachedChildIsOnTopAndOffTheFocusPath)
{
    CRecordingDesktop desktop;
    CTestPanel a("a"), b("b");
    EXPECT_TRUE(a.IsOnFocusPath()); // a detached control is its own active root
    a.SetParent(&desktop);
    b.SetParent(&desktop);
    EXPECT_EQ(desktop.GetChildren(), (std::vector<CControl*>{&a, &b}));
    EXPECT_EQ(desktop.GetZOrder(), (std::vector<CControl*>{&a, &b}));
    EXPECT_FALSE(b.IsOnFocusPath());
    EXPECT_EQ(b.GetResourceProvider(), &desktop.m_provider);

    a.SetParent(nullptr);
    EXPECT_EQ(desktop.GetChildren(), (std::vector<CControl*>{&b}));
    EXPECT_EQ(desktop.GetZOrder(), (std::vector<CControl*>{&b}));
    // Detached while off the path: it becomes an active root and gains focus.
    EXPECT_TRUE(a.IsOnFocusPath());
    EXPECT_EQ(a.m_focusGained, 1);
}

// Both refused calls leave the existing parent in place instead of detaching the control.
// Accepting either would close a loop, and a walk up to the root would never end.
TEST(ControlTree, RefusesToBecomeItsOwnAncestor)
{
    CRecordingDesktop desktop;
    CTestPanel a("a"), b("b");
    a.SetParent(&desktop);
    b.SetParent(&a);
    a.SetParent(&b);
    a.SetParent(&a);
    EXPECT_EQ(a.GetParent(), &desktop);
    EXPECT_EQ(b.GetParent(), &a);
}

// Raising x inside d1 also raises d1 inside the desktop, so the z-orders of both levels change.
// Z-order runs from back to front and is kept apart from the child list.
TEST(ControlTree, BringToFrontRaisesTheWholeChain)
{
    CRecordingDesktop desktop;
    CTestPanel d1("d1"), d2("d2"), x("x"), y("y");
    d1.SetParent(&desktop);
    d2.SetParent(&desktop);
    x.SetParent(&d1);
    y.SetParent(&d1);
    d1.BringToFront(&x);
    EXPECT_EQ(desktop.GetZOrder(), (std::vector<CControl*>{&d2, &d1}));
    EXPECT_EQ(d1.GetZOrder(), (std::vector<CControl*>{&y, &x}));
    EXPECT_EQ(d1.GetChildren(), (std::vector<CControl*>{&x, &y})); // attachment order stays
}

TEST(ControlTree, ScreenPositionAndContainment)
{
    Tree t;
    // A child's rectangle is relative to its parent: 100 + 10 and 50 + 20 give (110, 70).
    EXPECT_EQ(t.button.GetScreenPos(), (CPoint{110, 70}));
    struct Case
    {
        CPoint p;
        bool inside;
    };
    // Points are in the button's own coordinates. It is 100 by 40, with the left and top edges
    // inside and the right and bottom edges outside, so (99, 39) is the last point that hits.
    const Case cases[] = {{{0, 0}, true}, {{99, 39}, true}, {{100, 0}, false}, {{0, 40}, false}, {{-1, 5}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(t.button.ContainsPoint(c.p), c.inside);
    }
    t.dialog.SetVisible(false);
    EXPECT_FALSE(t.button.ContainsPoint({5, 5})); // a hidden parent hides the child
}

TEST(ControlDraw, PaintsBackToFrontWithinTheClip)
{
    CRecordingDesktop desktop;
    CTestPanel a("a", &desktop.m_painted), b("b", &desktop.m_painted), c("c", &desktop.m_painted);
    a.SetParent(&desktop);
    a.SetRect({100, 50, 400, 250});
    b.SetParent(&a);
    b.SetRect({0, 0, 100, 100});
    c.SetParent(&a);
    c.SetRect({50, 50, 150, 150});

    struct Case
    {
        const char* what;
        CRect clip;
        std::vector<std::string> painted;
    };
    // On screen b covers (100, 50, 200, 150) and c covers (150, 100, 250, 200). The clip ending at
    // (120, 60) therefore touches b but not c, and the one ending at (50, 50) stops short of a. A
    // clip of zero width paints nothing, not even the desktop.
    const Case cases[] = {
        {"everything", {0, 0, 480, 272}, {"desktop", "a", "b", "c"}},
        {"only over b", {0, 0, 120, 60}, {"desktop", "a", "b"}},
        {"outside a", {0, 0, 50, 50}, {"desktop"}},
        {"empty", {10, 10, 10, 20}, {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        desktop.Reset();
        desktop.Draw(k.clip);
        EXPECT_EQ(desktop.m_painted, k.painted);
    }

    desktop.Reset();
    // Painting follows the z-order, so b moves behind c in the list and is painted last, over the
    // area they share.
    a.BringToFront(&b);
    desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(desktop.m_painted, (std::vector<std::string>{"desktop", "a", "c", "b"}));

    desktop.Reset();
    a.SetVisible(false);
    // The child's own flag is set on purpose: drawing stops at the hidden parent and never gets to
    // b or c.
    b.SetVisible(true);
    desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(desktop.m_painted, (std::vector<std::string>{"desktop"}));
}

TEST(ControlDraw, ImageTravelsUpTranslatedAndClipped)
{
    Tree t;
    CFakeDrawable pixels(20, 10);
    // Declared after pixels, so the entry is destroyed first and can still release its reference.
    auto entry = EntryOf(pixels, 20, 10);
    t.button.m_image = entry.get();
    t.button.m_alignment = align::kLeft | align::kTop;
    t.desktop.Draw({0, 0, 480, 272});

    ASSERT_EQ(t.desktop.m_images.size(), 1u);
    // The desktop receives the button's whole screen rectangle as the placement, not the size of
    // the image. Alignment is applied afterwards: the 20 by 10 piece sits at the top left, from
    // (110, 70) to (130, 80), without stretching.
    EXPECT_EQ(t.desktop.m_images[0].placement, (CRect{110, 70, 210, 110}));
    EXPECT_EQ(t.desktop.m_images[0].clip, (CRect{110, 70, 210, 110}));
    ASSERT_EQ(pixels.m_calls.size(), 1u);
    EXPECT_EQ(pixels.m_calls[0].destination, (CRect{110, 70, 130, 80}));
    EXPECT_EQ(pixels.m_calls[0].source, (CRect{0, 0, 20, 10}));
}

TEST(ControlInvalidate, ReachesTheRootInItsCoordinates)
{
    Tree t;
    // The button's rectangle gains its parent's origin on the way up, so the root sees (10 + 100,
    // 20 + 50) as the top left corner.
    t.button.Invalidate(false);
    EXPECT_EQ(t.desktop.m_invalidated, (std::vector<CRect>{{110, 70, 210, 110}}));

    // The same rectangle again changes nothing.
    t.desktop.Reset();
    t.button.SetRect({10, 20, 110, 60});
    EXPECT_TRUE(t.desktop.m_invalidated.empty());

    // A move repaints the old place (through the parent) and the new one.
    t.button.SetRect({30, 20, 130, 60});
    EXPECT_EQ(t.desktop.m_invalidated, (std::vector<CRect>{{110, 70, 210, 110}, {130, 70, 230, 110}}));
    // The dirty area is the union of both rectangles: left 110 from the old place, right 230 from
    // the new one.
    EXPECT_EQ(t.desktop.m_dirty, (CRect{110, 70, 230, 110}));

    // Without repainting nothing reaches the root.
    t.desktop.Reset();
    t.button.SetRectNoRepaint({0, 0, 10, 10});
    EXPECT_TRUE(t.desktop.m_invalidated.empty());
}

TEST(ControlInvalidate, VisibilityAndShownState)
{
    Tree t;
    // Hiding must still invalidate the area, although the dialog no longer counts as shown, so
    // that whatever lies beneath gets repainted.
    t.dialog.SetVisible(false);
    EXPECT_EQ(t.desktop.m_invalidated, (std::vector<CRect>{{100, 50, 400, 250}}));
    t.dialog.SetVisible(false); // no change, no repaint
    EXPECT_EQ(t.desktop.m_invalidated.size(), 1u);

    t.desktop.Reset();
    // The button is visible itself but sits in a hidden dialog, so it does not count as shown and
    // the request is dropped. Passing false skips that check.
    t.button.Invalidate(/*onlyIfShown=*/true);
    EXPECT_TRUE(t.desktop.m_invalidated.empty());
    t.button.Invalidate(/*onlyIfShown=*/false);
    EXPECT_EQ(t.desktop.m_invalidated, (std::vector<CRect>{{110, 70, 210, 110}}));

    t.desktop.Reset();
    // Enable repaints without asking whether the control is shown: the dialog is still hidden
    // here.
    t.button.Enable(false);
    EXPECT_EQ(t.desktop.m_invalidated, (std::vector<CRect>{{110, 70, 210, 110}}));
    EXPECT_FALSE(t.button.IsVisibleAndEnabled());
}

TEST(ControlFocus, EnablingTheFocusedLeafMovesItsFocus)
{
    CTestPanel lone("lone"); // detached: its own active root and the deepest control of its path
    lone.Enable(false);
    EXPECT_EQ(lone.m_focusLost, 1);
    lone.Enable(true);
    EXPECT_EQ(lone.m_focusGained, 1);

    CRecordingDesktop desktop;
    CTestPanel child("child");
    // Being off the focus path, the child had no focus to lose, so disabling it sends no notice.
    child.SetParent(&desktop); // off the path
    child.Enable(false);
    EXPECT_EQ(child.m_focusLost, 0);
}

TEST(ControlResources, LookupMapsSlotNamesThroughAncestors)
{
    CFakeDrawable d; // outlives the tree that holds references to it
    Tree t;
    auto background = EntryOf(d, 1, 1);
    auto okImage = EntryOf(d, 1, 1);
    auto local = EntryOf(d, 1, 1);
    // The raw pointers are taken before the moves below, which leave the owning pointers empty,
    // and serve only for comparing identity.
    const CImageEntry* bg = background.get();
    const CImageEntry* ok = okImage.get();
    const CImageEntry* loc = local.get();
    t.desktop.AddImage(u"bg", std::move(background));
    t.desktop.AddImage(u"btnOk", std::move(okImage));
    t.dialog.AddImage(u"local", std::move(local));
    t.dialog.SetImage(u"_dlg_back", u"bg");
    t.dialog.SetImage(u"cancel", u"btnOk");
    t.dialog.SetImage(u"xyz", u"bg"); // never used: "x" names are not mapped
    t.button.SetImage(u"_btn_face", u"_dlg_back");

    struct Case
    {
        const char16_t* name;
        const CImageEntry* found;
    };
    // The search climbs from the button, and each level may rename the slot before passing it on.
    // "_btn_face" becomes "_dlg_back" on the button and "bg" on the dialog, which the desktop
    // holds. "cancel" becomes "btnOk" the same way. "xyz" keeps its name, and no image is stored
    // under it.
    const Case cases[] = {
        {u"local", loc}, {u"_dlg_back", bg}, {u"_btn_face", bg}, {u"cancel", ok},
        {u"bg", bg},     {u"xyz", nullptr},  {u"missing", nullptr}, {u"", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.name));
        EXPECT_EQ(t.button.FindImage(c.name), c.found);
    }
    // A name that is not mapped comes back unchanged rather than empty.
    EXPECT_EQ(t.dialog.MapImageName(u"xyz"), CStr(u"xyz"));
    EXPECT_EQ(t.dialog.MapImageName(u"_dlg_back"), CStr(u"bg"));
}

TEST(ControlResources, ReplacingReleasesTheOldResource)
{
    CRecordingDesktop desktop;
    CFakeDrawable d;
    desktop.AddImage(u"a", EntryOf(d, 1, 1));
    // One reference is the drawable's own, the other belongs to the stored entry. Storing a second
    // entry under the same name adds one and releases the old one, so the count stays at 2.
    EXPECT_EQ(d.m_references, 2);
    desktop.AddImage(u"a", EntryOf(d, 1, 1));
    EXPECT_EQ(d.m_references, 2);
    // A null entry removes the name. This has to happen before the end of the test, because d is
    // declared after the desktop and is destroyed before it.
    desktop.AddImage(u"a", nullptr);
    EXPECT_EQ(d.m_references, 1);
    EXPECT_EQ(desktop.FindImage(u"a"), nullptr);

    CFakeFont first, second;
    desktop.AddFont(u"f", &first);
    desktop.AddFont(u"f", &second);
    EXPECT_EQ(first.m_references, 0);
    EXPECT_EQ(desktop.FindFont(u"f"), &second);
    // Removed for the same reason: the fonts go out of scope before the desktop does.
    desktop.AddFont(u"f", nullptr);
    EXPECT_EQ(second.m_references, 0);
}

TEST(ControlResources, SetImageClearsResolvedOnlyOnChange)
{
    CRecordingDesktop desktop;
    desktop.Draw({0, 0, 1, 1});
    ASSERT_TRUE(desktop.IsResolved());
    struct Step
    {
        const char16_t* slot;
        const char16_t* image;
        bool resolvedAfter;
    };
    // Setting "a" twice shows the rule: the first call changes the slot and clears the resolved
    // state, the second finds the same value and leaves it alone. Changing to "b" clears it again.
    const Step steps[] = {
        {u"_s", u"a", false}, {u"_s", u"a", true}, {u"_s", u"b", false}, {u"_s", u"", false}, {u"_s", u"", true},
    };
    for (const Step& s : steps)
    {
        // Drawing resolves the desktop again, so each step starts from the resolved state and
        // shows only its own effect. A clip of one pixel is enough for that.
        desktop.Draw({0, 0, 1, 1});
        desktop.SetImage(s.slot, s.image);
        EXPECT_EQ(desktop.IsResolved(), s.resolvedAfter);
    }
}

TEST(ControlResources, ResolvingBindsStyleFontsOnce)
{
    CFakeFont body, serif; // outlive the tree
    Tree t;
    t.desktop.AddFont(u"Body", &body);
    auto style = std::make_unique<CTextStyle>();
    style->fontName = u"Body";
    CTextStyle* s = style.get();
    t.button.AddTextStyle(u"label", std::move(style));
    EXPECT_EQ(t.button.FindTextStyle(u"label"), s);

    // The first draw resolves the button: the style's font name is looked up through the
    // ancestors, found on the desktop and stored as a pointer in the style. The second draw finds
    // the button resolved and does not update its appearance again.
    t.desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(s->font, &body);
    EXPECT_EQ(t.button.m_appearanceUpdates, 1);
    t.desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(t.button.m_appearanceUpdates, 1);

    // Replacing the font above makes the button bind again rather than keep
    // a pointer to the released handle.
    t.desktop.AddFont(u"Body", &serif);
    EXPECT_EQ(body.m_references, 0);
    EXPECT_FALSE(t.button.IsResolved());
    t.desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(s->font, &serif);
    EXPECT_EQ(t.button.m_appearanceUpdates, 2);
    t.desktop.AddFont(u"Body", nullptr);
}

TEST(ControlSkin, ClearSkinDeletesFactoryChildrenAndDetachesMembers)
{
    CRecordingDesktop desktop;
    CTestPanel dialog("dialog"), member("member");
    dialog.SetParent(&desktop);
    member.SetParent(&dialog);
    // Allocated on the heap and marked as no member, which hands it to the dialog: ClearSkin
    // deletes it. The control named member lives on the stack, so it may only be detached.
    CTestPanel* made = new CTestPanel("made");
    made->SetMember(false);
    made->SetParent(&dialog);
    CFakeFont font;
    dialog.AddFont(u"f", &font);
    CFakeDrawable d;
    dialog.AddImage(u"i", EntryOf(d, 1, 1));

    // The counter is static and keeps counting across tests, so only the difference says anything.
    const int destroyedBefore = CTestPanel::s_destroyed;
    dialog.ClearSkin();
    EXPECT_EQ(CTestPanel::s_destroyed - destroyedBefore, 1);
    EXPECT_EQ(member.GetParent(), nullptr);
    EXPECT_TRUE(dialog.GetChildren().empty());
    // ClearSkin also takes the dialog itself out of the desktop, and without a parent it has no
    // resource provider either.
    EXPECT_EQ(dialog.GetParent(), nullptr);
    EXPECT_TRUE(desktop.GetChildren().empty());
    EXPECT_EQ(dialog.GetResourceProvider(), nullptr);
    EXPECT_EQ(font.m_references, 0);
    // The entry's reference is gone and only the drawable's own remains.
    EXPECT_EQ(d.m_references, 1);
    EXPECT_EQ(dialog.FindImage(u"i"), nullptr);
}

TEST(ControlSignals, ClickResizeAndResourcesApplied)
{
    Tree t;
    Listener l;
    // The connections are declared after the tree and the listener, so they are released while
    // both ends still exist.
    CConnectionPtr c1(CSignal::Connect(t.button.m_onClicked, MakeDelegate(&l, &Listener::OnClicked)));
    CConnectionPtr c2(CSignal::Connect(t.button.m_onClickedSender, MakeDelegate(&l, &Listener::OnClickedSender)));
    CConnectionPtr c3(CSignal::Connect(t.button.m_onResized, MakeDelegate(&l, &Listener::OnResized)));
    CConnectionPtr c4(CSignal::Connect(t.button.m_onResourcesApplied, MakeDelegate(&l, &Listener::OnApplied)));

    // One click raises both signals, the plain one and the one that carries the sender.
    t.button.OnClick();
    EXPECT_EQ(l.m_senders, (std::vector<CControl*>{&t.button}));
    t.button.SetRect({0, 0, 5, 5});
    // The same rectangle again raises no signal, which is why "resized" is logged only once.
    t.button.SetRect({0, 0, 5, 5});
    t.button.ApplyResources();
    EXPECT_EQ(l.m_log, (std::vector<std::string>{"clicked", "resized", "applied"}));
    EXPECT_TRUE(t.button.GetFlags() & CControl::kFlagResourcesApplied);

    // Without a provider a resize is not announced.
    CTestPanel lone;
    CConnectionPtr c5(CSignal::Connect(lone.m_onResized, MakeDelegate(&l, &Listener::OnResized)));
    lone.SetRect({0, 0, 1, 1});
    EXPECT_EQ(l.m_log.size(), 3u);
}

TEST(ControlLayout, SaveAndRestoreChildLayout)
{
    CRecordingDesktop desktop;
    CTestPanel a("a"), a1("a1"), b("b");
    a.SetParent(&desktop);
    a1.SetParent(&a);
    b.SetParent(&desktop);
    a.SetRect({0, 0, 10, 10});
    a1.SetRect({1, 1, 2, 2});
    b.SetRect({5, 5, 6, 6});
    b.SetVisible(false);

    std::vector<CControl*> order;
    // Descendants are listed depth first, each parent before its children: a, then a1, then b.
    // Saved records carry this order, so index 1 is a1 and index 2 is b.
    CollectDescendants(&desktop, order);
    EXPECT_EQ(order, (std::vector<CControl*>{&a, &a1, &b}));

    std::vector<ChildLayoutRecord> saved;
    SaveChildLayout(&desktop, saved);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2].shown, 0);
    EXPECT_EQ(saved[1].visibleAndEnabled, 1);

    a.SetRect({20, 20, 30, 30});
    a1.SetRect({3, 3, 4, 4});
    b.SetRect({7, 7, 8, 8});
    desktop.Reset();
    saved.pop_back(); // fewer records than descendants: the rest stay
    // Records are matched to controls by position, so the tree must keep its shape and order
    // between saving and restoring.
    RestoreChildLayout(&desktop, saved);
    EXPECT_EQ(a.GetRect(), (CRect{0, 0, 10, 10}));
    EXPECT_EQ(a1.GetRect(), (CRect{1, 1, 2, 2}));
    EXPECT_EQ(b.GetRect(), (CRect{7, 7, 8, 8}));
    // A restored control has automatic layout switched off. For b no record was left, so it keeps
    // both its flag and its new rectangle.
    EXPECT_FALSE(a.GetAutoLayout());
    EXPECT_TRUE(b.GetAutoLayout());
    // Restoring asks for no repaint; a caller that wants the change on screen has to invalidate.
    EXPECT_TRUE(desktop.m_invalidated.empty());
}

TEST(ControlResources, PieceSizesByAreaAndDpi)
{
    CRecordingDesktop desktop;
    // With the provider at 192, the natural size comes from the piece added for 192, which is 20
    // by 24.
    desktop.m_provider.SetDpi(192);
    CFakeDrawable small, large;
    CImageEntry entry;
    // The entry takes over these references. It is declared after both drawables, so it is
    // destroyed first and can release them.
    small.AddRef();
    large.AddRef();
    entry.AddPiece(&small, 96, {0, 0, 10, 12});
    entry.AddPiece(&large, 192, {0, 0, 20, 24});

    CSize size{-1, -1};
    desktop.GetNaturalPieceSize(size, &entry);
    EXPECT_EQ(size, (CSize{20, 24}));
    // A height of 13 has room for the piece of height 12 but not for the one of 24. The small
    // piece is then stretched to the full height, and its width becomes 10 * 13 / 12 = 10.8, cut
    // to 10.
    desktop.GetPieceSize(size, &entry, {100, 13}, align::kLeft); // by height, stretched
    EXPECT_EQ(size, (CSize{10, 13}));
    // A null entry, like one without pieces below, must overwrite the size with zero; otherwise
    // the result of the previous call would remain.
    desktop.GetPieceSize(size, nullptr, {100, 100}, 0);
    EXPECT_EQ(size, (CSize{0, 0}));
    CImageEntry empty;
    desktop.GetNaturalPieceSize(size, &empty);
    EXPECT_EQ(size, (CSize{0, 0}));
}
