// CSkinDialog (skin "skin"): the skins of the program and the automatic
// day/night switch.
//
// Skins: pairs of files in the folder of the link "skins": "<name>.inf", a
// pack holding only "id.tag" (the display name, UTF-8, optional EF BB BF),
// and "<name>.fpak", the skin pack itself. ScanSkins lists them (sorted by
// the description packs' names) into "appDlg.skinFiles"/"appDlg.skinIds"
// and keeps the chosen day and night skins with their pack files; LoadSkin
// mounts one pack at "/skin", where the resource locator looks before the
// common pack, and runs "OnSkinChanged" at once (the application reloads
// every screen). No skin at all is fatal.
//
// Night: the local time lies in the circular interval of minutes from
// "skinDlg.nightFrom" to "skinDlg.nightTo", both ends included.
//
// The dialog: five day and five night choice buttons with their marks,
// previews (a skin mounted for a look), the automatic switch and the night
// period in steps of 10 minutes, three pages. Settings pattern: showing it
// takes a process-wide edit snapshot (a second is refused while one is
// pending); controls write their variables at once; OK mounts the active
// skin, saves when something changed and posts "DayNight"; Back writes the
// snapshot back and mounts the active skin again; a close by any other way
// ends the edit keeping the values.
//
// There is one instance, recorded in a process-wide pointer. Main thread only.
//
// Here: CSkinDialog (skin_dialog.*, skin "skin", one instance):
// "appDlg.daySkinType"/".nightSkinType", ".skinFiles"/".skinIds",
// "skinDlg.nightFrom"/".nightTo", "skingDlg.autoDayNight"; ScanSkins ("*.inf"
// of the link "skins" sorted, each mounted at "/?skntmp" for its "id.tag"; the
// choices follow their packs; settings.ini "skin_day"/"skin_night"; none at
// all is fatal), LoadSkin (the pack tried first, then mounted at "/skin";
// "OnSkinChanged" run at once; the keyboard's skin reloaded), IsNightTime (the
// circular interval [from, to] of minutes), three pages, previews, the night
// period in 10-minute steps, the process-wide edit snapshot (OK saves and
// posts "DayNight -night"/"-day", Back restores and remounts, any other close
// ends the edit).
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/panel.h"
#include "gui/picture.h"

#include <vector>

class ResourceLocator;
namespace fsys
{
class CFileSystem;
}

extern CIntCVar g_daySkinType;           // "appDlg.daySkinType", -1
extern CIntCVar g_nightSkinType;         // "appDlg.nightSkinType", -1
extern CStringListCVar g_skinFiles;      // "appDlg.skinFiles"
extern CStringListCVar g_skinIds;        // "appDlg.skinIds"
extern CStringCVar g_skinNightFrom;      // "skinDlg.nightFrom", "20:00"
extern CStringCVar g_skinNightTo;        // "skinDlg.nightTo", "08:00"
extern CBoolCVar g_skinAutoDayNight;     // "skingDlg.autoDayNight", true

struct ClockTime
{
    i32 hour = 0;
    i32 minute = 0;
};

// "HH:MM": the hour from the first two characters, the minute from the fourth
// on, each as a decimal number (text that is no number gives 0).
ClockTime ParseClockTime(const CStr& text);
// "%02d:%02d" after carrying whole hours of the minute (rounding down) and
// taking the hour modulo 24.
CStr FormatClockTime(i32 hour, i32 minute);
// "blue" 0, "black" 1, "orange" 2, "green" 3, "white" 4 in any case; -1 else.
i32 SkinNameToIndex(const CStr& text);

class CSkinDialog : public CDialog
{
public:
    static constexpr i32 kChoiceButtons = 5;
    static constexpr u8 kPageCount = 3;
    static constexpr i32 kMenuCountSlots = 10;
    static constexpr i32 kDefaultDaySkin = 2;
    static constexpr i32 kDefaultNightSkin = 1;
    static constexpr i32 kStepMinutes = 10;

    CSkinDialog();
    ~CSkinDialog() override;

    // The one instance; null while none exists.
    static CSkinDialog* Instance();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    void OnClose() override;

    // The tree the skins are mounted in and the locator whose "screen" is
    // forgotten on a load; null: the process-wide ones.
    void SetFileSystem(fsys::CFileSystem* fs) { m_fs = fs; }
    void SetLocator(ResourceLocator* locator) { m_locator = locator; }

    void ScanSkins();
    void LoadSkin(i32 index, bool force);
    void SetCurrentSkin(bool force);
    bool IsNightTime() const;
    // The night test at a given local time.
    static bool IsNightAt(i32 hour, i32 minute);

    void ShowDaySkinMark(i32 type);
    void ShowNightSkinMark(i32 type);
    void ShowPage();
    void ShowNightTimes();

    void OnOk();
    void OnBack();
    void OnLeft();
    void OnRight();
    void OnSkinButton(CControl* sender);
    void OnPreview(CControl* sender);
    void OnTimeStep(CControl* sender);
    void OnAutoDayNightClicked();
    void OnAutoDayNightChanged(CVar& var);

    bool BeginEdit();
    void EndEdit();
    void RevertEdit();
    static bool IsEditPending();

    // --- state, for the application and tests ---
    i32 GetLoadedSkin() const { return m_loadedSkin; }
    i32 GetNightMode() const { return m_nightMode; }
    void SetNightMode(i32 mode) { m_nightMode = mode; }
    i32 GetPreviewedSkin() const { return m_previewedSkin; }
    bool IsAutoSwitchSuppressed() const { return m_suppressAutoSwitch; }
    void SuppressAutoSwitch() { m_suppressAutoSwitch = true; }
    void AllowAutoSwitch() { m_suppressAutoSwitch = false; }
    u8 GetPage() const { return m_page; }
    // The main-menu button count of a screen class; 0 before the first load.
    i32 GetMenuButtonCount(i32 screenClass) const;

private:
    fsys::CFileSystem& FileSystem() const;
    ResourceLocator& Locator() const;
    static void ShowMark(CPicture (&marks)[kChoiceButtons], i32 type);
    i32 ActiveType() const;
    bool ForceActiveLoad(i32 active) const;

    fsys::CFileSystem* m_fs = nullptr;
    ResourceLocator* m_locator = nullptr;

    u8 m_page = 1;
    u8 m_pageCount = kPageCount;
    i32 m_loadedSkin = -1;
    i32 m_nightMode = 0;
    i32 m_previewedSkin = -1;
    bool m_suppressAutoSwitch = false;
    i32 m_menuButtonCounts[kMenuCountSlots] = {};

    CButton m_okButton;
    CButton m_backButton;
    CButton m_previewDayButton;
    CButton m_previewNightButton;
    CButton m_dayButtons[kChoiceButtons];
    CPicture m_dayMarks[kChoiceButtons];
    CButton m_nightButtons[kChoiceButtons];
    CPicture m_nightMarks[kChoiceButtons];
    // Bound; nothing is put into them.
    CComboBox m_daySkinNameCombo;
    CComboBox m_nightSkinNameCombo;
    CButton m_nightTitle;
    CEdit m_from;
    CEdit m_to;
    CButton m_fromUp;
    CButton m_fromDown;
    CButton m_toUp;
    CButton m_toDown;
    CButton m_leftButton;
    CButton m_rightButton;
    CPanel m_pages[kPageCount];
    CLabel m_pager;
};
