// CCustomButton (skin type "custombutton"): a push, radio or check button with
// an image and two texts, a caption and a second line below (or beside) it.
// Part of the caption can be highlighted: the first occurrence of the
// highlight that starts the caption or follows a blank, compared in the
// transliterated Latin form, so that "munchen" finds "München".
//
// Input and states are those of CButton. Skin slots per state (0..5) are the
// button's, plus "_btn_customtext" (…_c, …_p, …_cp, …_d, …_dc) for the
// second text's style.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"

class CCustomButton : public CButton
{
public:
    CCustomButton();
    ~CCustomButton() override;

    void ClearAppearance() override;
    void UpdateAppearance() override;
    void Paint() override;
    CAppearance* GetAppearance() override { return &m_custom; }
    // 16 second text; the rest as CButton.
    void ApplySkinAttribute(u8 id, const CStr& value) override;

    // Sets the caption and the part of it to highlight (null: none), then
    // repaints.
    void SetTexts(const CStr& caption, const char16_t* highlight);
    const CStr& GetHighlight() const { return m_highlight; }
    void SetSecondText(const CStr& text);
    const CStr& GetSecondText() const { return m_secondText; }

private:
    CAppearance m_custom; // 6 states, 5 images, 2 text styles, 1 frame
    CStr m_highlight;
    CStr m_secondText;
};

// Where the highlight is shown in the caption: the character index of its
// first occurrence at the caption's start or after a blank, compared in the
// code page 1250 transliteration of both (upper-cased); -1 when there is none
// or the highlight is empty. reversed: the highlight's bytes are compared
// back to front (a shaped right-to-left highlight).
i32 FindCaptionHighlight(const CStr& caption, const CStr& highlight, bool reversed);

// The colour the highlight is drawn in, from the style's colour (the alpha
// byte kept): white on bluish or reddish colours, yellow on white, red
// otherwise.
u32 HighlightColour(u32 colour);
