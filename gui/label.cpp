/*
 * Draws a text label over an optional background image, in a normal and a disabled look.
 * UpdateAppearance fills one appearance state per row of kSlots; Paint then picks the state,
 * settles the alignment and draws image, text and frame in that order. SetText and SetAlignment
 * repaint on a real change, and skin attributes pass through the same setters.
 */
#include "gui/label.h"

#include "gui/geometry.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"

namespace
{
constexpr i32 kStateNormal = 0;
constexpr i32 kStateDisabled = 1;

struct LabelSlots
{
    const char16_t* back;
    const char16_t* caption;
};
constexpr LabelSlots kSlots[] = {
    {u"_lbl_back", u"_lbl_caption"},
    {u"_lbl_back_d", u"_lbl_caption_d"},
};
} // namespace

u8 MirrorHorizontalAlignment(u8 alignment)
{
    const u8 horizontal = alignment & align::kHorzMask;
    // Bits outside the horizontal mask are carried over, and a horizontal value that is neither
    // left nor right comes back unchanged.
    if (horizontal == align::kLeft)
        return static_cast<u8>((alignment & ~align::kHorzMask) | align::kRight);
    if (horizontal == align::kRight)
        return static_cast<u8>((alignment & ~align::kHorzMask) | align::kLeft);
    return alignment;
}

CLabel::CLabel() = default;

CLabel::~CLabel()
{
    // This has to run here, while m_appearance is alive: once the base destructor starts, virtual
    // calls no longer reach the overrides of this class.
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CLabel::ClearAppearance()
{
    m_appearance.Clear();
}

void CLabel::UpdateAppearance()
{
    m_appearance.Init(/*states=*/2, /*images=*/1, /*textStyles=*/1, /*frames=*/1);
    for (i32 state = 0; state < 2; ++state)
    {
        m_appearance.SetImage(state, 0, FindImage(kSlots[state].back));
        m_appearance.SetTextStyle(state, 0, FindTextStyle(kSlots[state].caption));
    }
}

void CLabel::Paint()
{
    u8 alignment = m_alignment;
    // Mirroring swaps explicit left and right bits, so the default must be made explicit first, or
    // a label without them would not be mirrored.
    if ((alignment & align::kHorzMask) == 0)
        alignment |= align::kLeft;
    if (g_bRightToLeft)
        alignment = MirrorHorizontalAlignment(alignment);
    const i32 state = IsVisibleAndEnabled() ? kStateNormal : kStateDisabled;
    const CRect client = GetClientRect();

    if (CImageEntry* back = m_appearance.GetImage(state, 0))
    {
        CRect covered;
        DrawImage(covered, back, client, client, 0);
    }
    const u8 flags = static_cast<u8>(alignment | (m_multiline ? align::kMultiLine : 0));
    ResourceProvider* provider = GetResourceProvider();
    // Translated at each paint; m_text keeps the text as it was set, which is what GetText
    // returns.
    const CStr text = provider ? provider->TranslateText(m_text) : m_text;
    DrawText(text, m_appearance.GetTextStyle(state, 0), client, client, flags);
    DrawFrame(m_appearance.GetFrame(state));
}

void CLabel::ApplySkinAttribute(u8 id, const CStr& value)
{
    switch (id)
    {
    case sdf::kAttrText:
        SetText(value);
        break;
    case sdf::kAttrMultiLine:
        SetMultiline(ParseSkinBool(value));
        break;
    case sdf::kAttrAlignment:
        SetAlignment(ParseAlignment(value));
        break;
    default:
        CPanel::ApplySkinAttribute(id, value);
        break;
    }
}

void CLabel::SetText(const CStr& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Invalidate(/*onlyIfShown=*/true);
}

void CLabel::SetAlignment(u8 alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    Invalidate(/*onlyIfShown=*/true);
}
