/*
 * Scrolls, selects and paints rows whose count, heights and drawing come from a CListModel.
 * RecomputeRows counts the rows that fit from m_top, and LayoutScrollBar derives the bar's range
 * from that count, so they run in this order after a change of model, size or skin. List and bar
 * update each other's position, and tests for a real change end the exchange. CItemListModel shows
 * rows as dialogs parented to the list: it keeps about as many as are visible and binds them to
 * new rows on scrolling.
 */
#include "gui/list_control.h"

#include "gui/dialog.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"

#include <algorithm>

namespace
{
constexpr i32 kStateCount = 4;
constexpr i32 kStateSelected = 1;
constexpr i32 kStateDisabled = 2;
constexpr i32 kStateSelectedDisabled = 3;
constexpr i32 kKeyUp = 38;
constexpr i32 kKeyDown = 40;
// The strip kept for a scroll bar of width 0.
constexpr i32 kDefaultBarWidth = 25;

const char16_t* const kBackSlots[kStateCount] = {u"_lsb_back", u"_lsb_back_s", u"_lsb_back_d", u"_lsb_back_ds"};
// For borders state 1 is the focused look, while for backgrounds it is the selected row. The null
// entry leaves state 3 without a border, which Paint does not ask for.
const char16_t* const kBorderSlots[kStateCount] = {u"_lsb_border", u"_lsb_border_f", u"_lsb_border_d", nullptr};
} // namespace

CListControl::CListControl()
{
    SetFlag(kFlagFocusable, true);
    SetFrame(&m_appearance, /*state=*/0, /*index=*/0);
    AttachOwnScrollBar();
}

CListControl::~CListControl()
{
    m_provider = nullptr;
    OnResourceProviderChanged();
    // Cut before the members go, so that no signal from the bar or a model reaches a list being
    // destroyed.
    m_scrollConnection.Disconnect();
    for (CConnectionPtr& c : m_modelConnections)
        c.Disconnect();
    CPanel::ClearSkin();
}

void CListControl::ClearAppearance()
{
    m_appearance.Clear();
}

void CListControl::UpdateAppearance()
{
    m_appearance.Init(kStateCount, /*images=*/1, /*textStyles=*/0, /*frames=*/1);
    for (i32 state = 0; state < kStateCount; ++state)
    {
        m_appearance.SetImage(state, 0, FindImage(kBackSlots[state]));
        if (kBorderSlots[state])
        {
            CImageEntry* border = FindImage(MapImageName(kBorderSlots[state]) + u"_l");
            // One image serves all eight parts of the frame.
            m_appearance.SetFrame(state, 0, {border, border, border, border, border, border, border, border});
        }
    }
}

void CListControl::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrListOption18 || id == sdf::kAttrListOption19)
    {
        const u8 bit = id == sdf::kAttrListOption18 ? kOptionMultiSelect : kOptionFollowPointer;
        m_options = static_cast<u8>(ParseSkinBool(value) ? (m_options | bit) : (m_options & ~bit));
        return;
    }
    CPanel::ApplySkinAttribute(id, value);
}

void CListControl::NotifySelectionChanged(i32 index)
{
    CSignal::EmitOneArg(index, m_onSelectionChanged);
}

void CListControl::NotifyOwner()
{
    CSignal::EmitNoArgs(m_onOwner);
}

void CListControl::NotifyRowClicked()
{
    CSignal::EmitNoArgs(m_onRowClicked);
}

void CListControl::GetRowsRect(CRect& out)
{
    out = GetClientRect();
    if (!m_scrollBar)
        return;
    i64 w = m_scrollBar->GetWidth();
    if (w == 0)
        w = g_bHighResScreen ? 2 * kDefaultBarWidth : kDefaultBarWidth;
    // Keeps an eighth of the bar's width as a gap: a bar of 40 takes 45 pixels. The strip is
    // reserved even while the bar is hidden, so the rows keep their width when it appears.
    out.right = ClampToI32(out.right - (w + (w >> 3)));
    if (g_bRightToLeft)
        out.left = 0;
}

void CListControl::SetModel(CListModel* model)
{
    m_model = model;
    // Otherwise the former model could still trigger a recount. The list does not own its model:
    // the caller keeps it alive and passes null before destroying it.
    for (CConnectionPtr& c : m_modelConnections)
        c.Disconnect();
    if (model)
    {
        m_modelConnections[0].Reset(
            CSignal::Connect(model->m_onChanged, MakeDelegate(this, &CListControl::OnModelChanged)));
        m_modelConnections[1].Reset(
            CSignal::Connect(model->m_onItemChanged, MakeDelegate(this, &CListControl::OnModelItemChanged)));
    }
    OnModelChanged();
}

void CListControl::OnModelChanged()
{
    RecomputeRows();
    LayoutScrollBar();
    Invalidate(/*onlyIfShown=*/true);
}

void CListControl::OnModelItemChanged(i32 index)
{
    // Rows outside the visible window need no repaint. Heights are not measured again here, so a
    // row that changes its height has to be announced through m_onChanged.
    if (index >= m_top && index - m_top < m_visibleRows)
        Invalidate(/*onlyIfShown=*/true);
}

void CListControl::RecomputeRows()
{
    if (!m_model)
        return;
    const CRect client = GetClientRect();
    const i64 height = client.Height();
    i64 remaining = height;
    std::vector<i32> offsets;
    const i32 count = m_model->GetCount();
    i32 i = m_top;
    if (m_top < count)
    {
        while (remaining >= 1)
        {
            const i32 h = m_model->GetRowHeight(i);
            // Such a row uses up no space, and the loop would go on to count the rows after it as
            // visible.
            if (h <= 0)
                break;
            // Offsets start at the client's top: rows of 40 in a height of 100 give 0, 40 and 80.
            offsets.push_back(ClampToI32(height - remaining));
            remaining -= h;
            ++i;
            if (i >= count)
                break;
        }
    }
    m_visibleRows = std::max(i - m_top, 0);
    // In that example 20 pixels of the third row are cut off and remaining is -20, so three rows
    // are visible and two of them fully.
    m_fullyVisibleRows = m_visibleRows - (remaining < 0 ? 1 : 0);
    CRect rows;
    GetRowsRect(rows);
    // Called with no offsets too, which lets CItemListModel hide its first dialog and create it if
    // needed.
    m_model->LayoutRows(m_top, offsets, rows);
}

void CListControl::SetTopIndex(i32 index)
{
    const i32 count = GetCount();
    // The last full page is the limit: 10 rows with 3 fully visible allow a top of 7 at most. A
    // list shorter than its page gives a negative limit, raised to 0 below.
    const i32 v = std::min(count - m_fullyVisibleRows, index);
    const i32 t = std::max(v, 0);
    if (t == m_top)
        return;
    // Stored before the bar is told, because the bar's signal leads through OnScrolled back into
    // this method, where an unchanged index must return at once.
    m_top = t;
    if (m_scrollBar)
    {
        const i32 pos = std::min(std::max(v, 0), m_scrollBar->m_maximum);
        if (pos != m_scrollBar->m_value)
        {
            m_scrollBar->m_value = pos;
            m_scrollBar->SetPos();
            m_scrollBar->OnValueChanged();
        }
    }
    RecomputeRows();
    Invalidate(/*onlyIfShown=*/true);
}

void CListControl::EnsureVisible(i32 index)
{
    if (index >= GetCount())
        return;
    if (index < m_top)
        SetTopIndex(index);
    // With 3 full rows from 0, index 5 gives a top of 5 - 3 + 1 = 3, which shows rows 3 to 5.
    if (index > m_top + m_fullyVisibleRows - 1)
        SetTopIndex(index - m_fullyVisibleRows + 1);
}

void CListControl::AttachOwnScrollBar()
{
    m_scrollConnection.Disconnect();
    m_scrollBar = &m_ownScrollBar;
    // Before the resources are applied this can wait, since OnResourcesApplied lays out the bar
    // itself.
    if (GetFlags() & kFlagResourcesApplied)
        LayoutScrollBar();
    m_scrollConnection.Reset(
        CSignal::Connect(m_scrollBar->m_onValueChanged, MakeDelegate(this, &CListControl::OnScrolled)));
}

void CListControl::OnScrolled()
{
    if (m_scrollBar)
        SetTopIndex(m_scrollBar->m_value);
}

void CListControl::LayoutScrollBar()
{
    if (!m_scrollBar)
        return;
    CScrollBar& bar = *m_scrollBar;
    bar.SetParent(this);
    const CRect client = GetClientRect();
    bar.SetRect(client);
    bar.SetRect(bar.GetRect());

    const i32 count = GetCount();
    const bool show = m_fullyVisibleRows < count;
    if (bar.IsVisible() != show)
        bar.SetVisible(show);

    // The bar's value is the index of the top row, so its range ends where the last page begins.
    i32 max = count - m_fullyVisibleRows;
    if (client.Height() > 0 && m_fullyVisibleRows > 0 && m_model)
    {
        // The full rows were counted at the current top, and rows at the end may be taller. If the
        // last 3 measure 30, 30 and 50 in a height of 100, their sum of 110 does not fit and the
        // range grows by one.
        i64 sum = 0;
        for (i32 i = count - 1; i >= count - m_fullyVisibleRows && i >= 0; --i)
            sum += m_model->GetRowHeight(i);
        if (sum > client.Height())
            ++max;
    }
    if (max != bar.m_maximum)
    {
        bar.m_maximum = max;
        // A twentieth of the range, 5 for 100; a range below 20 would give 0, so the step is 1.
        bar.m_pageStep = max / 20 != 0 ? max / 20 : 1;
        bar.Invalidate(/*onlyIfShown=*/true);
    }
    // std::clamp needs its upper bound not to lie below the lower one, so a negative range counts
    // as 0.
    const i32 pos = std::clamp(m_top, 0, std::max(max, 0));
    if (pos != bar.m_value)
    {
        bar.m_value = pos;
        bar.SetPos();
        bar.OnValueChanged();
    }
}

void CListControl::OnResourcesApplied()
{
    CPanel::OnResourcesApplied();
    RecomputeRows();
    LayoutScrollBar();
    Invalidate(/*onlyIfShown=*/true);
}

void CListControl::OnResized()
{
    RecomputeRows();
    LayoutScrollBar();
    Invalidate(/*onlyIfShown=*/true);
    CPanel::OnResized();
}

void CListControl::Paint()
{
    const CRect client = GetClientRect();
    const bool live = IsVisibleAndEnabled();
    CRect covered;
    if (CImageEntry* back = m_appearance.GetImage(live ? 0 : kStateDisabled, 0))
        DrawImage(covered, back, client, client, 0);
    if (m_model)
    {
        i64 y = client.top;
        // Walks from m_top with the same heights as HitTestRow, so a press finds the row drawn
        // under it.
        for (i32 i = m_top; i < m_top + m_visibleRows; ++i)
        {
            const i32 h = m_model->GetRowHeight(i);
            const CRect row{client.left, ClampToI32(y), client.right, ClampToI32(y + h)};
            const bool selected = IsSelected(i);
            if (selected)
            {
                if (CImageEntry* mark = m_appearance.GetImage(live ? kStateSelected : kStateSelectedDisabled, 0))
                    DrawImage(covered, mark, client, row, 0);
            }
            // Drawn after its mark, so the row's text lies on top of it.
            m_model->DrawRow(this, i, row, selected);
            y += h;
        }
    }
    // The disabled border wins over the focused one. The frame comes last and so covers the edges
    // of the rows.
    const i32 frameState = !live ? kStateDisabled : HoldsFocus() ? kStateSelected : 0;
    DrawFrame(m_appearance.GetFrame(frameState));
}

bool CListControl::HitTestRow(const CPoint& point, i32& index)
{
    if (!m_model)
        return false;
    // Measured from the top of the first visible row. With rows of 40, a y of 90 goes to 50, 10
    // and -30, so the hit is m_top + 2.
    i64 y = static_cast<i64>(point.y) - GetClientRect().top;
    const i32 count = m_model->GetCount();
    if (y >= 0)
    {
        // Runs to the last row, not just the visible ones, so a pointer dragged below the list
        // still finds a row to scroll to.
        for (i32 i = m_top; i < count; ++i)
        {
            y -= m_model->GetRowHeight(i);
            if (y < 0)
            {
                index = i;
                return true;
            }
        }
        return false;
    }
    // Above the list the walk goes upwards: with rows of 40, a y of -50 goes to -10 and then 30,
    // so the hit is m_top - 2.
    for (i32 i = m_top - 1; i >= 0; --i)
    {
        y += m_model->GetRowHeight(i);
        if (y >= 0)
        {
            index = i;
            return true;
        }
    }
    return false;
}

void CListControl::OnMouseDown(const CPoint& point)
{
    // If the list has focusable descendants, the focus returns to the child that had it, or
    // MoveFocus picks anew; otherwise the list itself can take it.
    if (HasFocusableDescendant())
    {
        if (CControl* focused = GetFocusedChild())
        {
            CControl::SetFocus(focused, kFocusNone);
        }
        else
        {
            m_focusedChild = nullptr;
            MoveFocus(kFocusNone);
        }
    }
    else if (IsFocusable())
    {
        CControl::SetFocusedChild(this, nullptr);
    }
    // Left unset on purpose of the call: HitTestRow writes it only when it returns true.
    i32 index;
    if (HitTestRow(point, index))
    {
        SelectItem(index);
        Invalidate(/*onlyIfShown=*/true);
    }
}

void CListControl::OnMouseUp(const CPoint& point)
{
    i32 index;
    if (HitTestRow(point, index))
        NotifyRowClicked();
}

void CListControl::OnMouseMove(const CPoint& point)
{
    i32 index;
    if (!HitTestRow(point, index))
        return;
    if (m_options & kOptionFollowPointer)
        EnsureVisible(index);
    // With multi-selection SelectItem toggles, so each small move over a row would switch it on
    // and off.
    if (!(m_options & kOptionMultiSelect))
        SelectItem(index);
}

void CListControl::SelectItem(i32 index)
{
    const i32 count = GetCount();
    if (m_options & kOptionMultiSelect)
    {
        // A selected index can be removed even if it now lies beyond the count, while adding one
        // needs a valid row. This mode emits no selection signal.
        if (IsSelected(index))
            m_selection.erase(index);
        else if (index >= 0 && index < count)
            m_selection.insert(index);
        Invalidate(/*onlyIfShown=*/true);
        return;
    }
    if (!IsSelected(index))
        Invalidate(/*onlyIfShown=*/true);
    // An index outside the rows, such as -1, clears the selection without a signal. A valid one is
    // signalled even if it was already selected.
    m_selection.clear();
    if (index >= 0 && index < count)
    {
        m_selection.insert(index);
        NotifySelectionChanged(index);
    }
}

bool CListControl::OnKeyDown(i32 key, i32 modifiers)
{
    (void)modifiers;
    const i32 count = GetCount();
    const i32 s = GetSelectedIndex();
    if (key == kKeyUp)
    {
        i32 index = s;
        if (s == -1)
            index = count - 1;
        else if (s > 0)
            index = s - 1;
        // At the end of the list the index stays the same; calling SelectItem anyway would signal
        // again, or deselect the row in multi-selection. In an empty list both are -1.
        if (index != s)
            SelectItem(index);
        if (index >= 0 && index < count)
        {
            if (index < m_top)
                SetTopIndex(index);
            else if (index > m_top + m_fullyVisibleRows - 1)
                SetTopIndex(index - m_fullyVisibleRows + 1);
        }
        return true;
    }
    if (key == kKeyDown)
    {
        i32 index = s;
        if (s == -1)
            index = 0;
        else if (s < count - 1)
            index = s + 1;
        // An empty list gives 0 here, which SelectItem and EnsureVisible both turn down against
        // the count.
        if (index != s)
            SelectItem(index);
        EnsureVisible(index);
        return true;
    }
    return false;
}

// ---- Item lists ----

CItemListModel::~CItemListModel()
{
    // The model owns the rows that the factory created.
    for (CItemRow* row : m_rows)
        delete row;
}

i32 CItemListModel::GetRowHeight(i32 index)
{
    (void)index;
    // The first dialog's height stands for every row, so rows of an item list are equally tall.
    if (m_rows.empty() || !m_rows.front()->GetControl())
        return 0;
    return m_rows.front()->GetControl()->GetHeight();
}

void CItemListModel::DrawRow(CListControl* list, i32 index, const CRect& row, bool selected)
{
    // Row dialogs draw themselves as children of the list.
    (void)list;
    (void)index;
    (void)row;
    (void)selected;
}

void CItemListModel::NotifyChanged()
{
    CSignal::EmitNoArgs(m_onChanged);
}

void CItemListModel::SetRowCount(i32 n)
{
    n = std::max(n, 0);
    // Surplus rows go from the back, so the front one, used for measuring, stays until the count
    // is 0.
    while (m_rows.size() > static_cast<size_t>(n))
    {
        delete m_rows.back();
        m_rows.pop_back();
    }
    // Shrinking works without a factory; growing needs one.
    if (!m_factory)
        return;
    while (m_rows.size() < static_cast<size_t>(n))
    {
        CItemRow* row = m_factory->Create(m_list);
        // Growth may stop early, so LayoutRows checks the number of rows it really has.
        if (!row)
            return;
        m_rows.push_back(row);
        if (CDialog* dialog = row->GetControl())
        {
            // Create receives the list and may have set it as the parent already; going through
            // null makes the next call a change of parent in either case.
            dialog->SetParent(nullptr);
            dialog->SetParent(m_list);
        }
    }
}

void CItemListModel::LayoutRows(i32 top, const std::vector<i32>& offsets, const CRect& rows)
{
    const i32 n = static_cast<i32>(offsets.size());
    // One dialog is kept even when no row is visible. GetRowHeight measures it, and without it the
    // height would stay 0 and no row would ever fit.
    SetRowCount(std::max(n, 1));
    if (m_rows.empty())
        return;
    if (CDialog* first = m_rows.front()->GetControl(); first && first->IsVisible() != (n > 0))
        first->SetVisible(n > 0);
    const CRect client = m_list->GetClientRect();
    for (i32 k = 0; k < n && k < static_cast<i32>(m_rows.size()); ++k)
    {
        CDialog* dialog = m_rows[k]->GetControl();
        if (dialog)
        {
            // The bottom is provisional: ApplyLayout lets the dialog's own anchors move the edges,
            // and the last step cuts off what lies outside the client.
            dialog->SetRectNoRepaint(
                {rows.left, ClampToI32(static_cast<i64>(rows.top) + offsets[k]), rows.right, rows.bottom});
            dialog->ApplyLayout();
            dialog->SetRectNoRepaint(IntersectRect(dialog->GetRect(), client));
        }
        // Dialogs belong to positions, not to rows: after scrolling to top 5, dialog 2 is bound to
        // row 7.
        m_rows[k]->Bind(top + k);
    }
}

CItemList::CItemList()
{
    SetModel(&m_itemModel);
}

CItemList::~CItemList()
{
    // Detached first, so no recount can create dialogs again; the rows are then deleted while the
    // list, their parent, still exists.
    SetModel(nullptr);
    m_itemModel.SetRowCount(0);
}

void CItemList::ClearSkin()
{
    m_top = 0;
    // The dialogs are dropped before the base clears its skin; a later recompute creates new ones
    // through LayoutRows.
    m_itemModel.SetRowCount(0);
    ClearFrame();
    CListControl::ClearSkin();
}

bool CItemList::OnKeyDown(i32 key, i32 modifiers)
{
    const i32 s = GetSelectedIndex();
    // The dialog of the selected row gets the key first, if that row is visible: row 7 with top 5
    // is dialog 2. Keys it does not handle go on to move the selection.
    if (HoldsFocus() && s >= m_top && s - m_top < m_visibleRows &&
        static_cast<size_t>(s - m_top) < m_itemModel.Rows().size())
    {
        if (CDialog* dialog = m_itemModel.Rows()[s - m_top]->GetControl())
        {
            if (dialog->OnKeyDown(key, modifiers))
                return true;
        }
    }
    return CListControl::OnKeyDown(key, modifiers);
}
