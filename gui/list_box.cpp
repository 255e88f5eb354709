/*
 * Supplies the rows of the text lists and joins an edit box, a button and a list into a combo box.
 * Each list plugs a nested model into CListControl, which asks it for row heights and drawing;
 * both take their text margins from the same function. Changed rows are announced through the
 * model's signal, which makes the control count, lay out and repaint again. In the combo box the
 * button's checked state is the open state, and signals from the three parts open and close the
 * list.
 */
#include "gui/list_box.h"

#include "gui/font_handle.h"
#include "gui/geometry.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"

#include <algorithm>

namespace
{
constexpr i32 kStateCount = 4;
const char16_t* const kItemSlots[kStateCount] = {u"_lsb_item", u"_lsb_item_s", u"_lsb_item_d", u"_lsb_item_ds"};
constexpr u8 kRowFlags = 0x39;    // left, middle, word-wrapped lines
constexpr u8 kRowFlagsRtl = 0x3b; // the same, right-aligned
// Pixels kept free on the scroll bar's side of the text, even while no bar is shown.
constexpr i32 kBarGap = 4;
constexpr i32 kKeyEnter = 13;
constexpr i32 kKeyEscape = 27;
constexpr i32 kKeySpace = 32;
constexpr i32 kKeyUp = 38;
constexpr i32 kKeyDown = 40;
} // namespace

// ---- Shared by the text lists ----

void CTextListBase::ClearAppearance()
{
    m_textAppearance.Clear();
}

void CTextListBase::UpdateAppearance()
{
    m_textAppearance.Init(kStateCount, /*images=*/0, /*textStyles=*/1, /*frames=*/0);
    for (i32 state = 0; state < kStateCount; ++state)
        m_textAppearance.SetTextStyle(state, 0, FindTextStyle(kItemSlots[state]));
    // Rows and list draw from separate appearances: the text styles are set above, the backgrounds
    // and borders by the base class.
    CListControl::UpdateAppearance();
}

void CTextListBase::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrText15)
        m_prefix = value;
    else if (id == sdf::kAttrListSetting)
        m_linesPerRow = static_cast<u32>(ParseSkinNumber(value));
    else
        CListControl::ApplySkinAttribute(id, value);
}

CTextStyle* CTextListBase::RowStyle(bool selected) const
{
    const i32 state = selected ? 1 : IsVisibleAndEnabled() ? 0 : 2;
    return m_textAppearance.GetTextStyle(state, 0);
}

void CTextListBase::Margins(CFontHandle* font, bool rightToLeft, i32& left, i32& right)
{
    const CRect client = GetClientRect();
    const i64 w = font->GetTextWidth(m_prefix, kScaleNatural);
    // A hidden bar takes no room, so the margins move when it appears or goes away. CListBox
    // notices this in RowHeight and measures its rows again.
    const i64 sb = (m_scrollBar && m_scrollBar->IsVisible() && m_scrollBar->IsShown()) ? m_scrollBar->GetWidth() : 0;
    // The bar and the prefix change sides with the direction. For a client from 0 to 300, a prefix
    // of 20 and a bar of 30, the text runs from 20 to 266 left to right, and from 34 to 280 right
    // to left.
    if (rightToLeft)
    {
        left = ClampToI32(client.left + sb + kBarGap);
        right = ClampToI32(client.right - w);
    }
    else
    {
        left = ClampToI32(client.left + w);
        right = ClampToI32(client.right - (sb + kBarGap));
    }
}

void CTextListBase::DrawTextRow(const CStr& text, const CRect& row, bool selected, bool rightToLeftMargins)
{
    // The margins are measured with the font of the unselected style, so text does not shift when
    // its row is selected.
    CTextStyle* back = m_textAppearance.GetTextStyle(IsVisibleAndEnabled() ? 0 : 2, 0);
    if (!back || !back->font)
        return;
    i32 left, right;
    Margins(back->font, rightToLeftMargins, left, right);
    const CRect client = GetClientRect();
    const CRect rect{left, row.top, right, row.bottom};
    // The text is laid out between the margins but clipped to the row and the client's bottom, so
    // a partly visible last row does not draw below the list.
    const CRect clip{row.left, row.top, row.right, std::min(row.bottom, client.bottom)};
    DrawText(text, RowStyle(selected), rect, clip, g_bRightToLeft ? kRowFlagsRtl : kRowFlags);
}

// ---- CListBox ----

CListBox::CListBox()
{
    // The base class cannot do this itself, because m_model is constructed after it.
    SetModel(&m_model);
}

CListBox::~CListBox()
{
    // Detached while m_model and m_rows still exist, so that the base destructor is not left with
    // a pointer to a destroyed model.
    SetModel(nullptr);
}

void CListBox::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrListText)
        AddItemsFromText(value);
    else
        CTextListBase::ApplySkinAttribute(id, value);
}

void CListBox::NotifyItemsChanged()
{
    // Arrives at CListControl::OnModelChanged, which measures rows at once, so m_rows and
    // m_lineCounts must already agree.
    CSignal::EmitNoArgs(m_model.m_onChanged);
}

void CListBox::RowsChanged()
{
    // RowHeight notices a changed number of rows by itself, but not new texts in the same number
    // of rows, so code that replaces texts must call this.
    m_lineCounts.assign(m_rows.size(), -1);
}

i32 CListBox::RowHeight(i32 index)
{
    CTextStyle* style = m_textAppearance.GetTextStyle(0, 0);
    // A height of 0 makes RecomputeRows stop counting, so no rows are shown until there is a font.
    if (!style || !style->font || index < 0 || static_cast<size_t>(index) >= m_rows.size())
        return 0;
    CFontHandle* font = style->font;
    i32 left, right;
    Margins(font, g_bRightToLeft != 0, left, right);
    // The counts hold for one font and one pair of margins. A scroll bar that appears narrows the
    // text, for example, and may push rows onto more lines, so the whole cache is dropped.
    if (left != m_cacheLeft || right != m_cacheRight || font != m_cacheFont || m_lineCounts.size() != m_rows.size())
    {
        m_cacheLeft = left;
        m_cacheRight = right;
        m_cacheFont = font;
        RowsChanged();
    }
    i32& lines = m_lineCounts[static_cast<size_t>(index)];
    if (lines < 0)
    {
        // A null output asks for the line count alone. Writing through the reference stores it,
        // and the next query for this row skips the wrap. The right margin is passed before the
        // left.
        lines = WrapText(font, m_rows[static_cast<size_t>(index)], right, left, nullptr);
        ++m_wrapCount;
    }
    // An empty row (a blank line of a wrapped text) still takes one line.
    const i64 height = (static_cast<i64>(std::max(lines, 1)) + m_linesPerRow - 1) * font->GetHeight();
    // Three wrapped lines with m_linesPerRow 2 and a font height of 20 give (3 + 2 - 1) * 20 = 80:
    // values above 1 add space to a row, they do not set a minimum.
    return ClampToI32(height);
}

void CListBox::Model::DrawRow(CListControl* list, i32 index, const CRect& row, bool selected)
{
    (void)list;
    // Paint walks a range counted at the last recompute, so the index is checked against the rows
    // held now.
    if (index >= 0 && static_cast<size_t>(index) < m_box->m_rows.size())
        m_box->DrawTextRow(m_box->m_rows[static_cast<size_t>(index)], row, selected, g_bRightToLeft != 0);
}

void CListBox::ApplyPlaceholderRule()
{
    ResourceProvider* provider = GetResourceProvider();
    if (!provider)
        return;
    // The placeholder is a real row: GetCount and GetItems include it, and callers must ask
    // IsPlaceholderShown to tell it apart. The list is disabled along with it, so code that
    // replaces the rows has to enable the list again.
    m_placeholder = m_rows.empty() ? 1 : 0;
    if (m_placeholder)
    {
        m_rows.push_back(provider->TranslateText(u"list_empty"));
        Enable(false);
    }
}

void CListBox::SetItems(const std::vector<CStr>& items)
{
    // Enables the list only if the placeholder was showing; a list with real rows keeps whatever
    // enabled state it has.
    if (m_placeholder)
    {
        m_rows.clear();
        Enable(true);
    }
    m_rows = items;
    // The rule may add a row, so it comes before the line counts are reset; the notification comes
    // last because it measures the rows.
    ApplyPlaceholderRule();
    RowsChanged();
    NotifyItemsChanged();
}

void CListBox::SetWrappedText(const CStr& text)
{
    m_rows.clear();
    if (m_placeholder)
        Enable(true);
    m_placeholder = 0;
    // Keeps the counts in step with the emptied rows even if the missing style ends the call
    // below.
    RowsChanged();
    CTextStyle* style = m_textAppearance.GetTextStyle(0, 0);
    if (!style)
        return;
    const CRect client = GetClientRect();
    i64 width = client.Width();
    if (m_scrollBar)
    {
        const i64 bar = m_scrollBar->GetClientRect().Width();
        width -= bar;
        if (m_scrollBar->IsVisible() && m_scrollBar->IsShown())
            width -= bar;
    }
    width -= 8;
    // Each wrapped line becomes a row of its own, so row indexes count lines here.
    WrapText(style->font, text, ClampToI32(client.left + width), client.left, &m_rows);
    ApplyPlaceholderRule();
    RowsChanged();
    NotifyItemsChanged();
}

void CListBox::AddItemsFromText(const CStr& text)
{
    u32 position = 0;
    for (;;)
    {
        CStr token = text.Tokenize(u";", position);
        if (token.GetLength() == 0)
            break;
        // The first text replaces the placeholder: adding "a;b" to an empty list leaves the rows
        // "a" and "b".
        if (m_placeholder)
        {
            m_rows.clear();
            m_placeholder = 0;
            Enable(true);
        }
        m_rows.push_back(token);
        // Resized before every notification, which measures the rows straight away.
        m_lineCounts.assign(m_rows.size(), -1);
        NotifyItemsChanged();
    }
}

// ---- COwnerDrawListBox ----

COwnerDrawListBox::COwnerDrawListBox()
{
    SetModel(&m_model);
}

COwnerDrawListBox::~COwnerDrawListBox()
{
    // As in CListBox, the model must be detached before it is destroyed.
    SetModel(nullptr);
}

void COwnerDrawListBox::NotifyItemsChanged()
{
    CSignal::EmitNoArgs(m_model.m_onChanged);
}

CStr COwnerDrawListBox::RowText(i32 index)
{
    CStr text;
    // The text is requested anew to measure a row and again to draw it, so handlers should answer
    // both with the same text or the height will not fit.
    CSignal::EmitTwoArgs(text, index, m_onRowText);
    return text;
}

i32 COwnerDrawListBox::Model::GetRowHeight(i32 index)
{
    CTextStyle* style = m_box->m_textAppearance.GetTextStyle(0, 0);
    // 1 and not 0, because a height of 0 would end the count of visible rows.
    if (!style || !style->font)
        return 1;
    i32 left, right;
    m_box->Margins(style->font, false, left, right);
    // There is no cache here, unlike in CListBox: every height query runs the handler and wraps
    // the text, during painting and hit tests too.
    const i32 lines = WrapText(style->font, m_box->RowText(index), right, left, nullptr);
    return ClampToI32((static_cast<i64>(lines) + static_cast<u16>(m_box->m_linesPerRow) - 1) *
                      style->font->GetHeight());
}

void COwnerDrawListBox::Model::DrawRow(CListControl* list, i32 index, const CRect& row, bool selected)
{
    (void)list;
    m_box->DrawTextRow(m_box->RowText(index), row, selected, false);
}

// ---- CComboBox ----

CComboBox::CComboBox()
{
    m_button.SetKindName(u"checkbox");
    // Neither the button nor the list takes the focus; OnButtonChanged gives it to the edit part,
    // whose loss of focus closes the list.
    m_button.SetFlag(kFlagFocusable, false);
    m_button.SetLayoutFlag(CButton::kLayoutCentre, true);
    m_button.SetLayoutFlag(CButton::kLayoutClickOnPress, true);
    m_button.SetLayoutFlag(CButton::kLayoutKeepAspect, true);
    m_list.SetFlag(kFlagOverflow, true);
    m_list.SetFlag(kFlagFocusable, false);
    // Opening goes through the button: whoever wants the list open checks the button, and this
    // handler shows the list.
    m_connections[0].Reset(
        CSignal::Connect(m_button.m_onCheckChanged, MakeDelegate(this, &CComboBox::OnButtonChanged)));
    m_connections[1].Reset(CSignal::Connect(m_edit.m_onFocusLost, MakeDelegate(this, &CComboBox::CloseList)));
    m_connections[2].Reset(CSignal::Connect(m_list.m_onPressOutside, MakeDelegate(this, &CComboBox::CloseList)));
    m_connections[3].Reset(CSignal::Connect(m_list.m_onRowClicked, MakeDelegate(this, &CComboBox::CloseList)));
    m_connections[4].Reset(CSignal::Connect(m_edit.m_onPressed, MakeDelegate(this, &CComboBox::OnEditPressed)));
    m_connections[5].Reset(
        CSignal::Connect(m_list.m_onSelectionChanged, MakeDelegate(this, &CComboBox::OnListSelected)));
}

CComboBox::~CComboBox()
{
    // Disconnected first, so that tearing down the parts cannot call back into a combo box that is
    // being destroyed.
    for (CConnectionPtr& c : m_connections)
        c.Disconnect();
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CComboBox::ClearAppearance()
{
    m_appearance.Clear();
}

void CComboBox::UpdateAppearance()
{
    m_appearance.Init(/*states=*/1, /*images=*/1, /*textStyles=*/0, /*frames=*/0);
    // Layout takes the button's width from this image; the button gets its own images in
    // OnResourcesApplied.
    m_appearance.SetImage(0, 0, FindImage(u"_cmb_btn"));
}

void CComboBox::OnResourcesApplied()
{
    CPanel::OnResourcesApplied();
    m_button.SetImage(u"_chb_mark", u"_cmb_btn");
    m_button.SetImage(u"_chb_mark_c", u"_cmb_btn_c");
    m_edit.SetParent(this);
    m_button.SetParent(this);
    m_list.SetParent(this);
    Layout();
}

void CComboBox::OnResized()
{
    // Layout ends by closing the list, so a resize also closes an open one.
    Layout();
    CSignal::EmitNoArgs(m_onResized);
}

void CComboBox::Layout()
{
    const i32 w = GetWidth();
    const i32 h = GetHeight();
    m_edit.SetRect({0, 0, w, h});
    m_edit.SetRect(m_edit.GetRect());
    // Read back rather than assumed to be h, so the button and the list follow the height the edit
    // part really has.
    const CRect edit = m_edit.GetRect();
    const i32 eh = ClampToI32(edit.Height());
    // Without an image the button has no width and the edit part keeps all of it.
    i32 bw = 0;
    if (CImageEntry* image = m_appearance.GetImage(0, 0); image && !image->IsEmpty())
    {
        CSize fitted;
        GetPieceSize(fitted, image, CSize{ClampToI32(edit.Width()), eh}, align::kRight | align::kKeepAspect);
        bw = fitted.width;
    }
    if (g_bRightToLeft)
    {
        m_button.SetRect({0, 0, bw, eh});
    }
    else
    {
        // A width of 200 and a button of 30 put the edit part at 0 to 170 and the button at 170 to
        // 200.
        m_edit.SetRect({edit.left, edit.top, ClampToI32(static_cast<i64>(edit.right) - bw), edit.bottom});
        m_button.SetRect({ClampToI32(static_cast<i64>(w) - bw), 0, w, eh});
    }
    // The list gets what remains of the combo box's own height below the edit part, so that height
    // must include room for the opened list.
    m_list.SetRect({0, eh, w, h});
    CloseList();
}

void CComboBox::CloseList()
{
    // Cleared first because IsOpen reads it. The test below then hides a list that is still
    // visible, whether or not the button's signal has done so.
    m_button.SetChecked(false);
    if (m_list.IsVisible())
        m_list.SetVisible(false);
}

void CComboBox::OnButtonChanged()
{
    CControl::SetFocus(&m_edit, kFocusNone);
    const bool open = m_button.IsChecked();
    if (m_list.IsVisible() != open)
        m_list.SetVisible(open);
    // The last one raised ends on top: the button over the edit part, the edit part over the list.
    BringToFront(&m_list);
    BringToFront(&m_edit);
    BringToFront(&m_button);
}

void CComboBox::OnEditPressed(const CPoint& point)
{
    (void)point;
    // In an editable edit part a press leaves the list as it is.
    if (m_edit.GetEditFlags() & CEdit::kFlagReadOnly)
        m_button.SetChecked(!m_button.IsChecked());
}

void CComboBox::OnListSelected(i32 index)
{
    const auto& rows = m_list.GetItems();
    if (index >= 0 && static_cast<size_t>(index) < rows.size())
        m_edit.SetText(rows[static_cast<size_t>(index)]);
}

void CComboBox::ScrollToSelection()
{
    const i32 s = m_list.GetSelectedIndex();
    if (s < 0)
        return;
    // With 4 visible rows from 0, selecting row 9 moves the top to 9 - 4 + 1 = 6, so rows 6 to 9
    // show.
    if (s < m_list.GetTopIndex())
        m_list.SetTopIndex(s);
    else if (s > m_list.GetTopIndex() + m_list.GetVisibleRows() - 1)
        m_list.SetTopIndex(s - m_list.GetVisibleRows() + 1);
}

bool CComboBox::OnKeyDown(i32 key, i32 modifiers)
{
    (void)modifiers;
    const i32 count = m_list.GetCount();
    const i32 s = m_list.GetSelectedIndex();
    if (!IsOpen())
    {
        // While closed, other keys are reported as not handled.
        if (key != kKeyEnter && key != kKeySpace)
            return false;
        m_button.SetChecked(true);
        if (s < 0)
            m_list.SelectItem(0);
        ScrollToSelection();
        return true;
    }
    switch (key)
    {
    case kKeyUp:
        m_button.SetChecked(true);
        // With no selection Up starts at the last row and Down at the first; both stop at the ends
        // instead of wrapping round.
        m_list.SelectItem(s < 0 ? count - 1 : std::max(s - 1, 0));
        m_list.EnsureVisible(m_list.GetSelectedIndex());
        return true;
    case kKeyDown:
        m_list.SelectItem(s < 0 ? 0 : std::min(s + 1, count - 1));
        m_list.EnsureVisible(m_list.GetSelectedIndex());
        return true;
    case kKeyEnter:
    // Both keys just close the list. The edit text has followed the selection through
    // OnListSelected, so Escape does not bring back the earlier text.
    case kKeyEscape:
        CloseList();
        return true;
    default:
        return false;
    }
}

void CComboBox::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrText15 || id == sdf::kAttrText16 || id == sdf::kAttrReadOnly)
        m_edit.ApplySkinAttribute(id, value);
    if (id == sdf::kAttrListOption18 || id == sdf::kAttrListOption19 || id == sdf::kAttrText15 ||
        id == sdf::kAttrListText)
        m_list.ApplySkinAttribute(id, value);
    CPanel::ApplySkinAttribute(id, value);
}
