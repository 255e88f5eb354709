/*
 * Copies a route point's name, position and don't-route flag into controls, and copies the name
 * and the flag back on OK. Edit stores the point's address, and OnOkButton writes through that
 * same pointer, so the point is untouched while the user types and back has nothing to undo. The
 * coordinates are for display and are not written back.
 */
#include "dialogs/destination/route_point_info_dialog.h"

#include "dialogs/destination/lookup_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_dialog.h"
#include "gui/screen_flags.h"
#include "shell/dialog_helpers.h"

CRoutePointInfoDialog::CRoutePointInfoDialog()
{
    SetKeyboardMode(0);
    m_dontRouteCheckBox.SetKindName(u"checkbox");
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CRoutePointInfoDialog::OnOkButton)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CRoutePointInfoDialog::~CRoutePointInfoDialog() = default;

CControl* CRoutePointInfoDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"nameEdit")
        return &m_nameEdit;
    if (name == u"latLabel")
        return &m_latLabel;
    if (name == u"lonLabel")
        return &m_lonLabel;
    if (name == u"dontRouteCheckBox")
        return &m_dontRouteCheckBox;
    return nullptr;
}

void CRoutePointInfoDialog::OnSkinLoaded()
{
    // The keyboard can be missing, and its keys are rebuilt only when the level really changes.
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard(); keyboard && keyboard->GetShiftLevel() != 0)
    {
        keyboard->SetShiftLevel(0);
        keyboard->UpdateKeys();
    }
}

bool CRoutePointInfoDialog::OnEnterKey()
{
    if (g_bSmartphone)
        return false;
    OnOkButton();
    return true;
}

// The cast makes the division keep its fraction: one and a half times kUnitsPerDegree gives
// "1.50000°".
CStr CRoutePointInfoDialog::FormatDegrees(i32 units, bool set)
{
    CStr text;
    if (set)
        text.Format(u"%.5f°", static_cast<double>(units) / CGeoPoint::kUnitsPerDegree);
    return text;
}

void CRoutePointInfoDialog::Edit(RoutePoint& point)
{
    routePoint = &point;
    m_nameEdit.SetText(point.text);
    const bool set = point.position.IsSet();
    m_latLabel.SetText(FormatDegrees(point.position.lat, set));
    m_lonLabel.SetText(FormatDegrees(point.position.lon, set));
    m_dontRouteCheckBox.SetChecked(point.dontRoute != 0);
    ShowDialog(this);
}

void CRoutePointInfoDialog::OnOkButton()
{
    // The close is only queued, so the point is written and confirmed is emitted before that
    // command runs.
    QueueCommand(u"CloseDialog");
    // Without a point there is nothing to write to.
    if (!routePoint)
        return;
    routePoint->text = m_nameEdit.GetText();
    routePoint->dontRoute = m_dontRouteCheckBox.IsChecked() ? 1 : 0;
    // Emitted last, so that a receiver reading the point finds the new name and flag.
    CSignal::EmitNoArgs(confirmed);
}
