// CFinalSelectDialog (skin "finalselect", "finalSelectDlg"): a short list of
// candidates (municipalities, streets, junctions, house numbers or points of
// interest) as pages of big row buttons, picked with one tap.
//
// The dialog knows no database. Its owner sets the mode, the counts, optional
// item ids and context texts, shows it, and answers itemTextRequested for
// each row's text (synchronously); the answers are cached by item id, or by
// item index without ids. The chosen item comes back through itemChosen (or
// poiChosen in mode 4). The tick lays out one row per frame (rows already
// cached in the same frame), then fetches one row of the pages 1, 2 and 3
// away on either side per frame, so paging stays quick. Main thread only.
//
// Here: CFinalSelectDialog (final_select_dialog.*; "finalSelectDlg", skin
// "finalselect"): pages of row buttons (5/6/4/8 by screen class), row texts
// asked through itemTextRequested and cached by item id (or index), one row
// laid out per tick, then pages ±1..±3 prefetched one row per tick; SelectRow
// closes it and the lookup and emits itemChosen (poiChosen in mode 4, nothing
// closed); SplitRowText ("[:detail:]" and the bracketed tail), IsBlankText.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "gui/button.h"
#include "gui/custom_button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"

#include <map>
#include <vector>

// What the list holds.
enum FinalSelectMode : i32
{
    kFinalSelectMunicipality = 0,
    kFinalSelectStreet = 1,
    kFinalSelectJunction = 2,
    kFinalSelectHouseNumber = 3,
    kFinalSelectPoi = 4,
};

// A row text is a name, optionally "[:" detail ":]", optionally a bracketed
// tail ("(…)", "[…]" or a backslash and what follows). main gets the name up
// to the first "[", "(" or backslash; detail gets the "[:…:]" text, then the
// tail without its brackets and backslashes (at most 1,023 characters of it).
// An empty text changes nothing.
void SplitRowText(const CStr& text, CStr& main, CStr& detail);
// True for an empty text or one of blanks, tabs, carriage returns and line
// feeds only.
bool IsBlankText(const CStr& text);

class CFinalSelectDialog : public CDialog
{
public:
    static constexpr i32 kRowButtons = 8;
    static constexpr u32 kMaxDetailAppend = 1023;

    CFinalSelectDialog();
    ~CFinalSelectDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Rows per page by screen class; shows again when on top.
    void OnSkinLoaded() override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;
    void OnClose() override;

    void SetItemIds(std::vector<u32>&& ids) { m_itemIds = std::move(ids); }
    // Row buttons 0..n-1 visible, the others hidden.
    void ShowRows(i32 n);
    i32 GetMode() { return m_mode; }
    i32 IsBrowseAll() { return m_browseAll; }
    void ClearTextCache() { m_textCache.clear(); }
    // Enables every key and emits itemChosen for lastRow of the current page,
    // as SelectRow computes it; nothing is closed.
    void ConfirmLastRow();

    void OnBackButton();
    void OnPrevPage();
    void OnNextPage();
    void UpdatePageLabel(u32 page, u32 pages);
    void SelectRow(i32 row);
    void StartPage(u32 page);
    bool FillRow(u32 page, i32 row, bool prefetchOnly);

    // The rows per page of a screen class; 0 for a class that names none.
    static u32 RowsPerPageForClass(i32 screenClass);

    CCustomButton& GetRowButton(i32 row) { return m_select[row < 0 ? 0 : row >= kRowButtons ? kRowButtons - 1 : row]; }
    CLabel& GetPagesLabel() { return m_pages; }
    CLabel& GetTitleLabel() { return m_title; }
    CButton& GetPrevButton() { return m_btnPrev; }
    CButton& GetNextButton() { return m_btnNext; }
    CButton& GetTypeButton() { return m_typeButton; }
    CPicture& GetIcon1() { return m_icon1; }
    CPicture& GetIcon2() { return m_icon2; }
    // The key of the item at index i: its id, its index without ids, or
    // false when i is past the ids.
    bool ItemKey(u32 i, u32& key) const;
    u32 ItemIndex(u32 page, i32 row) const { return m_firstItem + (page - 1) * m_rowsPerPage + static_cast<u32>(row); }

    CStr m_searchText;
    i32 m_mode = kFinalSelectMunicipality;
    i32 m_poiCategory = 0;
    std::vector<u32> m_itemIds;
    i32 m_lastRow = 0;
    u8 m_browseAll = 0;
    u8 m_filling = 0;
    i32 m_fillRow = 0;
    i32 m_rowsToFill = 0;
    std::map<u32, CStr> m_textCache;
    i32 m_prefetchRow = -1;
    i32 m_prefetchDistance = 1;
    u8 m_clearCacheOnClose = 0;
    CStr m_contextStreet;
    CStr m_contextCity;
    u32 m_itemCount = 0;
    u32 m_firstItem = 0;
    u32 m_pageCount = 0;
    u32 m_currentPage = 1;
    u32 m_rowsPerPage = 5;
    CConnectionPtr m_textConnection;
    CConnectionPtr m_chosenConnection;
    // The owner writes the text of the item into the CStr given.
    CSignalPtr<void(u32, CStr*)> m_itemTextRequested;
    CSignalPtr<void(u32)> m_itemChosen;
    CSignalPtr<void(u32)> m_poiChosen;
    CSignalPtr<void()> m_backPressed;

private:
    void RowText(u32 page, i32 row, CStr& text, bool& haveKey);
    bool IsRowCached(u32 page, i32 row) const;
    void SetShown(CControl& control, bool shown);
    CStr ModeIcon() const;
    void OnBackHomeButton();
    void OnRowClicked(CControl* sender);

    CButton m_backButton;
    CButton m_typeButton;
    CButton m_backHomeButton;
    CButton m_btnPrev;
    CButton m_btnNext;
    CLabel m_pages;
    CLabel m_title;
    CCustomButton m_select[kRowButtons];
    CPicture m_icon1;
    CPicture m_icon2;
};
