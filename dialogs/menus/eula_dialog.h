// CEulaDialog (skin "licence"): the licence-agreement text screen. The
// translated licence text fills "line1" word-wrapped, one line per row,
// between the skin's "line0" (title) and "line2" (the question). Two uses:
//
//  - agreement (show only clear): "btnAgree" and "btnDecline" answer. Agree
//    sets "license.accepted" (LicenseAcceptedVar, notifying its listeners
//    only when it changes) or, with the alternate text, the dialog's own
//    agreed flag; then the dialog posts "CloseDialog". Decline posts
//    "CloseDialog" and runs "Quit" at once (the quit question).
//  - show only (set with the alternate text by the about box): the text with
//    "okButton" and "icon"; agree, decline and "line2" are hidden, and OK
//    posts "CloseDialog".
//
// The first-run flag shows OK and the icon next to agree and decline (the
// language choice's step). The flags stay as last set. Main thread only.
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/picture.h"

class CEulaDialog : public CDialog
{
public:
    // The text ids of the two licence texts.
    static constexpr const char16_t* kTextId = u"dlg_license_1";
    static constexpr const char16_t* kAlternateTextId = u"dlg_license_2";

    CEulaDialog();
    ~CEulaDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Takes the text, hides the answers in show-only alternate mode, and
    // repaints the whole screen.
    void OnSkinLoaded() override;
    // OnSkinLoaded again, the text into "line1", then OK and the icon.
    void OnShow() override;

    // What the three buttons run; anything else does nothing.
    void OnButton(CControl* button);

    void SetShowOnly(bool on) { m_showOnly = on; }
    void SetFirstRun(bool on) { m_firstRun = on; }
    void SetAlternateText(bool on) { m_alternateText = on; }
    void SetAgreed(bool agreed) { m_agreed = agreed; }
    bool IsShowOnly() const { return m_showOnly; }
    bool IsFirstRun() const { return m_firstRun; }
    bool IsAlternateText() const { return m_alternateText; }
    // Agree in alternate-text mode sets it; start-up gives its first value.
    bool IsAgreed() const { return m_agreed; }
    // The translated text of the last skin load or show.
    const CStr& GetText() const { return m_text; }

private:
    bool m_showOnly = false;
    bool m_firstRun = false;
    CStr m_text;
    CListBox m_lines;
    CLabel m_line0;
    CLabel m_line2;
    CButton m_agree;
    CButton m_decline;
    CButton m_ok;
    CPicture m_icon;
    bool m_agreed = false;
    bool m_alternateText = false;
};

// "license.accepted" (default false): the user agreed to the licence text.
CBoolCVar& LicenseAcceptedVar();
