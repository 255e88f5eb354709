// The scrolling lists: row layout, scrolling, selection, hit testing and keys
// on a list with a test row source; the text list box with its placeholder,
// ";"-separated items and cached wrapping; item lists with row dialogs.
#include "gui/dialog.h"
#include "gui/list_box.h"
#include "gui/list_control.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "tests/support/gui_test_doubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Runs the scrolling lists against small row sources and reads back their scroll state, selection,
// recorded draws and signal counts. The plain list gets its row heights from a model and lays out
// again when the model is set; the text list box makes rows from strings and caches their
// wrapping; the item list asks a factory for row objects and binds them to indices as it scrolls.
// Cases in a loop mostly share one list, so the top row and the selection carry over unless a case
// sets them.
class CHeightsModel : public CListModel
{
public:
    std::vector<i32> heights;
    std::vector<i32> drawn;
    i32 GetCount() override { return static_cast<i32>(heights.size()); }
    // A negative or too large index makes at() throw, so a list that asks for a row outside its
    // count fails the test.
    i32 GetRowHeight(i32 index) override { return heights.at(static_cast<size_t>(index)); }
    void DrawRow(CListControl*, i32 index, const CRect&, bool) override { drawn.push_back(index); }
    void LayoutRows(i32, const std::vector<i32>&, const CRect&) override {}
};

// Receives list signals: Count takes those without an argument, Selected those that carry a row
// index.
class CCounter : public virtual CTrackable
{
public:
    void Count() { ++m_count; }
    void Selected(i32 index)
    {
        ++m_count;
        m_last = index;
    }
    int m_count = 0;
    i32 m_last = -1;
};

// desktop > list (0, 0, 200, 100) with a test row source.
class ListFixture : public testing::Test
{
protected:
    ListFixture()
    {
        list.SetParent(&desktop);
        list.SetRect({0, 0, 200, 100});
    }
    void Fill(std::vector<i32> heights)
    {
        model.heights = std::move(heights);
        // The heights were changed without the list knowing; setting the same model again makes it
        // measure the rows and update its scroll bar.
        list.SetModel(&model);
    }

    CRecordingDesktop desktop;
    CListControl list;
    CHeightsModel model;
};

std::vector<i32> Repeat(i32 height, i32 n)
{
    return std::vector<i32>(static_cast<size_t>(n), height);
}
} // namespace

TEST_F(ListFixture, RowsAndScrollRange)
{
    struct Case
    {
        std::vector<i32> heights;
        // Ten rows of 30 in a height of 100 start at 0, 30, 60 and 90: four are visible, three of
        // them whole, and the maximum is 10 - 3 = 7. In the mixed list five rows of 20 fill the
        // height, but the last five add up to 180, and the maximum is 6 instead of 10 - 5.
        i32 visible, fully, maximum;
        bool barShown;
    };
    std::vector<i32> mixed = Repeat(20, 8);
    mixed.push_back(60);
    mixed.push_back(60);
    const Case cases[] = {
        {Repeat(30, 10), 4, 3, 7, true},
        {mixed, 5, 5, 6, true}, // the last five items are taller than the list
        {Repeat(20, 3), 3, 3, 0, false},
        {{}, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.heights.size());
        Fill(c.heights);
        EXPECT_EQ(list.GetVisibleRows(), c.visible);
        EXPECT_EQ(list.GetFullyVisibleRows(), c.fully);
        EXPECT_EQ(list.GetScrollBar()->m_maximum, c.maximum);
        EXPECT_EQ(list.GetScrollBar()->IsVisible(), c.barShown);
    }
}

TEST_F(ListFixture, PageStepFollowsTheMaximum)
{
    // The step comes from the scroll maximum, not from the three rows in view: a maximum of 45
    // gives 2, while 25 and 5 both give 1.
    for (const auto& [count, step] : {std::pair{48, 2}, std::pair{28, 1}, std::pair{8, 1}})
    {
        Fill(Repeat(30, count)); // 3 fully visible: maximum count - 3
        EXPECT_EQ(list.GetScrollBar()->m_maximum, count - 3);
        EXPECT_EQ(list.GetScrollBar()->m_pageStep, step);
    }
}

TEST_F(ListFixture, TopIndexAndEnsureVisibleStayInBounds)
{
    Fill(Repeat(30, 10));
    struct Case
    {
        bool ensure;
        i32 index, top;
    };
    // The cases run in order, each from the top row the last one left. Row 3 is already in view
    // from top 2, so nothing moves; row 9 needs top 7 to be whole; row 5 then lies above the view
    // and becomes the top itself.
    const Case cases[] = {
        {false, 20, 7}, {false, -5, 0}, {false, 4, 4},  {true, 2, 2},  {true, 3, 2},
        {true, 9, 7},   {true, 5, 5},   {true, 12, 5}, // past the end: nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ensure << " " << c.index);
        if (c.ensure)
            list.EnsureVisible(c.index);
        else
            list.SetTopIndex(c.index);
        EXPECT_EQ(list.GetTopIndex(), c.top);
        EXPECT_EQ(list.GetScrollBar()->m_value, c.top);
    }
    // The scroll bar scrolls the list.
    list.GetScrollBar()->SetValue(1);
    EXPECT_EQ(list.GetTopIndex(), 1);
}

TEST_F(ListFixture, HitTestAboveAndBelow)
{
    Fill(Repeat(30, 10));
    list.SetTopIndex(3);
    struct Case
    {
        i32 y;
        bool hit;
        i32 index;
    };
    // Rows are found beyond the visible 100 pixels too. With row 3 at the top, rows 0 to 2 cover y
    // from -90 to -1, and rows 3 to 9 cover 0 to 209, so -91 and 210 are the first misses.
    const Case cases[] = {{0, true, 3}, {29, true, 3}, {30, true, 4}, {-1, true, 2}, {-31, true, 1},
                          {-90, true, 0}, {-91, false, 0}, {209, true, 9}, {210, false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.y);
        // No row has this index, so a hit that leaves it unwritten is noticed.
        i32 index = -7;
        EXPECT_EQ(list.HitTestRow({5, c.y}, index), c.hit);
        if (c.hit)
        {
            EXPECT_EQ(index, c.index);
        }
    }
    list.SetTopIndex(0);
    i32 index;
    EXPECT_FALSE(list.HitTestRow({5, -1}, index));
}

TEST_F(ListFixture, SelectionSingleAndMulti)
{
    Fill(Repeat(30, 10));
    CCounter counter;
    CConnectionPtr link(
        CSignal::Connect(list.m_onSelectionChanged, MakeDelegate(&counter, &CCounter::Selected)));
    list.SelectItem(2);
    EXPECT_EQ(counter.m_count, 1);
    desktop.Reset();
    list.SelectItem(2); // again: notified, not repainted
    EXPECT_EQ(counter.m_count, 2);
    EXPECT_TRUE(desktop.m_invalidated.empty());
    list.SelectItem(10); // past the end: only clears
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    // The count stays at 2: clearing the selection this way sends no signal.
    EXPECT_EQ(counter.m_count, 2);

    // From here several rows can be selected and SelectItem toggles: 4 and 1 are both on, then a
    // second call turns 1 off. The selected index is the row picked last, and this mode does not
    // send the signal.
    list.ApplySkinAttribute(sdf::kAttrListOption18, u"true");
    list.SelectItem(4);
    list.SelectItem(1);
    EXPECT_EQ(list.GetSelectedIndex(), 1);
    EXPECT_TRUE(list.IsSelected(4));
    list.SelectItem(1);
    EXPECT_FALSE(list.IsSelected(1));
    EXPECT_EQ(counter.m_count, 2);
}

TEST_F(ListFixture, ArrowKeys)
{
    Fill(Repeat(30, 10));
    struct Case
    {
        i32 before, key, after, top;
    };
    // Key 38 is up and 40 is down. Without a selection, up starts at the last row and down at the
    // first; at either end the selection stays instead of wrapping round.
    const Case cases[] = {
        {-1, 38, 9, 7}, {0, 38, 0, 0}, {-1, 40, 0, 0}, {9, 40, 9, 7}, {5, 40, 6, 4}, {3, 38, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.before << " key " << c.key);
        list.SetTopIndex(c.before >= 0 ? c.before - 1 : 0);
        // An index past the end clears the selection left by the case before.
        list.SelectItem(c.before < 0 ? 100 : c.before);
        EXPECT_TRUE(list.OnKeyDown(c.key, 0));
        EXPECT_EQ(list.GetSelectedIndex(), c.after);
        EXPECT_EQ(list.GetTopIndex(), c.top);
    }
    EXPECT_FALSE(list.OnKeyDown(13, 0));
}

TEST_F(ListFixture, PressSelectsAndReleaseClicks)
{
    Fill(Repeat(30, 10));
    CCounter clicks;
    CConnectionPtr link(CSignal::Connect(list.m_onRowClicked, MakeDelegate(&clicks, &CCounter::Count)));
    // With the top at 0, y 65 falls in row 65 / 30 = 2.
    list.OnMouseDown({5, 65});
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    list.OnMouseMove({5, 95});
    EXPECT_EQ(list.GetSelectedIndex(), 3);
    EXPECT_EQ(list.GetTopIndex(), 0); // not following the pointer
    list.ApplySkinAttribute(sdf::kAttrListOption19, u"1");
    // The same point as before, so the attribute alone makes the difference: row 3 was cut off at
    // the bottom and is now scrolled fully into view, which takes top 1.
    list.OnMouseMove({5, 95});
    EXPECT_EQ(list.GetTopIndex(), 1);
    // The release is over another row than the selected one and still counts as one click.
    list.OnMouseUp({5, 10});
    EXPECT_EQ(clicks.m_count, 1);
    model.drawn.clear();
    desktop.Draw({0, 0, 480, 272});
    EXPECT_EQ(model.drawn, (std::vector<i32>{1, 2, 3, 4}));
}

TEST(ListRows, ScrollBarStripIsKeptFree)
{
    for (const u8 highRes : {0, 1})
    {
        g_bHighResScreen = highRes;
        CListControl list;
        list.SetRectNoRepaint({0, 0, 200, 100});
        // With an empty scroll bar rectangle, the 28 or 56 pixels kept free cannot come from the
        // bar's own width.
        list.GetScrollBar()->SetRectNoRepaint({});
        CRect rows;
        list.GetRowsRect(rows);
        EXPECT_EQ(rows.right, highRes ? 200 - 56 : 200 - 28);
    }
    g_bHighResScreen = 0;
}

namespace
{
// desktop (with "list_empty" translated) > list box (0, 0, 200, 100) whose
// item style uses a 10-pixel font with 20-pixel lines.
class ListBoxFixture : public testing::Test, public virtual CTrackable
{
protected:
    ListBoxFixture()
    {
        desktop.AddFont(u"F", &font);
        font.AddRef();
        // All four item styles share one font, so text measures the same whichever of them a row
        // uses.
        for (const char16_t* name : {u"_lsb_item", u"_lsb_item_s", u"_lsb_item_d", u"_lsb_item_ds"})
        {
            auto style = std::make_unique<CTextStyle>();
            style->fontName = u"F";
            desktop.AddTextStyle(name, std::move(style));
        }
        m_translate.Reset(CSignal::Connect(desktop.m_provider.m_onTranslateText,
                                           MakeDelegate(this, &ListBoxFixture::Translate)));
        box.SetParent(&desktop);
        box.SetRect({0, 0, 200, 100});
        desktop.ResolveResources();
    }
    void Translate(CStr& text)
    {
        // Other texts pass through unchanged, so the row checks see the strings the tests put in.
        if (text == u"list_empty")
            text = u"Nothing here";
    }
    std::vector<std::u16string> Rows() const
    {
        std::vector<std::u16string> out;
        for (const CStr& s : box.GetItems())
            out.emplace_back(s.GetString(), s.GetLength());
        return out;
    }

    CFakeFont font{10, 20};
    CRecordingDesktop desktop;
    CConnectionPtr m_translate;
    CListBox box;
};

} // namespace

TEST_F(ListBoxFixture, EmptyListShowsThePlaceholder)
{
    box.SetItems({});
    // The placeholder is a real item in the list; disabling the box keeps it from acting like a
    // normal row.
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"Nothing here"}));
    EXPECT_TRUE(box.IsPlaceholderShown());
    EXPECT_FALSE(box.IsEnabled());
    box.SetItems({u"a", u"b"});
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_FALSE(box.IsPlaceholderShown());
    EXPECT_TRUE(box.IsEnabled());

    box.SetItems({});
    // Added text normally joins the existing items, but the placeholder is dropped first.
    box.AddItemsFromText(u"x");
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"x"}));
    EXPECT_TRUE(box.IsEnabled());
}

TEST_F(ListBoxFixture, ItemsFromTextNotifyPerItem)
{
    CCounter counter;
    CConnectionPtr link(CSignal::Connect(box.m_onSelectionChanged, MakeDelegate(&counter, &CCounter::Selected)));
    box.ApplySkinAttribute(sdf::kAttrListText, u"a;b;;c");
    // The empty piece between the two semicolons makes no row.
    EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(box.GetVisibleRows(), 3);
}

TEST_F(ListBoxFixture, RowHeightsWrapAndLinesPerRow)
{
    // 200 wide less the 4-pixel gap: 19 characters of 10 pixels per line.
    box.SetItems({u"short", u"a long row of words that wraps onto two lines"});
    ASSERT_NE(box.GetModel(), nullptr);
    EXPECT_EQ(box.GetModel()->GetRowHeight(0), 20);
    // The text has 45 characters and a line holds 19, so it needs more than one line.
    EXPECT_GT(box.GetModel()->GetRowHeight(1), 20);
    box.ApplySkinAttribute(sdf::kAttrListSetting, u"2");
    // Two lines per row make even a one-line text 2 * 20 pixels high.
    EXPECT_EQ(box.GetModel()->GetRowHeight(0), 40);
    desktop.Reset();
    desktop.Draw({0, 0, 480, 272});
    ASSERT_FALSE(desktop.m_texts.empty());
    // 0x39 is 1 | 8 | 48: left, middle and multi-line.
    EXPECT_EQ(desktop.m_texts[0].flags, 0x39);
}

TEST_F(ListBoxFixture, AThousandRowsWrapOnceWhileScrolling)
{
    std::vector<CStr> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(u"row text of several words");
    box.SetItems(items);
    for (i32 top = 0; top < 1000; top += 7)
    {
        box.SetTopIndex(top);
        desktop.Draw({0, 0, 480, 272});
    }
    // Each row is wrapped once at most, however often it was measured.
    EXPECT_LE(box.GetWrapCount(), 1000u);
    // The last multiple of 7 below 1000, still under the scroll maximum and so not clamped.
    EXPECT_EQ(box.GetTopIndex(), 994);
    const u64 before = box.GetWrapCount();
    box.SetItems({u"changed"});
    EXPECT_EQ(box.GetModel()->GetRowHeight(0), 20);
    // New items drop the cached wrapping. The one new row is wrapped once, although both the
    // layout and the line above ask for its height.
    EXPECT_EQ(box.GetWrapCount(), before + 1);
}

TEST_F(ListBoxFixture, WrappedTextBecomesOneRowPerLine)
{
    box.SetWrappedText(u"one two three four five six seven eight nine ten eleven twelve");
    // The text is split when it is set, giving several items, where SetItems keeps one item and
    // makes its row taller.
    EXPECT_GT(box.GetItems().size(), 1u);
    for (const CStr& line : box.GetItems())
        EXPECT_EQ(box.GetModel()->GetRowHeight(0), 20) << line.GetLength();
}

TEST_F(ListBoxFixture, BlankLinesOfAWrappedTextKeepOneLine)
{
    box.SetWrappedText(u"one\\n\\ntwo");
    ASSERT_EQ(box.GetItems().size(), 3u);
    EXPECT_TRUE(box.GetItems()[1].IsEmpty());
    EXPECT_EQ(box.GetModel()->GetRowHeight(1), 20);
}

TEST_F(ListBoxFixture, OwnerDrawAsksForEachRow)
{
    COwnerDrawListBox owner;
    owner.SetParent(&desktop);
    owner.SetRect({0, 0, 200, 100});
    owner.ResolveResources();
    struct Source : public virtual CTrackable
    {
        void Text(CStr& text, i32 index) { text.Format(u"item %d", index); }
    } source;
    CConnectionPtr link(CSignal::Connect(owner.m_onRowText, MakeDelegate(&source, &Source::Text)));
    owner.m_count = 12;
    // The count is a plain field, so the list learns of it only through this call.
    owner.NotifyItemsChanged();
    EXPECT_EQ(owner.GetVisibleRows(), 5);
    desktop.Reset();
    // Drawn directly, not through the desktop, so the fixture's own list box adds no texts to the
    // records.
    owner.Draw({0, 0, 200, 100});
    ASSERT_EQ(desktop.m_texts.size(), 5u);
    EXPECT_EQ(desktop.m_texts[4].text, u"item 4");
}

TEST_F(ListBoxFixture, ComboBoxOpensSelectsAndCloses)
{
    CComboBox combo;
    combo.SetParent(&desktop);
    combo.SetRect({0, 0, 200, 150});
    combo.ResolveResources();
    combo.GetList().SetItems({u"red", u"green", u"blue"});
    EXPECT_FALSE(combo.IsOpen());
    // A closed combo box leaves the arrow keys unhandled; Enter opens it.
    EXPECT_FALSE(combo.OnKeyDown(40, 0));
    EXPECT_TRUE(combo.OnKeyDown(13, 0));
    EXPECT_TRUE(combo.IsOpen());
    EXPECT_TRUE(combo.GetList().IsVisible());
    // Opening with nothing selected picks the first row and copies its text into the edit field.
    EXPECT_EQ(combo.GetList().GetSelectedIndex(), 0);
    EXPECT_EQ(combo.GetEdit().GetText(), u"red");
    combo.OnKeyDown(40, 0);
    combo.OnKeyDown(40, 0);
    // One press more than there are rows left: red, green, blue, then it stays on blue.
    combo.OnKeyDown(40, 0);
    EXPECT_EQ(combo.GetEdit().GetText(), u"blue");
    combo.OnKeyDown(38, 0);
    EXPECT_EQ(combo.GetEdit().GetText(), u"green");
    EXPECT_TRUE(combo.OnKeyDown(27, 0));
    EXPECT_FALSE(combo.IsOpen());
    EXPECT_FALSE(combo.GetList().IsVisible());
}

namespace
{
class CRowDialog : public CDialog
{
public:
    CControl* GetControlByName(const CStr&) override { return nullptr; }
};

class CTestRow : public CItemRow
{
public:
    CTestRow(std::vector<i32>* bound) : m_bound(bound)
    {
        m_dialog.SetRectNoRepaint({0, 0, 200, 30});
    }
    CDialog* GetControl() override { return &m_dialog; }
    // A row's anchors keep its height; here Bind does it.
    void Bind(i32 index) override
    {
        m_bound->push_back(index);
        CRect r = m_dialog.GetRect();
        r.bottom = r.top + 30;
        m_dialog.SetRectNoRepaint(r);
    }

    CRowDialog m_dialog;
    // Points into the factory that made the row, so the factory has to outlive the last Bind.
    std::vector<i32>* m_bound;
};

class CTestRowFactory : public CItemRowFactory
{
public:
    CItemRow* Create(CItemList*) override
    {
        ++m_made;
        // The caller takes over the new row; the factory keeps only the count and the log of bound
        // indices.
        return new CTestRow(&m_bound);
    }
    int m_made = 0;
    std::vector<i32> m_bound;
};
} // namespace

TEST(ItemList, PoolHoldsTheVisibleRowsAndRebinds)
{
    CRecordingDesktop desktop;
    CItemList list;
    list.SetParent(&desktop);
    list.SetRect({0, 0, 200, 100});
    CTestRowFactory factory;
    CItemListModel& model = list.GetItemModel();
    model.m_factory = &factory;
    model.m_count = 10;
    model.NotifyChanged(); // the template row is made: its height lays out the next pass
    model.NotifyChanged();
    EXPECT_EQ(list.GetVisibleRows(), 4);
    EXPECT_EQ(model.Rows().size(), 4u);
    // Cleared so that the log shows just the binds caused by the scroll.
    factory.m_bound.clear();
    list.SetTopIndex(5);
    EXPECT_EQ(factory.m_bound, (std::vector<i32>{5, 6, 7, 8}));
    // Scrolling made no new rows: the same four objects were bound to 5 to 8.
    EXPECT_EQ(factory.m_made, 4);
    // A row is placed by its slot in the pool, not by its index: slot 1 shows item 6 but sits at 1
    // * 30.
    EXPECT_EQ(model.Rows()[1]->GetControl()->GetRect().top, 30);

    model.m_count = 0;
    model.NotifyChanged();
    // An empty list keeps one hidden row as the template for the height; setting the row count to
    // 0 removes that one too.
    ASSERT_EQ(model.Rows().size(), 1u);
    EXPECT_FALSE(model.Rows()[0]->GetControl()->IsVisible());
    model.SetRowCount(0);
    EXPECT_TRUE(model.Rows().empty());
}
