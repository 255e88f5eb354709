/*
 * Joins an edit box and a button into one control by making the panel the parent of both and
 * splitting its width between them. UpdateAppearance looks up the image whose fitted width Layout
 * reserves for the button, so without that image the button gets no width. Layout runs when
 * resources are applied and again on a resize.
 */
#include "gui/edit_button.h"

#include "gui/geometry.h"
#include "gui/sdf_format.h"

CEditButton::CEditButton()
{
    m_button.SetFlag(kFlagFocusable, false);
    m_button.SetLayoutFlag(CButton::kLayoutCentre, false);
    m_button.SetLayoutFlag(CButton::kLayoutKeepAspect, true);
}

CEditButton::~CEditButton()
{
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CEditButton::ClearAppearance()
{
    m_appearance.Clear();
}

void CEditButton::UpdateAppearance()
{
    m_appearance.Init(/*states=*/1, /*images=*/1, /*textStyles=*/0, /*frames=*/0);
    m_appearance.SetImage(0, 0, FindImage(u"_cmb_btn"));
}

void CEditButton::OnResourcesApplied()
{
    m_button.SetImage(u"btn_contents", u"_edb_btn");
    m_button.SetImage(u"btn_contents_p", u"_edb_btn");
    m_edit.SetParent(this);
    m_button.SetParent(this);
    Layout();
}

void CEditButton::OnResized()
{
    Layout();
    CSignal::EmitNoArgs(m_onResized);
}

void CEditButton::Layout()
{
    const i32 w = GetWidth();
    const i32 h = GetHeight();
    m_edit.SetRect({0, 0, w, h});
    // GetRect fits the height to one line of the font; storing it back shrinks the box before the
    // button is scaled to that height.
    m_edit.SetRect(m_edit.GetRect());
    const CRect edit = m_edit.GetRect();
    const i32 ew = ClampToI32(edit.Width());
    const i32 eh = ClampToI32(edit.Height());

    // Stays 0 without an image. With w = 200 and bw = 24 the edit spans 0 to 176 and the button
    // 176 to 200.
    i32 bw = 0;
    if (CImageEntry* image = m_appearance.GetImage(0, 0); image && !image->IsEmpty())
    {
        CSize fitted;
        GetPieceSize(fitted, image, CSize{ew, eh}, align::kRight | align::kKeepAspect);
        bw = fitted.width;
    }
    m_edit.SetRect({edit.left, edit.top, ClampToI32(static_cast<i64>(edit.right) - bw), edit.bottom});
    m_button.SetRect({ClampToI32(static_cast<i64>(w) - bw), 0, w, eh});
}

void CEditButton::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrText15 || id == sdf::kAttrText16 || id == sdf::kAttrReadOnly)
        m_edit.ApplySkinAttribute(id, value);
    CPanel::ApplySkinAttribute(id, value);
}
