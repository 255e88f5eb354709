// The final selection list: row texts split into name and detail, pages and
// their rows, the tick that lays out rows and fetches nearby pages, the
// selection, and the text cache; shown by the application over the address
// screen's typing screen, with a recording owner answering the row texts.
#include "core/trackable.h"
#include "tests/dialogs/destination/destination_env.h"

#include <map>

namespace
{
class RowOwner : public CTrackable
{
public:
    void OnText(u32 key, CStr* out)
    {
        CStr& text = *out;
        asked.push_back(key);
        const auto found = texts.find(key);
        if (found != texts.end())
            text = found->second;
        else
            text.Format(u"Item %d", static_cast<i32>(key));
    }
    void OnChosen(u32 value) { chosen.push_back(value); }
    void OnPoi(u32 value) { pois.push_back(value); }
    std::vector<u32> asked;
    std::vector<u32> chosen;
    std::vector<u32> pois;
    std::map<u32, CStr> texts;
};

std::string Narrow(const CStr& text)
{
    return WideToUtf8(text).GetData();
}
} // namespace

TEST(RowText, SplitsTheNameFromItsDetail)
{
    struct Case
    {
        const char16_t* text;
        const char* main;
        const char* detail;
    };
    const Case cases[] = {
        {u"Main[:extra:](qual)", "Main", "extraqual"},
        {u"Main[:a:b:]", "Main", "a:b"},
        {u"Halle (Saale)", "Halle ", "Saale"},
        {u"Praha (Praha-východ)", "Praha ", "Praha-východ"},
        {u"Abtstraße\\[12.3 km]", "Abtstraße", "12.3 km"},
        {u"Berlin [Berlin]\\[ / 12.3 km]", "Berlin ", "Berlin / 12.3 km"},
        {u"Plain", "Plain", ""},
        {u"Open (end", "Open ", ""},          // no closing bracket: nothing taken
        {u"Main[:unclosed", "Main", "unclosed"}, // the detail runs to the end
        {u"", "keep", "keep"},                 // an empty text changes nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.text)));
        CStr main(u"keep");
        CStr detail(u"keep");
        if (CStr(c.text).IsNotEmpty())
            detail = CStr();
        SplitRowText(CStr(c.text), main, detail);
        EXPECT_EQ(Narrow(main), c.main);
        EXPECT_EQ(Narrow(detail), c.detail);
    }
    // The tail appended to the detail stops at 1,023 characters.
    CStr longText(u"A(");
    for (int i = 0; i < 2000; i++)
        longText += u'x';
    longText += u')';
    CStr main;
    CStr detail;
    SplitRowText(longText, main, detail);
    EXPECT_EQ(detail.GetLength(), 1023u);
}

TEST(RowText, BlankTextsAndPlaceNames)
{
    for (const char16_t* blank : {u"", u" ", u" \t\r\n "})
        EXPECT_TRUE(IsBlankText(CStr(blank)));
    for (const char16_t* text : {u"a", u" .", u"\t-"})
        EXPECT_FALSE(IsBlankText(CStr(text)));

    struct Case
    {
        const char16_t* text;
        const char* cleaned;
    };
    const Case cases[] = {
        {u"Halle (Halle)", "Halle"},            // the same word in parentheses
        {u"Halle (Saale)", "Halle (Saale)"},    // a different one stays
        {u"Halle(Halle) Nord", "Halle"},        // what follows goes with it
        {u"Open (end", "Open"},                 // unclosed: cut
        {u"(Solo)", "(Solo)"},                  // nothing before the parenthesis
        {u"Berlin", "Berlin"},
    };
    for (const Case& c : cases)
    {
        CStr text(c.text);
        CleanPlaceName(text);
        EXPECT_EQ(Narrow(text), c.cleaned) << Narrow(CStr(c.text));
    }
}

namespace
{
class FinalSelect : public DestinationTest
{
protected:
    // The list over the typing screen, with count items, rows per page and
    // the owner connected.
    void Prepare(u32 count, u32 rows, i32 mode = kFinalSelectStreet)
    {
        CFinalSelectDialog& list = List();
        list.m_mode = mode;
        list.m_itemCount = count;
        list.m_firstItem = 0;
        list.m_browseAll = 0;
        list.m_contextCity = CStr();
        list.ClearTextCache();
        ExecuteCommand(u"AddressBook");
        ShowDialog(&Lookup());
        ShowDialog(&list);
        // After the address screen installed its own handlers.
        list.m_textConnection.Disconnect();
        list.m_textConnection =
            CSignal::Connect(list.m_itemTextRequested, MakeDelegate(&owner, &RowOwner::OnText));
        list.m_chosenConnection.Disconnect();
        list.m_chosenConnection = CSignal::Connect(list.m_itemChosen, MakeDelegate(&owner, &RowOwner::OnChosen));
        poiConnection.Disconnect();
        poiConnection = CSignal::Connect(list.m_poiChosen, MakeDelegate(&owner, &RowOwner::OnPoi));
        list.m_rowsPerPage = rows;
        list.OnShow();
    }
    // Ticks until the list stops filling (at most n ticks).
    void TickUntilDone(int n = 100)
    {
        for (int i = 0; i < n && List().m_filling; i++)
            List().OnTick(16);
    }
    RowOwner owner;
    CConnectionPtr poiConnection;
};
} // namespace

TEST_F(FinalSelect, PagesRowsAndTheirLabel)
{
    struct Case
    {
        u32 items;
        u32 pages;
        std::vector<i32> rows;
    };
    const Case cases[] = {{12, 3, {5, 5, 2}}, {10, 2, {5, 5}}, {5, 1, {5}}, {0, 0, {}}};
    RunSteps({[&] {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.items);
            Prepare(c.items, 5);
            EXPECT_EQ(List().m_pageCount, c.pages);
            EXPECT_EQ(List().GetPagesLabel().IsVisible(), c.pages > 1);
            EXPECT_EQ(List().GetPrevButton().IsVisible(), c.pages > 1);
            EXPECT_EQ(List().GetNextButton().IsVisible(), c.pages > 1);
            if (c.pages > 1)
            {
                EXPECT_EQ(Narrow(List().GetPagesLabel().GetText()), "1/" + std::to_string(c.pages));
            }
            for (u32 p = 1; p <= c.pages; p++)
            {
                List().StartPage(p);
                EXPECT_EQ(List().m_rowsToFill, c.rows[p - 1]) << "page " << p;
            }
            if (c.pages == 0)
            {
                List().StartPage(1);
                EXPECT_EQ(List().m_rowsToFill, 0);
                TickUntilDone();
                EXPECT_TRUE(owner.asked.empty());
            }
            ExecuteCommand(u"CloseDialog");
            ExecuteCommand(u"CloseDialog");
            ExecuteCommand(u"CloseDialog");
        }
        return true;
    }});
}

TEST_F(FinalSelect, PagesWrapAround)
{
    RunSteps({[&] {
        Prepare(12, 5);
        List().OnPrevPage();
        EXPECT_EQ(List().m_currentPage, 3u);
        EXPECT_EQ(Narrow(List().GetPagesLabel().GetText()), "3/3");
        List().OnNextPage();
        EXPECT_EQ(List().m_currentPage, 1u);
        List().OnNextPage();
        EXPECT_EQ(Narrow(List().GetPagesLabel().GetText()), "2/3");
        return true;
    }});
}

TEST_F(FinalSelect, TickFillsOneRowThenFetchesThePagesAround)
{
    RunSteps({[&] {
        Prepare(12, 5);
        // With the cache emptied before every tick, each tick's requests
        // show which rows it fills or fetches.
        for (int i = 0; i < 40 && List().m_filling; i++)
        {
            List().ClearTextCache();
            List().OnTick(16);
        }
        EXPECT_FALSE(List().m_filling);
        // Page 1, one row per tick; then pages 2 and 3 (distance 1), page 3
        // (distance 2) and page 1 (distance 3, wrapped): never a page 0.
        const std::vector<u32> expected{0, 1, 2, 3, 4, 5, 10, 6, 11, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4};
        EXPECT_EQ(owner.asked, expected);
        for (i32 row = 0; row < 5; row++)
            EXPECT_TRUE(List().GetRowButton(row).IsVisible());

        // Cached rows are laid out in the same tick: page 2 in one tick.
        List().ClearTextCache();
        owner.asked.clear();
        List().StartPage(1);
        TickUntilDone();
        List().OnNextPage();
        List().OnTick(16);
        EXPECT_EQ(List().m_fillRow, 4);
        EXPECT_EQ(Narrow(List().GetRowButton(0).GetCaption()), "Item 5");
        return true;
    }});
}

TEST_F(FinalSelect, RowTextsWithTheirContext)
{
    RunSteps({[&] {
        owner.texts[0] = u"Adlershofer Straße[:Adlershof:]";
        owner.texts[1] = u"Halle (Saale)";
        owner.texts[2] = u"   ";
        Prepare(3, 5);
        List().m_searchText = u"Adl";
        List().m_contextCity = u"Berlin";
        List().OnShow();
        TickUntilDone();
        CCustomButton& row = List().GetRowButton(0);
        EXPECT_EQ(Narrow(row.GetCaption()), "Adlershofer Straße");
        EXPECT_EQ(Narrow(row.GetHighlight()), "Adl");
        EXPECT_EQ(Narrow(row.GetSecondText()), "Berlin Adlershof");
        EXPECT_EQ(Narrow(List().GetRowButton(1).GetSecondText()), "Berlin Saale");
        EXPECT_EQ(Narrow(List().GetRowButton(2).GetCaption()), "...");

        // Without a municipality: the detail alone and no highlight.
        List().m_contextCity = CStr();
        List().ClearTextCache();
        List().OnShow();
        TickUntilDone();
        EXPECT_EQ(Narrow(row.GetSecondText()), "Adlershof");
        EXPECT_EQ(Narrow(row.GetHighlight()), "");
        return true;
    }});
}

TEST_F(FinalSelect, TheCacheIsKeyedByItemId)
{
    RunSteps({[&] {
        Prepare(10, 5);
        List().SetItemIds({7, 8, 9, 10, 11, 7, 8, 9, 10, 11});
        List().OnShow();
        TickUntilDone();
        EXPECT_EQ(owner.asked, (std::vector<u32>{7, 8, 9, 10, 11}));
        List().OnNextPage();
        TickUntilDone();
        EXPECT_EQ(owner.asked.size(), 5u);
        EXPECT_EQ(Narrow(List().GetRowButton(0).GetCaption()), "Item 7");
        return true;
    }});
}

TEST_F(FinalSelect, SelectingARowClosesTheListAndTheTypingScreen)
{
    struct Case
    {
        bool ids;
        i32 mode;
        u32 chosen;  // itemChosen, or poiChosen in mode 4
        bool closed; // both dialogs closed
    };
    const Case cases[] = {
        {false, kFinalSelectStreet, 22, true},
        {true, kFinalSelectStreet, 2200, true},
        {false, kFinalSelectPoi, 22, false},
    };
    RunSteps({[&] {
        for (const Case& c : cases)
        {
            owner.chosen.clear();
            owner.pois.clear();
            Prepare(30, 5, c.mode);
            List().m_firstItem = 10;
            if (c.ids)
            {
                std::vector<u32> ids;
                for (u32 i = 0; i < 40; i++)
                    ids.push_back(i * 100);
                List().SetItemIds(std::move(ids));
            }
            List().OnShow();
            List().OnNextPage();
            List().OnNextPage();
            List().SelectRow(2);
            EXPECT_EQ(c.mode == kFinalSelectPoi ? owner.pois : owner.chosen, std::vector<u32>{c.chosen});
            EXPECT_EQ(c.mode == kFinalSelectPoi ? owner.chosen.size() : owner.pois.size(), 0u);
            EXPECT_EQ(GetTopDialog() == &Address(), c.closed);
            EXPECT_EQ(GetTopDialog() == &List(), !c.closed);
            while (GetTopDialog() != &Address())
                ExecuteCommand(u"CloseDialog");
            ExecuteCommand(u"CloseDialog");
        }
        // A row past the ids chooses nothing.
        Prepare(30, 5);
        List().SetItemIds({1, 2});
        List().SelectRow(3);
        EXPECT_TRUE(owner.chosen.empty());
        return true;
    }});
}
