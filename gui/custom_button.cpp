/*
 * Draws a button with a picture or mark and two texts, a caption and a second line, and can
 * recolour one word of the caption. UpdateAppearance looks up the images and text styles for six
 * visual states and keeps them in m_custom, from which Paint takes the set for the current state.
 * Paint measures the mark first, since its size decides where both texts start, then draws mark,
 * texts and highlight in that order. The highlight is found in the translated caption by
 * FindCaptionHighlight and drawn over it in the colour HighlightColour picks.
 */
#include "gui/custom_button.h"

#include "core/arabic.h"
#include "core/translit.h"
#include "gui/font_handle.h"
#include "gui/geometry.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"

#include <algorithm>

namespace
{
// The image numbers are indices into m_custom: UpdateAppearance stores by them and Paint reads by
// them, so both must use the same constants.
constexpr i32 kStateCount = 6;
constexpr i32 kImageBack = 0;
constexpr i32 kImageContents = 1;
constexpr i32 kImageCheckMark = 2;
constexpr i32 kImageRadioMark = 3;
constexpr i32 kTextMargin = 16;

// Skin names looked up for one visual state, four images and two text styles.
struct CustomSlots
{
    const char16_t* back;
    const char16_t* contents;
    const char16_t* checkMark;
    const char16_t* radioMark;
    const char16_t* caption;
    const char16_t* second;
};
// Rows are indexed by the value of GetVisualState, so their order must follow its numbering. Each
// pair of rows shares its back image, while marks and text styles differ in every row.
constexpr CustomSlots kSlots[kStateCount] = {
    {u"_btn_back", u"btn_contents", u"_chb_mark", u"_rdb_mark", u"_btn_caption", u"_btn_customtext"},
    {u"_btn_back", u"btn_contents", u"_chb_mark_c", u"_rdb_mark_c", u"_btn_caption_c", u"_btn_customtext_c"},
    {u"_btn_back_p", u"btn_contents_p", u"_chb_mark_p", u"_rdb_mark_p", u"_btn_caption_p", u"_btn_customtext_p"},
    {u"_btn_back_p", u"btn_contents_p", u"_chb_mark_cp", u"_rdb_mark_cp", u"_btn_caption_cp",
     u"_btn_customtext_cp"},
    {u"_btn_back_d", u"btn_contents_d", u"_chb_mark_d", u"_rdb_mark_d", u"_btn_caption_d", u"_btn_customtext_d"},
    {u"_btn_back_d", u"btn_contents_dc", u"_chb_mark_dc", u"_rdb_mark_dc", u"_btn_caption_dc",
     u"_btn_customtext_dc"},
};

constexpr u8 kMeasureAboveKeepAspect = align::kKeepAspect | align::kBottom; // 44
constexpr u8 kMeasureAbove = align::kTop | align::kCentre;                  // 6
constexpr u8 kMeasureBesideKeepAspect = align::kKeepAspect | align::kRight; // 35
constexpr u8 kMeasureBeside = align::kMiddle | align::kLeft;                // 9
// Without keep-aspect the mark is drawn against the bottom or right edge of its region, which is
// the edge facing the text. The keep-aspect flags above serve for both measuring and drawing.
constexpr u8 kDrawAbove = align::kBottom | align::kCentre;                  // 14
constexpr u8 kDrawBeside = align::kMiddle | align::kRight;                  // 11
constexpr u8 kTextAbove = align::kOverflow | align::kTop | align::kCentre;  // 22
constexpr u8 kTextBeside = align::kMiddle | align::kLeft;                   // 9
constexpr u8 kHighlightShaped = 121; // left, middle, unclipped, already shaped

i32 Clamp(i64 v)
{
    return ClampToI32(v);
}
} // namespace

// Returns the index in caption where highlight begins, or -1 if either is empty or there is no
// match. Both are compared in their 8-bit Latin form, and a match may begin only at the start or
// just after a blank. With reversed set, the key is read from its last character to its first.
i32 FindCaptionHighlight(const CStr& caption, const CStr& highlight, bool reversed)
{
    if (highlight.GetLength() == 0 || caption.GetLength() == 0)
        return -1;
    const CStrA text = TransliterateByCodePage(caption, kCodePageLatin, true);
    CStrA key = TransliterateByCodePage(highlight, kCodePageLatin, true);
    const u32 n = text.GetLength();
    const u32 k = key.GetLength();
    if (k == 0 || k > n)
        return -1;
    auto keyAt = [&](u32 i) { return reversed ? key.GetAt(k - 1 - i) : key.GetAt(i); };
    // The length n stands for "not found". A real match cannot have that value, because k is at
    // least 1 and pos + k stays within n.
    u32 found = n;
    for (u32 pos = 0; pos + k <= n; ++pos)
    {
        if (pos > 0 && text.GetAt(pos - 1) != ' ')
            continue;
        u32 i = 0;
        while (i < k && text.GetAt(pos + i) == keyAt(i))
            ++i;
        if (i == k)
        {
            found = pos;
            break;
        }
    }
    if (found == n)
        return -1;
    if (n == caption.GetLength())
        return static_cast<i32>(found);
    // The 8-bit form has a different length (letters written as two): the
    // match is found again by counting the blanks before it.
    u32 blanks = 0;
    for (u32 i = 0; i < found; ++i)
        blanks += text.GetAt(i) == ' ' ? 1 : 0;
    // Steps past as many blanks in the caption as precede the match. If a 4-character caption
    // becomes 5 characters with the match at 3 after one blank, and that blank is at 1 in the
    // caption, the result is 2. This relies on blanks being carried over one for one.
    u32 index = 0;
    while (blanks > 0 && index < caption.GetLength())
    {
        if (caption[index] == u' ')
            --blanks;
        ++index;
    }
    return static_cast<i32>(index);
}

// Picks a colour that stands out from the given one and keeps its alpha. A dominant blue or red
// gives white, white gives yellow, and everything else, black included, gives red. For 0xFF2040C0,
// blue 192 exceeds 32 + 64, so the result is 0xFFFFFFFF.
u32 HighlightColour(u32 colour)
{
    const u32 alpha = colour & 0xFF000000u;
    const u32 red = (colour >> 16) & 0xFF;
    const u32 green = (colour >> 8) & 0xFF;
    const u32 blue = colour & 0xFF;
    if (blue > red + green || red > blue + green)
        return alpha | 0xFFFFFF;
    if ((colour & 0xFFFFFF) == 0xFFFFFF)
        return alpha | 0xFFFF00;
    return alpha | 0xFF0000;
}

CCustomButton::CCustomButton()
{
    SetFrame(&m_custom, /*state=*/0, /*index=*/0);
}

// The provider change is run here, while m_custom still exists and virtual calls still reach this
// class; from a base destructor they no longer would.
CCustomButton::~CCustomButton()
{
    m_provider = nullptr;
    OnResourceProviderChanged();
    CPanel::ClearSkin();
}

void CCustomButton::ClearAppearance()
{
    m_custom.Clear();
}

void CCustomButton::UpdateAppearance()
{
    // Init comes first because its counts set the bounds for the state and slot indices used
    // below.
    m_custom.Init(kStateCount, /*images=*/5, /*textStyles=*/2, /*frames=*/1);
    for (i32 state = 0; state < kStateCount; ++state)
    {
        const CustomSlots& slots = kSlots[state];
        m_custom.SetImage(state, kImageBack, FindImage(slots.back));
        m_custom.SetImage(state, kImageContents, FindImage(slots.contents));
        m_custom.SetImage(state, kImageCheckMark, FindImage(slots.checkMark));
        m_custom.SetImage(state, kImageRadioMark, FindImage(slots.radioMark));
        m_custom.SetTextStyle(state, 0, FindTextStyle(slots.caption));
        m_custom.SetTextStyle(state, 1, FindTextStyle(slots.second));
    }
}

void CCustomButton::ApplySkinAttribute(u8 id, const CStr& value)
{
    if (id == sdf::kAttrText16)
    {
        m_secondText = value;
        return;
    }
    // Kept from before the base call, which may change m_kind, so that only a real change of kind
    // sets the frame again.
    const i32 kind = m_kind;
    CButton::ApplySkinAttribute(id, value);
    // Back to a push button: the frame is this control's own appearance.
    if (id == sdf::kAttrKind && kind != m_kind && m_kind == kPush)
        SetFrame(&m_custom, /*state=*/0, /*index=*/0);
}

void CCustomButton::SetTexts(const CStr& caption, const char16_t* highlight)
{
    m_caption = caption;
    // A null highlight becomes an empty string, which makes Paint skip the highlight.
    m_highlight = highlight ? CStr(highlight) : CStr();
    Invalidate(/*onlyIfShown=*/true);
}

void CCustomButton::SetSecondText(const CStr& text)
{
    m_secondText = text;
    Invalidate(/*onlyIfShown=*/true);
}

void CCustomButton::Paint()
{
    const i32 s = GetVisualState();
    const CRect client = GetClientRect();
    CRect covered;
    if (m_kind == kPush)
    {
        if (CImageEntry* back = m_custom.GetImage(s, kImageBack))
            DrawImage(covered, back, client, client, 0);
    }

    // The caption gets the upper two thirds and the second text the rest. The division comes
    // first, so a height of 100 gives 2 * 33 = 66 and 34.
    const i64 m = client.top + 2 * ((static_cast<i64>(client.bottom) - client.top) / 3);
    CRect regionA{client.left, client.top, client.right, Clamp(m)};
    CRect regionB{client.left, Clamp(m), client.right, client.bottom};
    CRect regionM = client;

    const i32 markSlot = m_kind == kRadio ? kImageRadioMark : m_kind == kCheckBox ? kImageCheckMark : kImageContents;
    CImageEntry* mark = m_custom.GetImage(s, markSlot);
    const bool beside = m_beside != 0;
    const bool keepAspect = (m_layout & kLayoutKeepAspect) != 0;
    const i64 width = static_cast<i64>(client.right) - client.left;
    const i64 height = static_cast<i64>(client.bottom) - client.top;

    i64 markSize = 0;
    const bool hasMark = mark && !mark->IsEmpty();
    if (hasMark)
    {
        const u8 flags = beside ? (keepAspect ? kMeasureBesideKeepAspect : kMeasureBeside)
                                : (keepAspect ? kMeasureAboveKeepAspect : kMeasureAbove);
        CSize fitted;
        GetPieceSize(fitted, mark, CSize{Clamp(width), Clamp(height)}, flags);
        // Only the size along the layout axis matters for placing the texts: width when the mark
        // is beside them, height when it is above.
        markSize = beside ? fitted.width : fitted.height;
    }

    ResourceProvider* provider = GetResourceProvider();
    // Translation happens at each paint and the members keep the untranslated text. m_highlight is
    // not translated, so it has to match the translated caption.
    CStr caption = provider ? provider->TranslateText(m_caption) : m_caption;
    const CStr second = provider ? provider->TranslateText(m_secondText) : m_secondText;

    CTextStyle* style0 = m_custom.GetTextStyle(s, 0);
    CTextStyle* style1 = m_custom.GetTextStyle(s, 1);
    CFontHandle* font0 = style0 ? style0->font : nullptr;
    CFontHandle* font1 = style1 ? style1->font : nullptr;
    i64 g0 = 0, g1 = 0, s0 = 0, s1 = 0;
    // Unless both fonts are present, all gaps and text sizes stay 0 and placement depends on the
    // mark alone.
    if (font0 && font1)
    {
        if (hasMark)
        {
            // The gap is the width of m_spacer in both layouts, even when it separates mark and
            // text vertically.
            g0 = font0->GetTextWidth(m_spacer, kScaleNatural);
            g1 = font1->GetTextWidth(m_spacer, kScaleNatural);
        }
        s0 = beside ? font0->GetTextWidth(caption, kScaleNatural) : font0->GetHeight();
        s1 = beside ? font1->GetTextWidth(second, kScaleNatural) : font1->GetHeight();
    }

    // Placement along the layout axis, measured from 0.
    i32& nearA = beside ? regionA.left : regionA.top;
    // The references let one set of formulas move left and right edges in the beside layout, top
    // and bottom edges otherwise.
    i32& nearB = beside ? regionB.left : regionB.top;
    i32& farM = beside ? regionM.right : regionM.bottom;
    const i64 extent = beside ? width : height;
    const i64 farEdge = beside ? client.right : client.bottom;
    if (m_layout & kLayoutCentre)
    {
        // Mark, gap and caption are centred as one block. With extent and far edge 200, mark 30,
        // gap 4 and caption 80, oA is 43 and the caption starts at 200 - 43 - 80 = 77, which is 43
        // + 30 + 4.
        const i64 oA = (extent - (g0 + s0 + markSize)) / 2;
        nearA = Clamp(farEdge - oA - s0);
        farM = Clamp(markSize + oA);
        const i64 oB = (extent - (g1 + s1 + markSize)) / 2;
        nearB = Clamp(farEdge - oB - s1);
        farM = Clamp(markSize + oB);
    }
    else
    {
        nearA = Clamp(g0 + markSize);
        nearB = Clamp(g1 + markSize);
        farM = Clamp(markSize);
    }
    if (beside)
    {
        // The margin is taken off the text regions after placement, so it does not shift where the
        // texts start.
        regionA.right = Clamp(static_cast<i64>(regionA.right) - kTextMargin);
        regionB.right = Clamp(static_cast<i64>(regionB.right) - kTextMargin);
    }
    else
    {
        regionA.bottom = Clamp(static_cast<i64>(regionA.bottom) - kTextMargin);
        regionB.bottom = Clamp(static_cast<i64>(regionB.bottom) - kTextMargin);
    }

    if (hasMark)
    {
        const u8 flags = keepAspect ? (beside ? kMeasureBesideKeepAspect : kMeasureAboveKeepAspect)
                                    : (beside ? kDrawBeside : kDrawAbove);
        DrawImage(covered, mark, regionM, client, flags);
    }

    u8 textFlags = beside ? kTextBeside : kTextAbove;
    if (m_layout & kLayoutMultiLine)
        textFlags |= align::kMultiLine;
    if (style0)
        DrawText(caption, style0, regionA, client, textFlags);

    if (style0 && font0 && m_highlight.GetLength() > 0)
    {
        CStr highlight = m_highlight;
        bool shapedCaption = false;
        bool shapedHighlight = false;
        if (g_bRightToLeft)
        {
            const CStr shaped = ShapeArabic(caption);
            // Shaping that leaves the string unchanged counts as not shaped, so plain Latin text
            // keeps the left-to-right path even in right-to-left mode.
            shapedCaption = !(shaped == caption);
            caption = shaped;
            const CStr shapedKey = ShapeArabic(highlight);
            shapedHighlight = !(shapedKey == highlight);
            highlight = shapedKey;
        }
        const i32 position = FindCaptionHighlight(caption, highlight, shapedHighlight);
        if (position >= 0)
        {
            const u32 length = highlight.GetLength();
            u32 before = static_cast<u32>(position);
            if (shapedCaption)
            {
                // For a shaped caption the offset is counted from the other end: length 20,
                // highlight 5 and position 3 leave 12 characters before it. The result is held at
                // 0 when position and length together exceed the caption.
                const i64 mirrored = static_cast<i64>(caption.GetLength()) - length - position;
                before = static_cast<u32>(std::max<i64>(mirrored, 0));
            }
            const i64 offset = font0->GetTextWidth(caption.Left(before), style0->scale);
            const u32 colour = style0->colour;
            // The style belongs to m_custom and is used again by later paints, so its colour is
            // changed for this one draw and must be put back afterwards.
            style0->colour = HighlightColour(colour);
            style0->oneShot = 1;
            const CRect where{Clamp(regionA.left + offset), regionA.top, regionA.right, regionA.bottom};
            DrawText(caption.Mid(static_cast<u32>(position), length), style0, where, client,
                     shapedCaption ? kHighlightShaped : kTextBeside);
            style0->colour = colour;
        }
    }

    if (style1)
        DrawText(second, style1, regionB, client, textFlags);

    if (m_kind == kPush)
    {
        // A visible, enabled button holding the focus takes the frame of its state with kPressed
        // added. Check boxes and radio buttons get neither this frame nor the back image.
        i32 frameState = s;
        if (HoldsFocus() && IsVisibleAndEnabled())
            frameState |= kPressed;
        DrawFrame(m_custom.GetFrame(frameState));
    }
}
