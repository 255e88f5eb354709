// CConfirmDialog ("confirmDlg", skin "confirm"): the one modal question box.
// Yes/no questions, short notices, the quit-or-minimise choice, the small
// icon menus after a destination or point choice and the waypoint-or-
// destination question are all shown by it.
//
// The skin holds four panels ("panel_0" .. "panel_3"), of which one is shown
// at a time; the caller picks the panel and a type, and the type decides what
// the panel shows:
//
//   type 0  notice with OK                      (callers use panel 0)
//   type 1  question with YES and NO            (panel 0)
//   type 2  quit / minimise                     (panel 2)
//   type 3  show on map / navigate to / change point
//   type 4  show on map / navigate to / save as
//   type 5  save as home / office / point
//   type 6  notice that can be switched off for good (panel 3)
//   type 7  add as waypoint / as destination, with the re-plan check box
//
// Answers (GetResult, read after the box has closed): 1 OK or YES; 0 NO, a
// back button, "p3_okBtn", a tap on panel 1 while the count-down runs, or a
// close from elsewhere; 10, 11, 12 the menu buttons 0, 1, 2; -1 when the
// count-down ran out.
//
// RunConfirmBox is the modal routine around it: it configures the box, shows
// it and runs main-loop frames until it has closed. Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"

#include <functional>

class CBoolCVar;

class CConfirmDialog : public CDialog
{
public:
    static constexpr i32 kPanelCount = 4;
    static constexpr i32 kMenuButtonCount = 3;
    // Answers.
    static constexpr i32 kResultYes = 1;
    static constexpr i32 kResultNo = 0;
    static constexpr i32 kResultMenu0 = 10;
    static constexpr i32 kResultTimeout = -1;

    CConfirmDialog();
    ~CConfirmDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Runs the count-down while armed and shown.
    void OnTick(u32 elapsedMs) override;
    // Sets the panels up for the type.
    void OnShow() override;
    // Stores the re-plan check box (type 7).
    void OnClose() override;

    // Type 0..7 and seconds of auto-close (below 1: none). The buttons change
    // only when the type differs from the last one given.
    void SetType(i32 type, i32 seconds);
    // Shows panel 0..3 and hides the others; another index changes nothing.
    void SelectPanel(i32 index);
    // The text of the current panel, translated; "##NOSET##" keeps it.
    void SetMessage(CStr text);
    // The image the menu panel's picture shows at the next showing (the
    // place's icon of a destination menu), shown even where the menu has
    // none; empty: the skin's own. The close forgets it.
    void SetMenuPicture(const CStr& image) { m_menuPicture = image; }

    i32 GetResult() const { return m_result; }
    // From the show to the close.
    bool IsOpen() const { return m_shown; }
    i32 GetType() const { return m_type; }
    i32 GetPanel() const { return m_panel; }
    bool IsArmed() const { return m_armed; }
    i32 GetMillisecondsLeft() const { return m_msLeft; }

private:
    void SetUpMenuPanel();
    // Stores an answer and asks for the close, once per showing.
    void Answer(i32 result, bool saveSettings);

    void OnYes();
    void OnNo();
    void OnMenuButton(CControl* sender);
    void OnPanelTap();

    i32 m_panel = 0;
    bool m_shown = false;
    i32 m_result = kResultNo;
    i32 m_type = -1;
    i32 m_msLeft = 0;
    bool m_armed = false;
    bool m_answered = false;

    CButton m_ok;
    CButton m_yes;
    CButton m_no;
    CButton m_menu[kMenuButtonCount];
    CButton m_back[kPanelCount];
    CButton m_p3Ok;
    CButton m_p3DontShow;
    CLabel m_autoClose;
    CLabel m_text[kPanelCount];
    CLabel m_p2Title;
    CLabel m_p3Title;
    CPicture m_panels[kPanelCount];
    CPicture m_p2Picture;
    CStr m_menuPicture;
    // The skin's picture, and the one the last menu showed.
    CStr m_skinPicture;
    CStr m_shownMenuPicture;
    CButton m_p2Reroute;
};

// "confirmdlg.appType" (default true): the type 6 notice is still wanted.
CBoolCVar& ConfirmNoticeWantedVar();
// "confirmdlg.wpReroute" (default true): the re-plan check box of type 7.
CBoolCVar& ConfirmRerouteVar();

// The modal confirmation box: -1 at once when the box is already open;
// otherwise SetType, SelectPanel, the message, then the box is shown and
// pumpFrame runs one main-loop frame at a time while it is open, the message
// being set again after each frame (so a caller may change it while the box
// is up). Returns the answer; -1 when the box cannot be shown or the frames
// end (pumpFrame false) before it closes.
i32 RunConfirmBox(CConfirmDialog& dialog, i32 type, const CStr& message, i32 seconds, i32 panel,
                  const std::function<bool()>& pumpFrame);
