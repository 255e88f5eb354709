// The desktop: pointer capture from press to release, the dirty rectangle
// and its repaint, the skin image cache and the control factory.
#include "gui/api_format.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/skin_files.h"
#include "tests/gui/input_test_doubles.h"
#include "tests/gui/surface_test_util.h"
#include "tools/apiwrite/api_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// Writes the signals it receives into the same log the controls use for their own handlers, so one
// vector shows the order of both. The log is not owned and must outlive the listener.
class PressListener : public CTrackable
{
public:
    explicit PressListener(std::vector<std::string>* log) : m_log(log) {}
    void OnPressed(const CPoint& p) { Note("pressed", p); }
    void OnDragged(const CPoint& p) { Note("dragged", p); }
    void OnReleased(const CPoint& p) { Note("released", p); }
    void OnClicked() { m_log->push_back("clicked"); }

    // May be called for several controls. The entries carry no control name, so a test that
    // listens to two of them could not tell their signals apart.
    void Listen(CControl& c)
    {
        m_connections.emplace_back(CSignal::Connect(c.m_onPressed, MakeDelegate(this, &PressListener::OnPressed)));
        m_connections.emplace_back(CSignal::Connect(c.m_onDragged, MakeDelegate(this, &PressListener::OnDragged)));
        m_connections.emplace_back(CSignal::Connect(c.m_onReleased, MakeDelegate(this, &PressListener::OnReleased)));
        m_connections.emplace_back(CSignal::Connect(c.m_onClicked, MakeDelegate(this, &PressListener::OnClicked)));
    }

private:
    void Note(const char* what, const CPoint& p)
    {
        m_log->push_back(std::string(what) + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
    }
    std::vector<std::string>* m_log;
    // The connection handles are kept here, so they last as long as the listener whose methods
    // they call.
    std::vector<CConnectionPtr> m_connections;
};

// desktop 480x272 > dialog at (100, 50) > button at (10, 20, 110, 60), and a
// label over the button's right half.
struct PressTree
{
    // Declared first because the panels and the listener hold its address; it is therefore
    // destroyed last.
    std::vector<std::string> log;
    CDesktop desktop;
    CInputPanel dialog{"dialog", &log, {100, 50, 400, 250}};
    CInputPanel button{"button", &log, {10, 20, 110, 60}};
    CInputPanel label{"label", &log, {60, 20, 110, 60}};
    PressListener listener{&log};

    // The label is attached after the button and so lies above it where they overlap. The button's
    // corner is at desktop (110, 70), so a press at (115, 75) reaches it as (5, 5); the point
    // (170, 75) lies in both.
    PressTree()
    {
        desktop.SetRectNoRepaint({0, 0, 480, 272});
        dialog.SetParent(&desktop);
        button.SetParent(&dialog);
        label.SetParent(&dialog);
        listener.Listen(button);
    }
    // Detaches the children before their parent, so no panel is still linked into the tree when
    // the members are destroyed.
    ~PressTree()
    {
        label.SetParent(nullptr);
        button.SetParent(nullptr);
        dialog.SetParent(nullptr);
    }
};
} // namespace

TEST(DesktopTouch, PressAndReleaseOverTheButtonClicks)
{
    PressTree t;
    t.desktop.OnMouseDown({115, 75}); // button (5, 5)
    EXPECT_EQ(t.desktop.GetCaptured(), &t.button);
    t.desktop.OnMouseMove({120, 80});
    t.desktop.OnMouseUp({121, 81});
    // For each event the control's own handler runs before the signal, and the click follows the
    // release. Points are relative to the button: (121, 81) less (110, 70) is (11, 11).
    EXPECT_EQ(t.log, (std::vector<std::string>{"button:down(5,5)", "pressed(5,5)", "button:move(10,10)",
                                               "dragged(10,10)", "button:up(11,11)", "released(11,11)",
                                               "button:click", "clicked"}));
    EXPECT_EQ(t.desktop.GetCaptured(), nullptr);
}

TEST(DesktopTouch, ReleaseOutsideThePressedControlDoesNotClick)
{
    PressTree t;
    t.desktop.OnMouseDown({115, 75});
    t.desktop.OnMouseMove({300, 200}); // moves go to the captured button wherever the finger is
    t.desktop.OnMouseUp({300, 200});
    // (300, 200) less (110, 70) is (190, 130), well past the button's 100x40 size. The release is
    // still delivered there, but a click also needs the finger to be over the control.
    EXPECT_EQ(t.log, (std::vector<std::string>{"button:down(5,5)", "pressed(5,5)", "button:move(190,130)",
                                               "dragged(190,130)", "button:up(190,130)", "released(190,130)"}));
    // Without a capture, moves and releases do nothing.
    t.log.clear();
    t.desktop.OnMouseMove({115, 75});
    t.desktop.OnMouseUp({115, 75});
    EXPECT_TRUE(t.log.empty());
}

TEST(DesktopTouch, PressesFindTheTopmostControlThatTakesThem)
{
    struct Case
    {
        const char* what;
        bool labelHitTestable, labelClickThrough, labelEnabled;
        CPoint at;
        const char* captured;
    };
    // (170, 75) lies in both label and button, so each flag of the label decides which of them is
    // captured. (300, 200) is in the dialog but over no child, and (20, 20) is outside the dialog.
    const Case cases[] = {
        {"label on top takes it", true, false, true, {170, 75}, "label"},
        {"label whose hit test fails lets it through", false, false, true, {170, 75}, "button"},
        {"click-through label lets it through", true, true, true, {170, 75}, "button"},
        {"disabled label is passed over", true, false, false, {170, 75}, "button"},
        {"outside both: the dialog", true, false, true, {300, 200}, "dialog"},
        {"outside the dialog: the desktop", true, false, true, {20, 20}, "desktop"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new tree for each row, so no flag, capture or log entry carries over from the row
        // before.
        PressTree t;
        t.label.m_hitTestable = c.labelHitTestable;
        t.label.SetClickThrough(c.labelClickThrough);
        t.label.Enable(c.labelEnabled);
        t.desktop.OnMouseDown(c.at);
        CControl* captured = t.desktop.GetCaptured();
        ASSERT_NE(captured, nullptr);
        // The desktop is not a CInputPanel, so it is recognised by address before the cast. Any
        // other control captured here is one of the tree's panels.
        const std::string name =
            captured == &t.desktop ? "desktop" : static_cast<CInputPanel*>(captured)->m_name;
        EXPECT_EQ(name, c.captured);
        t.desktop.OnMouseUp(c.at);
    }
}

TEST(DesktopTouch, ClickThroughControlNeverGetsThePressButItsChildrenDo)
{
    PressTree t;
    t.dialog.SetClickThrough(true);
    t.desktop.OnMouseDown({300, 200}); // inside the dialog, over no child
    EXPECT_EQ(t.desktop.GetCaptured(), &t.desktop);
    t.desktop.OnMouseUp({300, 200});
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "dialog:click"), 0);
    // Searches by prefix, since a press wrongly given to the dialog would be logged with its
    // coordinates.
    for (const std::string& e : t.log)
        EXPECT_EQ(e.find("dialog:down"), std::string::npos);

    t.log.clear();
    // The dialog still has click-through set: the flag takes the dialog itself out of the search,
    // not the button inside it.
    t.desktop.OnMouseDown({115, 75});
    EXPECT_EQ(t.desktop.GetCaptured(), &t.button);
    t.desktop.OnMouseUp({115, 75});
}

TEST(DesktopTouch, PressThatNoChildTakesCapturesTheDesktopItself)
{
    // Its signals are emitted; its own OnMouseDown and OnMouseUp, reached
    // again through the dispatch, return at once because busy is set.
    PressTree t;
    // Shares the tree's log and is declared after the tree, so it goes away before the desktop it
    // listens to.
    PressListener desktopListener(&t.log);
    desktopListener.Listen(t.desktop);
    t.desktop.OnMouseDown({20, 30});
    t.desktop.OnMouseUp({21, 31});
    // No handler entries appear, as the desktop writes none to the log. The points are plain
    // desktop coordinates, and the release within the desktop counts as a click.
    EXPECT_EQ(t.log, (std::vector<std::string>{"pressed(20,30)", "released(21,31)", "clicked"}));
}

TEST(DesktopTouch, OverflowControlHearsOfPressesThatMissIt)
{
    PressTree t;
    t.label.SetFlag(CControl::kFlagOverflow, true);
    t.desktop.OnMouseDown({115, 75}); // on the button, left of the label
    EXPECT_EQ(t.desktop.GetCaptured(), &t.button);
    // The label starts at desktop x = 160, so the press at 115 misses it. It is told before the
    // button gets the press, which is why its entry comes first; the capture still goes to the
    // button.
    EXPECT_EQ(t.log.front(), "label:outside");
    t.desktop.OnMouseUp({115, 75});
}

TEST(DesktopTouch, TouchDuringATouchHandlerIsDropped)
{
    PressTree t;
    // Runs inside the button's press handler, while the outer OnMouseDown is still on the stack.
    // The nested touches aim at the label, so any that got through would show up as label entries
    // or as another captured control.
    t.button.m_onDown = [&t]
    {
        // A nested message loop delivering more touches.
        t.desktop.OnMouseDown({170, 75});
        t.desktop.OnMouseUp({170, 75});
        t.desktop.OnMouseMove({170, 75});
    };
    t.desktop.OnMouseDown({115, 75});
    EXPECT_EQ(t.desktop.GetCaptured(), &t.button);
    // The outer press finishes as usual, with its signal after the handler, and the three nested
    // touches leave no trace.
    EXPECT_EQ(t.log, (std::vector<std::string>{"button:down(5,5)", "pressed(5,5)"}));
    t.button.m_onDown = nullptr;
    t.desktop.OnMouseUp({115, 75});
    // The guard is released afterwards: the next press works.
    t.log.clear();
    t.desktop.OnMouseDown({170, 75});
    EXPECT_EQ(t.desktop.GetCaptured(), &t.label);
    t.desktop.OnMouseUp({170, 75});
}

TEST(DesktopTouch, ControlDestroyedBetweenPressAndReleaseIsForgotten)
{
    std::vector<std::string> log;
    CDesktop desktop;
    desktop.SetRectNoRepaint({0, 0, 480, 272});
    auto button = std::make_unique<CInputPanel>("button", &log, CRect{10, 10, 60, 40});
    button->SetParent(&desktop);
    desktop.OnMouseDown({20, 20});
    ASSERT_EQ(desktop.GetCaptured(), button.get());
    // Destroying the control must also clear the desktop's capture. Otherwise the move and release
    // below would be sent to a freed object.
    button.reset(); // the dialog closes before the finger is lifted
    EXPECT_EQ(desktop.GetCaptured(), nullptr);
    desktop.OnMouseMove({25, 25});
    desktop.OnMouseUp({25, 25});
    EXPECT_EQ(log, (std::vector<std::string>{"button:down(10,10)"}));

    // Destroyed by its own press handler: never captured, and its pressed
    // signal is not emitted; the press goes on to what lies below.
    CInputPanel* selfDeleting = new CInputPanel("gone", &log, CRect{10, 10, 60, 40});
    PressListener listener(&log);
    listener.Listen(*selfDeleting);
    selfDeleting->SetParent(&desktop);
    // The closure is stored in the object it deletes, so it must touch nothing after the delete.
    selfDeleting->m_onDown = [selfDeleting] { delete selfDeleting; };
    log.clear();
    desktop.OnMouseDown({20, 20});
    // The dispatch has to notice that the control is gone once its handler returns, and go on
    // searching. With no other control there, the desktop takes the press.
    EXPECT_EQ(desktop.GetCaptured(), &desktop);
    EXPECT_EQ(log, (std::vector<std::string>{"gone:down(10,10)"}));
    desktop.OnMouseUp({20, 20});
}

// ---- Dirty rectangle and painting ----

namespace
{
// A graphics context that records the rectangles it is told of.
class CRecordingGraphics : public CGraphics
{
public:
    void NotifyRectChanged(CRect rect) override
    {
        // Stored as received, before the base class handles it, so the record shows what the
        // desktop passed on and the normal behaviour stays.
        m_notified.push_back(rect);
        CGraphics::NotifyRectChanged(rect);
    }
    void ApplyGamma(const CRect& rect) override
    {
        m_gamma.push_back(rect);
        CGraphics::ApplyGamma(rect);
    }
    std::vector<CRect> m_notified;
    std::vector<CRect> m_gamma;
};

// Makes an image of one piece, a brush in the given colour with an empty source rectangle. Both
// callers create g before the entry, so the context outlives the brush made from it.
std::unique_ptr<CImageEntry> BrushEntry(CGraphics& g, u32 colour)
{
    auto entry = std::make_unique<CImageEntry>();
    entry->AddPiece(g.CreateBrush(colour), 0, {});
    return entry;
}
} // namespace

TEST(DesktopPaint, InvalidatedRectanglesGrowTheDirtyRectangleClampedToTheScreen)
{
    CRecordingGraphics g;
    CDesktop desktop;
    desktop.SetGraphics(&g);
    desktop.SetRectNoRepaint({0, 0, 100, 80});
    struct Case
    {
        CRect invalidated, dirty;
    };
    // The rows build on each other, as nothing is painted between them. In the last one (-20, 30,
    // 15, 200) is clamped to (0, 30, 15, 80), and joined with (10, 10, 40, 40) gives (0, 10, 40,
    // 80).
    const Case cases[] = {
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
        {{30, 30, 40, 40}, {10, 10, 40, 40}},
        {{5, 5, 5, 50}, {10, 10, 40, 40}},      // empty: changes nothing
        {{-20, 30, 15, 200}, {0, 10, 40, 80}},  // clamped to the desktop
    };
    for (const Case& c : cases)
    {
        desktop.InvalidateRect(c.invalidated.left, c.invalidated.top, c.invalidated.right, c.invalidated.bottom);
        EXPECT_EQ(desktop.GetDirtyRect(), c.dirty);
        // The frame hears of each rectangle as it was given.
        EXPECT_EQ(g.m_notified.back(), c.invalidated);
    }
}

TEST(DesktopPaint, RepaintsTheDirtyRectangleAndNothingElse)
{
    // The fill value marks pixels nobody has drawn on; it differs from the red the panels paint.
    auto g = MakeSurface(40, 30, /*fill=*/0x1234);
    std::vector<std::string> painted;
    CDesktop desktop;
    desktop.SetGraphics(g.get());
    desktop.SetRectNoRepaint({0, 0, 40, 30});
    // Two red panels: one inside the area to repaint, one outside it.
    CTestPanel left("left", &painted), right("right", &painted);
    left.SetRectNoRepaint({0, 0, 20, 30});
    right.SetRectNoRepaint({25, 0, 40, 30});
    left.AddImage(u"fill", BrushEntry(*g, 0xFFFF0000));
    right.AddImage(u"fill", BrushEntry(*g, 0xFFFF0000));
    left.m_image = left.FindImage(u"fill");
    right.m_image = right.FindImage(u"fill");
    left.SetParent(&desktop);
    right.SetParent(&desktop);

    // Has to run before the real check: the area left dirty by attaching the panels would
    // otherwise be joined with the small rectangle below and repaint far more.
    desktop.PaintDirtyRect(); // what attaching invalidated
    // The first paint turned the panels red, so the marker is put back everywhere. The count uses
    // the stride, which may be larger than the 40 visible pixels of a row.
    std::fill_n(g->GetBackBuffer(), static_cast<size_t>(g->GetStridePixels()) * 30, u16{0x1234});
    painted.clear();

    desktop.InvalidateRect(5, 6, 10, 12);
    desktop.PaintDirtyRect();
    // The right panel starts at x = 25, clear of the dirty area, so it is not even asked to paint.
    // The left one is asked, and the clip limits what it changes.
    EXPECT_EQ(painted, (std::vector<std::string>{"left"}));
    const u16 red = Pack565(255, 0, 0);
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 40; ++x)
        {
            // Right and bottom edges are exclusive: x runs from 5 to 9 and y from 6 to 11.
            const bool inside = x >= 5 && x < 10 && y >= 6 && y < 12;
            ASSERT_EQ(PixelAt(*g, x, y), inside ? red : 0x1234) << x << "," << y;
        }
    }
    EXPECT_TRUE(desktop.GetDirtyRect().IsEmpty());

    // An empty dirty rectangle paints nothing.
    painted.clear();
    desktop.PaintDirtyRect();
    EXPECT_TRUE(painted.empty());

    // A control's own Invalidate reaches the desktop in desktop coordinates.
    right.Invalidate(false);
    EXPECT_EQ(desktop.GetDirtyRect(), (CRect{25, 0, 40, 30}));
    desktop.PaintDirtyRect();
    EXPECT_EQ(painted, (std::vector<std::string>{"right"}));
    EXPECT_EQ(PixelAt(*g, 30, 10), red);
    // x = 22 lies in the gap between the panels, from 20 to 24, and must keep the marker.
    EXPECT_EQ(PixelAt(*g, 22, 10), 0x1234);

    left.SetParent(nullptr);
    right.SetParent(nullptr);
}

TEST(DesktopPaint, DrawsOutsideARepaintAreClippedAway)
{
    // Drawing reaches the back buffer only inside the dirty rectangle, even
    // when a control draws at another time.
    auto g = MakeSurface(20, 20, 0);
    CDesktop desktop;
    desktop.SetGraphics(g.get());
    desktop.SetRectNoRepaint({0, 0, 20, 20});
    auto entry = BrushEntry(*g, 0xFFFFFFFF);
    CRect out;
    // Called with no repaint under way and nothing invalidated, so the clip lets nothing through.
    // The white brush would otherwise leave 0xFFFF in the pixel.
    desktop.DrawImage(out, entry.get(), {0, 0, 20, 20}, {0, 0, 20, 20}, 0);
    EXPECT_EQ(PixelAt(*g, 10, 10), 0);
}

// ---- Image cache and factory ----

namespace
{
// Skin files from a map of name to bytes, counting the reads.
class CFakeSkinFiles : public SkinFiles
{
public:
    // An unknown name gives empty bytes and false. A file that is present but empty fails in the
    // same way, since success is judged by the length.
    bool LoadImageFile(const CStr& name, CStrA& bytes) override
    {
        ++m_fileReads;
        auto it = m_files.find(name);
        bytes = it != m_files.end() ? it->second : CStrA();
        return bytes.GetLength() > 0;
    }
    bool LoadImageHead(const CStr& name, CStrA& bytes, u32 count) override
    {
        ++m_headReads;
        m_lastCount = count;
        if (!LoadImageFile(name, bytes))
            return false;
        // LoadImageFile has just counted a full read; taking it back keeps a successful head read
        // out of m_fileReads.
        --m_fileReads;
        // Only data starting with "API" is cut to the requested count. Other formats are handed
        // over whole, and so is an API file no longer than the count.
        if (bytes.GetLength() >= 3 && bytes[0] == 'A' && bytes[1] == 'P' && bytes[2] == 'I' &&
            bytes.GetLength() > count)
            bytes = bytes.Mid(0, count);
        return true;
    }
    bool LoadDialogFile(const CStr&, CStrA& bytes) override
    {
        bytes = CStrA();
        return false;
    }
    // Tests may add entries between calls, which is how a file that was missing at first turns up
    // later.
    std::map<CStr, CStrA> m_files;
    int m_headReads = 0;
    int m_fileReads = 0;
    u32 m_lastCount = 0;
};

// Builds an image whose pixels all use one palette index. The palette holds three bytes per entry
// in the order red, green, blue, and the colour's top byte is dropped: index 7 with 0xFF00FF00
// sets bytes 21 to 23 to 0, 255, 0.
CStrA ApiBytes(u32 w, u32 h, u8 index, u32 colour)
{
    ApiImage image = MakeApiImage(w, h);
    image.palette[index * 3] = static_cast<u8>(colour >> 16);
    image.palette[index * 3 + 1] = static_cast<u8>(colour >> 8);
    image.palette[index * 3 + 2] = static_cast<u8>(colour);
    std::fill(image.indices.begin(), image.indices.end(), index);
    std::vector<u8> bytes;
    EncodeApiImage(image, /*compress=*/false, bytes);
    return CStrA(bytes.data(), static_cast<u32>(bytes.size()));
}
} // namespace

TEST(DesktopImages, CachedImageIsSharedWithOneMoreReference)
{
    auto g = MakeSurface(10, 10, 0);
    CFakeSkinFiles files;
    files.m_files[u"ok"] = ApiBytes(4, 3, 7, 0xFF00FF00);
    CDesktop desktop;
    desktop.SetGraphics(g.get());
    desktop.SetSkinFiles(&files);

    CImage* first = desktop.GetImage(u"ok");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(files.m_lastCount, 12u);
    EXPECT_EQ(first->GetWidth(), 4);
    EXPECT_EQ(first->GetHeight(), 3);
    EXPECT_FALSE(first->HasPixels()); // only the head was read
    // One reference is the cache's and one the caller's. Each further GetImage adds one for its
    // caller, so the count is 3 after the second call.
    EXPECT_EQ(first->GetReferences(), 2);

    CImage* second = desktop.GetImage(u"ok");
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetReferences(), 3);
    // The second request was answered from the cache without touching the files.
    EXPECT_EQ(files.m_headReads, 1);
    EXPECT_EQ(desktop.ImageCacheSize(), 1u);

    // The first draw reads the whole file through the skin files.
    first->Draw({0, 0, 4, 3}, {0, 0, 4, 3}, {0, 0, 10, 10});
    EXPECT_EQ(files.m_fileReads, 1);
    EXPECT_TRUE(first->HasPixels());
    // The mask keeps the six green bits of a 5-6-5 pixel; all of them set means full green.
    EXPECT_EQ(PixelAt(*g, 1, 1) & 0x07E0, 0x07E0); // green

    // first and second are the same object, so the count goes from 3 to 2 here and to 1 when the
    // cache lets go. The last Release must come after the check that reads the count.
    first->Release();
    desktop.DropImage(u"ok");
    EXPECT_EQ(desktop.ImageCacheSize(), 0u);
    EXPECT_EQ(second->GetReferences(), 1);
    second->Release();
}

TEST(DesktopImages, UnreadableImageIsNotCachedAndIsTriedAgain)
{
    auto g = MakeSurface(10, 10, 0);
    CFakeSkinFiles files;
    // The bytes load without trouble but cannot be parsed, so this covers a failure after the
    // read, while "missing" covers one during it.
    files.m_files[u"junk"] = CStrA("neither an api head nor a png");
    CDesktop desktop;
    desktop.SetGraphics(g.get());
    desktop.SetSkinFiles(&files);
    EXPECT_EQ(desktop.GetImage(u"missing"), nullptr);
    EXPECT_EQ(desktop.GetImage(u"junk"), nullptr);
    EXPECT_EQ(desktop.GetImage(u"junk"), nullptr);
    // Three requests made three reads: a failure is not remembered, or an image that becomes
    // available later would stay missing.
    EXPECT_EQ(files.m_headReads, 3);
    EXPECT_EQ(desktop.ImageCacheSize(), 0u);

    files.m_files[u"missing"] = ApiBytes(1, 1, 0, 0);
    CImage* now = desktop.GetImage(u"missing");
    ASSERT_NE(now, nullptr);
    now->Release();
}

TEST(DesktopImages, ClearSkinEmptiesTheCacheAndDetachesTheDialogs)
{
    auto g = MakeSurface(10, 10, 0);
    CFakeSkinFiles files;
    files.m_files[u"a"] = ApiBytes(2, 2, 1, 0xFFFFFFFF);
    CDesktop desktop;
    desktop.SetGraphics(g.get());
    desktop.SetSkinFiles(&files);
    CImage* image = desktop.GetImage(u"a");
    ASSERT_NE(image, nullptr);
    CTestPanel dialog("dialog");
    dialog.SetParent(&desktop);

    // The dialog is a local variable, so clearing the skin may only unlink it, not delete it. The
    // image outlives the cache because the caller still holds a reference.
    desktop.ClearSkin();
    EXPECT_EQ(desktop.ImageCacheSize(), 0u);
    EXPECT_EQ(image->GetReferences(), 1); // the caller's
    EXPECT_EQ(dialog.GetParent(), nullptr);
    image->Release();
}

TEST(DesktopFactory, CreatesRegisteredTypesOnly)
{
    CDesktop desktop;
    // The cast makes the lambda return the base pointer, CControl*, rather than a CTestPanel*.
    desktop.RegisterControlType(u"button", [] { return static_cast<CControl*>(new CTestPanel("made")); });
    // The caller owns what the factory returns, hence the unique_ptr.
    std::unique_ptr<CControl> made(desktop.CreateControl(u"button"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<CTestPanel*>(made.get())->m_name, "made");
    // The lookup is case-sensitive, and an unknown name gives null instead of a default control.
    EXPECT_EQ(desktop.CreateControl(u"Button"), nullptr); // names are exact
    EXPECT_EQ(desktop.CreateControl(u"slider"), nullptr);
}
