// CListBox (skin type "listbox"): rows of text held by the control, each
// drawn word-wrapped in the list's text styles; it can also show one long
// wrapped text one line per row, and shows the translated "list_empty" (list
// disabled) while it has no rows. COwnerDrawListBox asks its owner for each
// row's text through a signal. CComboBox (skin type "combobox") is an edit
// box with a check-box button that opens a CListBox under them.
//
// Text styles per state: "_lsb_item" (normal), "_lsb_item_s" (selected row),
// "_lsb_item_d" (disabled), "_lsb_item_ds".
//
// A CListBox row's wrapped line count is kept until the row's text, the
// margins or the font change, so measuring rows while scrolling a long list
// does not wrap the texts again.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "gui/appearance.h"
#include "gui/button.h"
#include "gui/edit.h"
#include "gui/list_control.h"

#include <vector>

class CFontHandle;

// What the text lists share: the text appearance, the prefix text (its width
// is kept free at the start of each row) and the lines per row.
class CTextListBase : public CListControl
{
public:
    void ClearAppearance() override;
    void UpdateAppearance() override;
    CAppearance* GetAppearance() override { return &m_textAppearance; }
    // 15 prefix text, 21 lines per row; the rest as CListControl.
    void ApplySkinAttribute(u8 id, const CStr& value) override;
    virtual void NotifyItemsChanged() = 0;

    u32 GetLinesPerRow() const { return m_linesPerRow; }

protected:
    // The row's style: selected, else normal or disabled by the list's state.
    CTextStyle* RowStyle(bool selected) const;
    // Text margins from the prefix and the visible scroll bar.
    void Margins(CFontHandle* font, bool rightToLeft, i32& left, i32& right);
    void DrawTextRow(const CStr& text, const CRect& row, bool selected, bool rightToLeftMargins);

    CAppearance m_textAppearance;
    CStr m_prefix;
    u32 m_linesPerRow = 1;
};

class CListBox : public CTextListBase
{
public:
    CListBox();
    ~CListBox() override;

    void ApplySkinAttribute(u8 id, const CStr& value) override;
    void NotifyItemsChanged() override;

    void SetItems(const std::vector<CStr>& items);
    void SetWrappedText(const CStr& text);
    // Appends the ";"-separated texts (empty ones skipped).
    void AddItemsFromText(const CStr& text);
    const std::vector<CStr>& GetItems() const { return m_rows; }
    bool IsPlaceholderShown() const { return m_placeholder != 0; }
    // How many times a row text has been wrapped to measure it.
    u64 GetWrapCount() const { return m_wrapCount; }

private:
    class Model : public CListModel
    {
    public:
        explicit Model(CListBox* box) : m_box(box) {}
        i32 GetCount() override { return static_cast<i32>(m_box->m_rows.size()); }
        i32 GetRowHeight(i32 index) override { return m_box->RowHeight(index); }
        void DrawRow(CListControl* list, i32 index, const CRect& row, bool selected) override;
        void LayoutRows(i32, const std::vector<i32>&, const CRect&) override {}

    private:
        CListBox* m_box;
    };
    i32 RowHeight(i32 index);
    void RowsChanged();
    void ApplyPlaceholderRule();

    Model m_model{this};
    std::vector<CStr> m_rows;
    u8 m_placeholder = 0;
    // Wrapped line counts per row (-1 unknown) for the margins and font below.
    std::vector<i32> m_lineCounts;
    i32 m_cacheLeft = 0;
    i32 m_cacheRight = 0;
    CFontHandle* m_cacheFont = nullptr;
    u64 m_wrapCount = 0;
};

class COwnerDrawListBox : public CTextListBase
{
public:
    COwnerDrawListBox();
    ~COwnerDrawListBox() override;
    void NotifyItemsChanged() override;

    i32 m_count = 0;
    // (text to fill, index): the text comes first so that handlers can write it
    CSignalPtr<void(CStr&, i32)> m_onRowText;

private:
    class Model : public CListModel
    {
    public:
        explicit Model(COwnerDrawListBox* box) : m_box(box) {}
        i32 GetCount() override { return m_box->m_count; }
        i32 GetRowHeight(i32 index) override;
        void DrawRow(CListControl* list, i32 index, const CRect& row, bool selected) override;
        void LayoutRows(i32, const std::vector<i32>&, const CRect&) override {}

    private:
        COwnerDrawListBox* m_box;
    };
    CStr RowText(i32 index);

    Model m_model{this};
};

class CComboBox : public CPanel, public virtual CTrackable
{
public:
    CComboBox();
    ~CComboBox() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void OnResourcesApplied() override;
    void OnResized() override;
    bool HitTest(const CPoint& point) override
    {
        (void)point;
        return false;
    }
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 15-17 to the edit part, 15, 18-20 to the list part; every id then to
    // CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    void Layout();
    void CloseList();
    bool IsOpen() const { return m_button.IsChecked(); }
    CButton& GetButton() { return m_button; }
    CEdit& GetEdit() { return m_edit; }
    CListBox& GetList() { return m_list; }

private:
    void OnButtonChanged();
    void OnEditPressed(const CPoint& point);
    void OnListSelected(i32 index);
    void ScrollToSelection();

    CAppearance m_appearance;
    CButton m_button;
    CEdit m_edit;
    CListBox m_list;
    CConnectionPtr m_connections[6];
};
