/*
 * Lets the user choose how the screen is turned; until OK the choice lives in the checked state of
 * the buttons alone. OnShow copies the stored value into m_snapshot and checks the matching
 * buttons, the Select methods move the checks, and OnOk reads them back into a value from 0 to 3.
 * ApplyRotation turns that value into degrees and asks the shell for the turn. Value 0 goes back
 * to the turn the constructor recorded, so the dialog must be constructed before the stored value
 * is first applied.
 */
#include "dialogs/settings/rotation_dialog.h"

#include "gui/app_hooks.h"
#include "gui/named_controls.h"
#include "platform/display.h"
#include "shell/dialog_helpers.h"
#include "shell/shell_services.h"

CIntCVar g_rotation(u"rotationsettings.rotation", 0);

CRotationDialog::CRotationDialog()
{
    m_systemChoice.SetKindName(u"radio");
    m_appChoice.SetKindName(u"radio");
    auto click = [this](CButton& button, void (CRotationDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CRotationDialog::OnOk);
    click(m_backButton, &CRotationDialog::OnBack);
    click(m_systemChoice, &CRotationDialog::SelectSystemOrientation);
    click(m_appChoice, &CRotationDialog::SelectAppOrientation);
    click(m_portrait, &CRotationDialog::SelectPortrait);
    click(m_landscape, &CRotationDialog::SelectLandscape);
    click(m_reversed, &CRotationDialog::SelectReversed);
    QuerySystemOrientation();
}

CControl* CRotationDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"okButton", &m_okButton},
                                      {u"backButton", &m_backButton},
                                      {u"osSettingsCheckBox", &m_systemChoice},
                                      {u"appSettingsCheckBox", &m_appChoice},
                                      {u"radioPortrait", &m_portrait},
                                      {u"radioLandscape", &m_landscape},
                                      {u"radioReversed", &m_reversed},
                                      {u"ico1", &m_icons[0]},
                                      {u"ico2", &m_icons[1]},
                                      {u"ico3", &m_icons[2]},
                                  });
}

i32 CRotationDialog::QuerySystemOrientation()
{
    // Linux always knows the program's own turn (the display's, or the start
    // turn before the display exists).
    m_systemOrientation = QueryDisplayRotation();
    return 0;
}

// Value 0 also gives -1: it has no fixed angle, and ApplyRotation handles it before coming here.
i32 CRotationDialog::DegreesOf(i32 value)
{
    switch (value)
    {
    case 1: return 0;
    case 2: return 90;
    case 3: return 270; // a quarter the other way, as stored values always meant
    default: return -1;
    }
}

void CRotationDialog::OnSkinLoaded()
{
    // The radio kind is the constructor's; the skin may have named another.
    m_systemChoice.SetKindName(u"radio");
    m_appChoice.SetKindName(u"radio");
    const bool offered = plat::DisplayCanRotate();
    // A stored 1..3 is dropped where the display cannot turn, so a later OnShow finds 0 and checks
    // the system choice.
    if (!offered)
        g_rotation.Set(0);
    m_appChoice.SetVisible(offered);
    for (CButton* choice : {&m_appChoice, &m_portrait, &m_landscape, &m_reversed})
        choice->Enable(offered);
    for (CPicture& icon : m_icons)
        icon.SetVisible(offered);
}

// Picking an orientation implies the program's own choice, so the upper pair of buttons is moved
// along when it still stands on the system.
void CRotationDialog::SelectRadio(CButton* chosen)
{
    if (!m_appChoice.IsChecked())
    {
        m_appChoice.SetChecked(true);
        m_systemChoice.SetChecked(false);
    }
    for (CButton* radio : {&m_portrait, &m_landscape, &m_reversed})
        radio->SetChecked(radio == chosen);
}

void CRotationDialog::SelectSystemOrientation()
{
    m_systemChoice.SetChecked(true);
    for (CButton* other : {&m_appChoice, &m_portrait, &m_landscape, &m_reversed})
        other->SetChecked(false);
}

// Values other than 2 and 3 fall to portrait, including 0, which arrives when the user leaves the
// system choice for the first time.
void CRotationDialog::SelectByValue(i32 value)
{
    if (value == 2)
        SelectLandscape();
    else if (value == 3)
        SelectReversed();
    else
        SelectPortrait();
}

// Starts again from the stored value, so an orientation picked since the dialog opened but not
// confirmed is lost. With 2 stored, landscape is checked.
void CRotationDialog::SelectAppOrientation()
{
    m_appChoice.SetChecked(true);
    m_systemChoice.SetChecked(false);
    SelectByValue(g_rotation.Get());
}

void CRotationDialog::SelectPortrait()
{
    SelectRadio(&m_portrait);
}

void CRotationDialog::SelectLandscape()
{
    SelectRadio(&m_landscape);
}

void CRotationDialog::SelectReversed()
{
    SelectRadio(&m_reversed);
}

void CRotationDialog::OnShow()
{
    m_snapshot = g_rotation.Get();
    if (m_snapshot == 0)
        SelectSystemOrientation();
    else
    {
        SelectAppOrientation();
        SelectByValue(m_snapshot);
    }
}

void CRotationDialog::OnOk()
{
    // With no button checked the snapshot stands, and OK then counts as no change.
    i32 chosen = m_snapshot;
    if (m_systemChoice.IsChecked())
        chosen = 0;
    if (m_appChoice.IsChecked())
    {
        if (m_portrait.IsChecked())
            chosen = 1;
        if (m_landscape.IsChecked())
            chosen = 2;
        if (m_reversed.IsChecked())
            chosen = 3;
    }
    // Posted before the comparison so that an unchanged choice closes the dialog too.
    PostCloseDialog();
    if (chosen == m_snapshot)
        return;
    // ApplyRotation reads the variable, so the new value has to be stored first.
    g_rotation.Set(chosen);
    ApplyRotation();
}

void CRotationDialog::OnBack()
{
    g_rotation.Set(m_snapshot);
    PostCloseDialog();
}

i32 CRotationDialog::ApplyRotation()
{
    const i32 current = QueryDisplayRotation();
    const i32 value = g_rotation.Get();
    // Checked before DegreesOf is asked, so its -1 cannot become a target.
    if (value < 0 || value > 3)
        return kRotationNotSupported;
    // Value 0 is the turn recorded at construction; when none could be read
    // there is nothing to go back to, and the screen keeps its turn.
    const i32 target = value == 0 ? (m_systemOrientation < 0 ? current : m_systemOrientation) : DegreesOf(value);
    if (current == target)
        return kRotationDone;
    return ChangeDisplayRotation(target) ? kRotationDone : kRotationFailed;
}
