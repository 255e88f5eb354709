/*
 * Sets the program's language from a row of buttons and the spelling of map names from three radio
 * buttons on a panel. The index in kButtons is also the index in m_languageButtons, so the name
 * lookup and the click handler both walk that table. A language is set at the click, while a
 * spelling stays in the radio buttons until OnBack stores it. The value noted by OnShow then
 * decides which command follows.
 */
#include "dialogs/settings/lang_sel_dialog.h"

#include "gui/app_hooks.h"
#include "gui/localize.h"
#include "gui/named_controls.h"
#include "mapdata/map_label.h"
#include "shell/dialog_helpers.h"

// The element names jump from "button9" to "button12", so the table index is not the number in the
// name: index 10 is "button12" with language 8.
const CLangSelDialog::LanguageButton CLangSelDialog::kButtons[kLanguageButtons] = {
    {u"button0", 5},  {u"button1", 21},  {u"button2", 9},   {u"button3", 7},   {u"button4", 25},
    {u"button5", 14}, {u"button6", 37},  {u"button7", 39},  {u"button8", 38},  {u"button9", 2},
    {u"button12", 8}, {u"button13", 31}, {u"button14", 30}, {u"button15", 13}, {u"button16", 1},
};

namespace
{
constexpr i32 kNative = 1;
constexpr i32 kLatin = 2;
constexpr i32 kMixed = 3;
} // namespace

CLangSelDialog::CLangSelDialog()
{
    m_spellingGroup.AddButton(&m_native);
    m_spellingGroup.AddButton(&m_latin);
    m_spellingGroup.AddButton(&m_mixed);
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CLangSelDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_dbLangButton.m_onClicked, MakeDelegate(this, &CLangSelDialog::OnShowSpellings)));
    // The buttons share one handler, so they use the signal that passes the clicked control.
    for (CButton& button : m_languageButtons)
        KeepConnection(
            CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, &CLangSelDialog::OnLanguageButton)));
}

CLangSelDialog::~CLangSelDialog() = default;

CControl* CLangSelDialog::GetControlByName(const CStr& name)
{
    for (i32 i = 0; i < kLanguageButtons; i++)
    {
        if (name == kButtons[i].name)
            return &m_languageButtons[i];
    }
    return FindNamedControl(name, {
                                      {u"backButton", &m_backButton},
                                      {u"title", &m_title},
                                      {u"btnDbLang", &m_dbLangButton},
                                      {u"dbLangPanel", &m_dbLangPanel},
                                      {u"chbNative", &m_native},
                                      {u"chbLatin", &m_latin},
                                      {u"chbMixed", &m_mixed},
                                      {u"dbLangLabel", &m_dbLangLabel},
                                  });
}

void CLangSelDialog::OnSkinLoaded()
{
    const i32 spelling = g_mapLabelSpelling.Get();
    // A stored value other than 2 or 3 checks the native button, and the next Back that closes the
    // dialog then stores 1 for it unless another button was chosen.
    CButton& checked = spelling == kLatin ? m_latin : spelling == kMixed ? m_mixed : m_native;
    checked.SetChecked(true);
}

void CLangSelDialog::OnShow()
{
    CStr title(u"menu_language_title");
    TranslateText(title);
    if (m_title.GetText() != title)
        m_title.SetText(title);
    m_dbLangPanel.SetVisible(false);
    m_spellingAtShow = g_mapLabelSpelling.Get();
}

void CLangSelDialog::OnLanguageButton(CControl* button)
{
    // The sender is matched by address. One that is not in the table sets no language, but the
    // commands below still go out.
    for (i32 i = 0; i < kLanguageButtons; i++)
    {
        if (button == &m_languageButtons[i])
            SetLanguage(kButtons[i].language);
    }
    if (m_firstRun)
    {
        QueueCommand(CStr(u"PostLangSel lang"));
        return;
    }
    PostCloseDialog();
    QueueCommand(CStr(u"PostLangSel"));
}

void CLangSelDialog::OnShowSpellings()
{
    m_dbLangPanel.SetVisible(true);
}

void CLangSelDialog::OnBack()
{
    if (m_dbLangPanel.IsVisible() && m_dbLangPanel.IsShown())
    {
        // Hiding the panel stores nothing: the checked spelling waits in the radio buttons for the
        // next Back.
        m_dbLangPanel.SetVisible(false);
        return;
    }
    PostCloseDialog();
    const i32 spelling = m_native.IsChecked()  ? kNative
                         : m_latin.IsChecked() ? kLatin
                         : m_mixed.IsChecked() ? kMixed
                                               : 0;
    // 0 means that no radio button is checked, and the variable keeps its value.
    if (spelling != 0)
        g_mapLabelSpelling.Set(spelling);
    if (m_firstRun)
    {
        RunCommand(CStr(u"Quit"));
        return;
    }
    // The comparison comes after the Set above: with 1 at the show and the Latin button checked, 2
    // differs from 1 and "-mapLang" is added.
    QueueCommand(CStr(g_mapLabelSpelling.Get() != m_spellingAtShow ? u"PostLangSel -mapLang" : u"PostLangSel"));
}
