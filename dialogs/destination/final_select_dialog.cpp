/*
 * Shows a long result list as pages of row buttons and reports the chosen entry through signals.
 * Entries are known by a key, either an id from m_itemIds or the plain index when no ids were
 * given, and their texts are requested through m_itemTextRequested and kept in m_textCache. OnShow
 * works out the page count and starts page 1; StartPage merely hides the rows and resets the
 * counters, and OnTick then fills the rows bit by bit and afterwards fetches texts of neighbouring
 * pages. A click ends in SelectRow, which emits the key on m_poiChosen or m_itemChosen depending
 * on the mode.
 */
#include "dialogs/destination/final_select_dialog.h"

#include "dialogs/destination/lookup_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/localize.h"
#include "poi/alert_list_dialogs.h"
#include "shell/dialog_helpers.h"
#include "shell/screen_metrics.h"

namespace
{
bool IsStop(char16_t c)
{
    return c == u'[' || c == u'(' || c == u'\\';
}
} // namespace

// Cuts a raw row text at its first "[", "(" or backslash into a main text and a detail. "Bergen
// (Old [Town])" gives main "Bergen " with its blank and detail "Old Town". An empty text leaves
// both outputs as they were, and outside the "[:" form the detail is appended to, so callers
// should pass empty strings.
void SplitRowText(const CStr& text, CStr& main, CStr& detail)
{
    const u32 n = text.GetLength();
    if (n == 0)
        return;
    u32 i = 0;
    while (i < n && !IsStop(text[i]))
        i++;
    main = text.Left(i);
    // A "[:...:]" block supplies the detail verbatim: "Main[:12:]" gives "12". Without the closing
    // ":]" the detail runs to the end of the text. Characters between the block and the next stop
    // character are dropped.
    if (i + 1 < n && text[i] == u'[' && text[i + 1] == u':')
    {
        u32 j = i + 2;
        u32 end = j;
        while (end < n && !(text[end] == u':' && end + 1 < n && text[end + 1] == u']'))
            end++;
        detail = text.Mid(j, end - j);
        i = end < n ? end + 2 : n;
        while (i < n && !IsStop(text[i]))
            i++;
    }
    if (i < n)
    {
        // Up to the last closing bracket of the whole text, when it comes
        // after the opening one.
        u32 last = n;
        for (u32 k = n; k-- > 0;)
        {
            if (text[k] == u']' || text[k] == u')')
            {
                last = k;
                break;
            }
        }
        // The backward search can land on the bracket of the "[:...:]" block already consumed, as
        // in "A[:1:] (B"; last is then below i and nothing is appended.
        if (last < n && last > i)
        {
            u32 appended = 0;
            for (u32 k = i + 1; k < last && appended < CFinalSelectDialog::kMaxDetailAppend; k++)
            {
                // Skipped brackets and backslashes do not count towards kMaxDetailAppend.
                const char16_t c = text[k];
                if (c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'\\')
                    continue;
                detail += c;
                appended++;
            }
        }
    }
}

// An empty text counts as blank, which FillRow relies on for rows without any text.
bool IsBlankText(const CStr& text)
{
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        const char16_t c = text[i];
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    }
    return true;
}

CFinalSelectDialog::CFinalSelectDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CFinalSelectDialog::OnBackButton)));
    KeepConnection(CSignal::Connect(m_typeButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(
        CSignal::Connect(m_backHomeButton.m_onClicked, MakeDelegate(this, &CFinalSelectDialog::OnBackHomeButton)));
    KeepConnection(CSignal::Connect(m_btnPrev.m_onClicked, MakeDelegate(this, &CFinalSelectDialog::OnPrevPage)));
    KeepConnection(CSignal::Connect(m_btnNext.m_onClicked, MakeDelegate(this, &CFinalSelectDialog::OnNextPage)));
    for (CCustomButton& row : m_select)
        KeepConnection(
            CSignal::Connect(row.m_onClickedSender, MakeDelegate(this, &CFinalSelectDialog::OnRowClicked)));
}

// These two connections are not among those the constructor hands to KeepConnection, so they are
// ended explicitly.
CFinalSelectDialog::~CFinalSelectDialog()
{
    m_textConnection.Disconnect();
    m_chosenConnection.Disconnect();
}

CControl* CFinalSelectDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"typeButton")
        return &m_typeButton;
    if (name == u"backHomeButton")
        return &m_backHomeButton;
    if (name == u"btnPrev")
        return &m_btnPrev;
    if (name == u"btnNext")
        return &m_btnNext;
    if (name == u"pages")
        return &m_pages;
    if (name == u"title")
        return &m_title;
    if (name == u"icon_1")
        return &m_icon1;
    if (name == u"icon_2")
        return &m_icon2;
    for (i32 i = 0; i < kRowButtons; i++)
    {
        CStr rowName;
        rowName.Format(u"select%d", i);
        if (name == rowName)
            return &m_select[i];
    }
    return nullptr;
}

// Returns 0 for a class it does not know; OnSkinLoaded then keeps the current m_rowsPerPage, which
// must never become 0 because the page arithmetic divides by it.
u32 CFinalSelectDialog::RowsPerPageForClass(i32 screenClass)
{
    switch (screenClass)
    {
    case 0:
        return 5;
    case 1:
    case 128:
        return 6;
    case 2:
        return 4;
    case 4:
    case 16:
    case 32:
    case 64:
    case 256:
        return 8;
    default:
        return 0;
    }
}

void CFinalSelectDialog::OnSkinLoaded()
{
    if (const u32 rows = RowsPerPageForClass(GetScreenClass()))
        m_rowsPerPage = rows;
    m_rowsToFill = static_cast<i32>(m_rowsPerPage);
    // A new row count changes the page count and the split into pages, so a dialog already on top
    // starts again at page 1.
    if (GetTopDialog() == this)
        OnShow();
}

void CFinalSelectDialog::ShowRows(i32 n)
{
    for (i32 i = 0; i < kRowButtons; i++)
        SetShown(m_select[i], i < n);
}

void CFinalSelectDialog::SetShown(CControl& control, bool shown)
{
    if (control.IsVisible() == shown)
        return;
    control.SetVisible(shown);
    // The redraw is requested for hidden controls too, so that the area of one just hidden is
    // painted over.
    control.Invalidate(/*onlyIfShown=*/false);
}

void CFinalSelectDialog::OnShow()
{
    m_currentPage = 1;
    m_fillRow = -1;
    m_prefetchRow = -1;
    m_prefetchDistance = 1;
    m_filling = 0;
    // Rounds up: 17 items at 8 rows give 16 / 8 + 1 = 3 pages, 16 items give 2. Must be set before
    // StartPage, which compares the page with it to find the last one.
    m_pageCount = m_itemCount == 0 ? 0 : (m_itemCount - 1) / m_rowsPerPage + 1;
    StartPage(1);
    UpdatePageLabel(m_currentPage, m_pageCount);
    const bool listMode = m_mode == kFinalSelectPoi || m_browseAll;
    SetShown(m_icon1, !listMode);
    SetShown(m_icon2, listMode);
    SetShown(m_typeButton, listMode);

    CStr id;
    switch (m_mode)
    {
    case kFinalSelectMunicipality:
        id = u"dlg_lookup_title_city";
        break;
    case kFinalSelectStreet:
        id = u"dlg_lookup_title_street";
        break;
    case kFinalSelectJunction:
        id = u"dlg_housenum_jc";
        break;
    case kFinalSelectHouseNumber:
        id = u"dlg_housenum_hn";
        break;
    default:
        id.Format(u"$poi_%d", m_poiCategory);
        break;
    }
    CStr title = id;
    TranslateText(title);
    if (m_title.GetText() != title)
    {
        m_title.SetText(title);
        m_title.Invalidate(/*onlyIfShown=*/true);
    }
}

void CFinalSelectDialog::OnClose()
{
    m_fillRow = -1;
    m_prefetchRow = -1;
    m_prefetchDistance = 1;
    m_filling = 0;
    // The text cache normally outlives the dialog's closing, so reopening needs no new requests.
    // Its keys may be bare indices, so entries hold only while a key still means the same item;
    // the flag asks for a single clearing.
    if (m_clearCacheOnClose)
    {
        m_clearCacheOnClose = 0;
        m_textCache.clear();
    }
    m_itemIds.clear();
}

void CFinalSelectDialog::OnBackButton()
{
    if (m_mode != kFinalSelectPoi && !m_browseAll)
    {
        QueueCommand(u"CloseDialog");
        return;
    }
    // Run at once rather than queued, so the dialog is closed before the lookup leaves nested mode
    // and m_backPressed is emitted.
    RunCommand(u"CloseDialog");
    if (auto* lookup = dynamic_cast<CLookupDialog*>(FindDialog(u"lookupDlg")))
        lookup->SetNestedMode(false);
    CSignal::EmitNoArgs(m_backPressed);
}

void CFinalSelectDialog::OnBackHomeButton()
{
    QueueCommand(u"BackToMenu");
}

// Paging wraps around: back from page 1 leads to the last page, and forward from the last page to
// page 1.
void CFinalSelectDialog::OnPrevPage()
{
    m_currentPage = m_currentPage <= 1 ? m_pageCount : m_currentPage - 1;
    StartPage(m_currentPage);
    UpdatePageLabel(m_currentPage, m_pageCount);
}

void CFinalSelectDialog::OnNextPage()
{
    m_currentPage = m_currentPage >= m_pageCount ? 1 : m_currentPage + 1;
    StartPage(m_currentPage);
    UpdatePageLabel(m_currentPage, m_pageCount);
}

void CFinalSelectDialog::UpdatePageLabel(u32 page, u32 pages)
{
    const bool shown = pages > 1;
    SetShown(m_pages, shown);
    SetShown(m_btnPrev, shown);
    SetShown(m_btnNext, shown);
    if (shown)
    {
        CStr text;
        text.Format(u"%d/%d", static_cast<i32>(page), static_cast<i32>(pages));
        m_pages.SetText(text);
    }
}

// Translates a list index into the key used for the cache and the signals. Without ids the index
// is passed through unchecked; with ids an index past their end fails.
bool CFinalSelectDialog::ItemKey(u32 i, u32& key) const
{
    if (m_itemIds.empty())
    {
        key = i;
        return true;
    }
    if (i >= m_itemIds.size())
        return false;
    key = m_itemIds[i];
    return true;
}

void CFinalSelectDialog::SelectRow(i32 row)
{
    // Remembered for ConfirmLastRow.
    m_lastRow = row;
    const u32 i = ItemIndex(m_currentPage, row);
    // In this mode the dialog stays open and the key goes out on m_poiChosen alone.
    if (m_mode == kFinalSelectPoi)
    {
        u32 key = 0;
        if (ItemKey(i, key))
            CSignal::EmitOneArg(key, m_poiChosen);
        return;
    }
    // Closing empties the ids: keep a copy.
    const std::vector<u32> ids = m_itemIds;
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
        keyboard->SetAllowedChars(nullptr);
    // Closes two dialogs before emitting, so listeners run after both are gone. The index was
    // computed beforehand and the ids are read from the copy.
    RunCommand(u"CloseDialog");
    RunCommand(u"CloseDialog");
    if (ids.empty())
        CSignal::EmitOneArg(i, m_itemChosen);
    else if (i < ids.size())
        CSignal::EmitOneArg(ids[i], m_itemChosen);
}

// Emits the last selected row on m_itemChosen, in whatever mode, and closes nothing. The row is
// combined with the page and ids of this moment, so both must still be those of the selection.
void CFinalSelectDialog::ConfirmLastRow()
{
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
        keyboard->SetAllowedChars(nullptr);
    const u32 i = ItemIndex(m_currentPage, m_lastRow);
    u32 key = 0;
    if (ItemKey(i, key))
        CSignal::EmitOneArg(key, m_itemChosen);
}

void CFinalSelectDialog::OnRowClicked(CControl* sender)
{
    for (i32 i = 0; i < kRowButtons; i++)
    {
        if (sender == &m_select[i])
        {
            SelectRow(i);
            return;
        }
    }
}

// Prepares a page without requesting any text; setting m_filling lets OnTick do the work.
void CFinalSelectDialog::StartPage(u32 page)
{
    ShowRows(0);
    m_rowsToFill = static_cast<i32>(m_rowsPerPage);
    if (page == m_pageCount || m_pageCount == 0)
    {
        // The last page takes the remainder: 17 items at 8 rows leave 1 row, while 16 leave a
        // remainder of 0, which means a full page of 8. With no items the page count is 0 and no
        // row is filled.
        const u32 rest = m_itemCount % m_rowsPerPage;
        m_rowsToFill = static_cast<i32>(rest == 0 && m_pageCount != 0 ? m_rowsPerPage : rest);
    }
    m_fillRow = -1;
    m_prefetchRow = -1;
    m_prefetchDistance = 1;
    m_filling = 1;
}

void CFinalSelectDialog::RowText(u32 page, i32 row, CStr& text, bool& haveKey)
{
    u32 key = 0;
    haveKey = ItemKey(ItemIndex(page, row), key);
    if (!haveKey)
        return;
    const auto found = m_textCache.find(key);
    if (found != m_textCache.end())
    {
        text = found->second;
        return;
    }
    // The listener must write the text during the emit, as it is cached right afterwards. An empty
    // answer is cached as well and not asked for again until the cache is cleared.
    CSignal::EmitTwoArgs(key, &text, m_itemTextRequested);
    m_textCache[key] = text;
}

bool CFinalSelectDialog::IsRowCached(u32 page, i32 row) const
{
    u32 key = 0;
    return ItemKey(ItemIndex(page, row), key) && m_textCache.count(key) != 0;
}

CStr CFinalSelectDialog::ModeIcon() const
{
    CStr icon;
    switch (m_mode)
    {
    case kFinalSelectMunicipality:
        icon = u"city";
        break;
    case kFinalSelectStreet:
    case kFinalSelectJunction:
        icon = u"street";
        break;
    case kFinalSelectHouseNumber:
        icon = u"number";
        break;
    default:
        icon.Format(IsHighResScreen() ? u"$%d" : u"sett_poi_%d", m_poiCategory);
        break;
    }
    return icon;
}

// Either puts a row's text and icon on its button or, with prefetchOnly, just brings the text into
// the cache and touches no control. False means that the page has no such row, which OnTick uses
// to detect the end of a page while prefetching.
bool CFinalSelectDialog::FillRow(u32 page, i32 row, bool prefetchOnly)
{
    if (!prefetchOnly && (row < 0 || row >= m_rowsToFill))
        return false;
    // The buttons' m_rowsToFill belongs to the current page, so rows of other pages are checked
    // against the item count instead. The product is taken in 64 bits so it cannot wrap. Page 0
    // arises from an empty list, where OnTick takes the page count as the page behind.
    if (prefetchOnly && (row < 0 || static_cast<u32>(row) >= m_rowsPerPage || page == 0 ||
                         static_cast<u64>(page - 1) * m_rowsPerPage + static_cast<u32>(row) >= m_itemCount))
        return false;
    CStr text;
    bool haveKey = false;
    RowText(page, row, text, haveKey);
    if (prefetchOnly)
        return true;

    CStr main;
    CStr detail;
    SplitRowText(text, main, detail);
    // Also catches a row without a key or with an empty text, since the split then leaves main
    // empty.
    if (IsBlankText(main))
        main = u"...";
    CCustomButton& button = m_select[row];
    switch (m_mode)
    {
    case kFinalSelectStreet:
    case kFinalSelectJunction:
        if (m_contextCity.IsNotEmpty())
        {
            button.SetTexts(main, m_searchText.GetString());
            button.SetSecondText(m_contextCity + u" " + detail);
        }
        else
        {
            button.SetTexts(main, nullptr);
            button.SetSecondText(detail);
        }
        break;
    case kFinalSelectHouseNumber:
        button.SetTexts(main, m_searchText.GetString());
        button.SetSecondText(m_contextStreet.IsNotEmpty() ? m_contextStreet + u" " + detail : detail);
        break;
    default:
        button.SetTexts(main, m_searchText.GetString());
        button.SetSecondText(detail);
        break;
    }
    button.Invalidate(/*onlyIfShown=*/true);
    const CStr icon = ModeIcon();
    // A place's category icon ("$" + code, or "sett_poi_" + code) has no
    // entry in this skin: it is one of the desktop's shared images, made
    // when first needed.
    if (m_mode == kFinalSelectPoi)
        EnsureSharedImage(button, icon);
    button.SetImage(u"btn_contents", icon);
    button.SetImage(u"btn_contents_p", icon);
    return true;
}

void CFinalSelectDialog::OnTick(u32)
{
    // While another dialog is on top the work pauses with its counters intact and resumes later.
    if (!m_filling || GetTopDialog() != this)
        return;
    if (m_fillRow + 1 >= 0 && m_fillRow + 1 < m_rowsToFill)
    {
        // Requests at most one missing text per tick to keep the screen responsive. If rows 0 to 2
        // are cached and row 3 is not, the first tick shows 0 to 2 and the next begins with 3,
        // then runs on through cached rows.
        while (m_fillRow + 1 < m_rowsToFill)
        {
            m_fillRow++;
            if (FillRow(m_currentPage, m_fillRow, false))
                SetShown(m_select[m_fillRow], true);
            if (m_fillRow + 1 >= m_rowsToFill || !IsRowCached(m_currentPage, m_fillRow + 1))
                break;
        }
        return;
    }
    m_prefetchRow++;
    // Pages up to three steps away have been fetched; clearing m_filling stops the work until the
    // next StartPage.
    if (m_prefetchDistance > 3)
    {
        m_prefetchDistance = 1;
        m_prefetchRow = -1;
        m_fillRow = -1;
        m_filling = 0;
        return;
    }
    const u32 distance = static_cast<u32>(m_prefetchDistance);
    // Neighbours wrap as the paging buttons do, but backwards only as far as the last page. On
    // page 1 of 10 the distances 1, 2 and 3 fetch pages 2, 3 and 4 ahead, and behind only page 10,
    // at distance 1.
    const u32 ahead = m_currentPage + distance > m_pageCount ? 1 : m_currentPage + distance;
    const i64 behindRaw = static_cast<i64>(m_currentPage) - distance;
    bool any = FillRow(ahead, m_prefetchRow, true);
    if (behindRaw >= 0)
    {
        const u32 behind = behindRaw == 0 ? m_pageCount : static_cast<u32>(behindRaw);
        // FillRow stands first so that it runs even when the page ahead had a row; the other order
        // would skip the fetch.
        any = FillRow(behind, m_prefetchRow, true) || any;
    }
    // Neither page has this row, so the next tick starts at row 0 one page further out.
    if (!any)
    {
        m_prefetchRow = -1;
        m_prefetchDistance++;
    }
}
