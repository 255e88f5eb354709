// The scrolling lists. CListControl keeps the top row, the selection and an
// own scroll bar, lays out rows of varying height from a row source
// (CListModel), scrolls, hit-tests presses and handles Up and Down. Only the
// visible rows are measured, laid out and drawn.
//
// CItemList shows a small dialog per visible row, made by the owning dialog's
// row factory and bound to an item index; the pool holds as many rows as are
// visible and rebinds them as the list scrolls.
//
// Skin slots: backgrounds "_lsb_back" (normal), "_lsb_back_s" (selected row),
// "_lsb_back_d" (disabled), "_lsb_back_ds" (selected row, disabled); frames
// "_lsb_border", "_lsb_border_f" (focused), "_lsb_border_d", each mapped and
// followed by "_l" on all eight sides.
//
// Main thread only.
//
// Rows come from a CListModel (count, row height, draw row, lay out rows),
// from item-list row factories and rows of the owning dialogs, or from row
// texts (CListBox items, ";"-separated skin text, a wrapped long text;
// COwnerDrawListBox's m_onRowText(text&, index)); skin attributes 15-21.
// CListControl: top row, selection, its own CScrollBar, hit testing, Up/Down,
// row-clicked and owner signals. CItemList / CItemListModel: a pool of row
// dialogs as large as the visible rows. CListBox (list_box.h): the
// "list_empty" placeholder, wrapped line counts cached per row until text,
// margins or font change; COwnerDrawListBox; CComboBox. Beside them:
// CProgressBar (progress_bar.h), CCustomButton (custom_button.h: the caption
// highlight found through the code page 1250 transliteration), CEditButton,
// and RegisterControlTypes (control_types.h: the thirteen skin type names).
#pragma once

#include "core/signal.h"
#include "core/trackable.h"
#include "core/types.h"
#include "gui/appearance.h"
#include "gui/panel.h"
#include "gui/scroll_bar.h"

#include <set>
#include <vector>

class CDialog;
class CListControl;
class CItemList;

// The row source of a list.
class CListModel
{
public:
    virtual ~CListModel() = default;
    virtual i32 GetCount() = 0;
    virtual i32 GetRowHeight(i32 index) = 0;
    virtual void DrawRow(CListControl* list, i32 index, const CRect& row, bool selected) = 0;
    // Places row objects for the visible rows: offsets[k] is row k's y within
    // the rows rectangle.
    virtual void LayoutRows(i32 top, const std::vector<i32>& offsets, const CRect& rows) = 0;

    CSignalPtr<void()> m_onChanged;
    CSignalPtr<void(i32)> m_onItemChanged;
};

class CListControl : public CPanel, public virtual CTrackable
{
public:
    static constexpr u8 kOptionMultiSelect = 1;
    static constexpr u8 kOptionFollowPointer = 2;

    CListControl();
    ~CListControl() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void Paint() override;
    void OnResourcesApplied() override;
    void OnResized() override;
    bool HitTest(const CPoint& point) override { return ContainsPoint(point); }
    void OnMouseDown(const CPoint& point) override;
    void OnMouseUp(const CPoint& point) override;
    void OnMouseMove(const CPoint& point) override;
    // Up (38) and Down (40) move the selection.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CAppearance* GetAppearance() override { return &m_appearance; }
    // 18 multi-selection, 19 follow the pointer; the rest goes to CPanel.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    virtual void NotifySelectionChanged(i32 index);
    virtual void NotifyOwner();
    virtual void NotifyRowClicked();
    // The client rectangle less the scroll bar's strip (and its gap).
    virtual void GetRowsRect(CRect& out);

    void SetModel(CListModel* model);
    CListModel* GetModel() const { return m_model; }
    // Scrolls so that the item comes first, within bounds.
    void SetTopIndex(i32 index);
    // Scrolls the least needed to show the item whole.
    void EnsureVisible(i32 index);
    void SelectItem(i32 index);
    bool IsSelected(i32 index) const { return m_selection.count(index) != 0; }
    // The lowest selected index, or -1.
    i32 GetSelectedIndex() const { return m_selection.empty() ? -1 : *m_selection.begin(); }
    // The item under a point in the list's own coordinates.
    bool HitTestRow(const CPoint& point, i32& index);
    void RecomputeRows();
    void LayoutScrollBar();
    void AttachOwnScrollBar();

    i32 GetTopIndex() const { return m_top; }
    i32 GetVisibleRows() const { return m_visibleRows; }
    i32 GetFullyVisibleRows() const { return m_fullyVisibleRows; }
    u8 GetOptions() const { return m_options; }
    void SetOptions(u8 options) { m_options = options; }
    CScrollBar* GetScrollBar() const { return m_scrollBar; }
    i32 GetCount() const { return m_model ? m_model->GetCount() : 0; }

    CSignalPtr<void()> m_onOwner;
    CSignalPtr<void(i32)> m_onSelectionChanged;
    CSignalPtr<void()> m_onRowClicked;

protected:
    void OnModelChanged();
    void OnModelItemChanged(i32 index);
    void OnScrolled();
    bool HoldsFocus() const { return IsOnFocusPath() && !GetFocusedChild(); }

    CAppearance m_appearance;
    i32 m_top = 0;
    i32 m_visibleRows = 0;
    i32 m_fullyVisibleRows = 0;
    std::set<i32> m_selection;
    u8 m_options = 0;
    CScrollBar* m_scrollBar = nullptr;
    CConnectionPtr m_scrollConnection;
    CConnectionPtr m_modelConnections[2];
    CListModel* m_model = nullptr;
    CScrollBar m_ownScrollBar;
};

// A row of an item list: a dialog that the owner fills for an item.
class CItemRow
{
public:
    virtual ~CItemRow() = default;
    virtual CDialog* GetControl() = 0;
    virtual void Bind(i32 index) = 0;
};

class CItemRowFactory
{
public:
    virtual ~CItemRowFactory() = default;
    virtual CItemRow* Create(CItemList* list) = 0;
};

class CItemListModel : public CListModel
{
public:
    explicit CItemListModel(CItemList* list) : m_list(list) {}
    ~CItemListModel() override;

    i32 GetCount() override { return m_count; }
    // The height of the first row dialog, the same for every item; 0 while
    // the pool is empty.
    i32 GetRowHeight(i32 index) override;
    void DrawRow(CListControl* list, i32 index, const CRect& row, bool selected) override;
    void LayoutRows(i32 top, const std::vector<i32>& offsets, const CRect& rows) override;
    virtual void NotifyChanged();
    // Grows (through the factory) or shrinks the pool to n rows.
    void SetRowCount(i32 n);

    i32 m_count = 0;
    CItemRowFactory* m_factory = nullptr;
    const std::vector<CItemRow*>& Rows() const { return m_rows; }

private:
    std::vector<CItemRow*> m_rows;
    CItemList* m_list;
};

class CItemList : public CListControl
{
public:
    CItemList();
    ~CItemList() override;
    void ClearSkin() override;
    // The selected row's dialog is offered the key first.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CItemListModel& GetItemModel() { return m_itemModel; }

private:
    CItemListModel m_itemModel{this};
};
