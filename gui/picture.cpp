/*
 * Looks up a background and a contents image by slot name into a one-state appearance, from which
 * Paint draws whichever were found, background first and frame last.
 */
#include "gui/picture.h"

#include "gui/sdf_format.h"

namespace
{
const char16_t kBackSlot[] = u"_pct_back";
const char16_t kContentsSlot[] = u"contents";
} // namespace

CPicture::CPicture() = default;

CPicture::~CPicture()
{
    // Done here because m_appearance is destroyed once this body ends, and virtual calls from a
    // base destructor no longer reach the overrides of this class.
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CPicture::ClearAppearance()
{
    m_appearance.Clear();
}

void CPicture::UpdateAppearance()
{
    m_appearance.Init(/*states=*/1, /*images=*/2, /*textStyles=*/0, /*frames=*/1);
    m_appearance.SetImage(0, 0, FindImage(kBackSlot));
    m_appearance.SetImage(0, 1, FindImage(kContentsSlot));
}

void CPicture::Paint()
{
    const CRect client = GetClientRect();
    CRect covered;
    if (CImageEntry* back = m_appearance.GetImage(0, 0))
        DrawImage(covered, back, client, client, 0);
    // Only the contents follow m_alignment; the background is given 0.
    if (CImageEntry* contents = m_appearance.GetImage(0, 1))
        DrawImage(covered, contents, client, client, m_alignment);
    DrawFrame(m_appearance.GetFrame(0));
}

void CPicture::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrAlignment)
        SetAlignment(ParseAlignment(value));
    else
        CPanel::ApplySkinAttribute(id, value);
}

void CPicture::SetAlignment(u8 alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    Invalidate(/*onlyIfShown=*/true);
}
