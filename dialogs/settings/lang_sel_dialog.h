// CLangSelDialog (skin "lang_sel"): the program's language, one button per
// language, and the spelling of map names ("langSel::dbLang", mapdata/
// map_label.h) on a panel of its own: native, Latin or both.
//
// A language button sets the language at once and posts "CloseDialog" and
// "PostLangSel" (in the first-run flow only "PostLangSel lang": the flow
// goes on from there). Back closes the spelling panel first when it is
// open; otherwise it closes the dialog, stores the checked spelling and
// posts "PostLangSel -mapLang" when the spelling changed since the show (the
// map's names are drawn again), else "PostLangSel"; in the first-run flow
// it runs "Quit" at once instead (the quit question).
// Main thread only.
//
// Here: CLangSelDialog (lang_sel_dialog.*, "lang_sel"): fifteen language
// buttons, the spelling panel ("langSel::dbLang" of mapdata/map_label.h);
// "PostLangSel", "PostLangSel lang", "PostLangSel -mapLang", "Quit" in the
// first-run flow.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/panel.h"

class CLangSelDialog : public CDialog
{
public:
    // The language buttons: element name and language number.
    struct LanguageButton
    {
        const char16_t* name;
        i32 language;
    };
    static constexpr i32 kLanguageButtons = 15;
    static const LanguageButton kButtons[kLanguageButtons];

    CLangSelDialog();
    ~CLangSelDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    void OnLanguageButton(CControl* button);
    void OnShowSpellings();
    void OnBack();

    // "SelectLanguage first" sets it; any other argument clears it.
    void SetFirstRun(bool firstRun) { m_firstRun = firstRun; }
    bool IsFirstRun() const { return m_firstRun; }
    i32 GetSpellingAtShow() const { return m_spellingAtShow; }

private:
    i32 m_spellingAtShow = 1;
    bool m_firstRun = false;
    CRadioGroup m_spellingGroup;

    CButton m_backButton;
    CLabel m_title;
    CButton m_languageButtons[kLanguageButtons];
    CButton m_dbLangButton;
    CPanel m_dbLangPanel;
    CButton m_native;
    CButton m_latin;
    CButton m_mixed;
    CLabel m_dbLangLabel;
};
