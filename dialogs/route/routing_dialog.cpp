/*
 * Asks for the route type and edits its defaults, with four console variables as the state both
 * dialogs share. The question saves the current options when shown, applies check box clicks to
 * the variables at once, and then either announces a choice as an options code or puts the saved
 * options back. A remembered default takes the same path as a button press, with no question
 * needed. The preference page works the other way round: it edits a private copy and writes the
 * variables only on OK. Change signals from the variables keep the question's check boxes in step,
 * whoever wrote them.
 */
#include "dialogs/route/routing_dialog.h"

#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/screen_flags.h"
#include "shell/dialog_helpers.h"

CBoolCVar g_routeCharged(u"routedlg.charged", false);
CBoolCVar g_routeEnableFerries(u"routedlg.enable_ferries", true);
CIntCVar g_routeType(u"routedlg.rttype", 0);
CIntCVar g_routeDefaultType(u"routedlg.defRtType", -1);

namespace
{
constexpr i32 kFastest = 0;
constexpr i32 kShortest = 1;
constexpr i32 kAlwaysAsk = -1;

// One copy for the whole program, filled by CRoutingDialog::OnShow. Before the first showing it
// holds the struct's defaults: ferries allowed, not charged, type 0.
SavedRouteOptions g_savedOptions;

// Stores a value only when it differs; Set announces the change.
void Store(CBoolCVar& var, bool value)
{
    if (var.Get() != value)
        var.Set(value);
}

void Store(CIntCVar& var, i32 value)
{
    if (var.Get() != value)
        var.Set(value);
}
} // namespace

// --- the question ---

CRoutingDialog::CRoutingDialog()
{
    // OK shares the handler of the back button, because only the fastest and shortest buttons give
    // an answer.
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CRoutingDialog::OnCancel)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CRoutingDialog::OnCancel)));
    KeepConnection(CSignal::Connect(m_fastButton.m_onClicked, MakeDelegate(this, &CRoutingDialog::OnChooseFastest)));
    KeepConnection(
        CSignal::Connect(m_shortButton.m_onClicked, MakeDelegate(this, &CRoutingDialog::OnChooseShortest)));
    KeepConnection(
        CSignal::Connect(m_chargedCheckBox.m_onClicked, MakeDelegate(this, &CRoutingDialog::OnChargedClicked)));
    KeepConnection(
        CSignal::Connect(m_ferriesCheckBox.m_onClicked, MakeDelegate(this, &CRoutingDialog::OnFerriesClicked)));
    // Listening to the variables rather than only to clicks also updates the boxes when OnCancel
    // or the preference page writes a new value.
    KeepConnection(
        CSignal::Connect(g_routeCharged.m_onChanged, MakeDelegate(this, &CRoutingDialog::OnChargedChanged)));
    KeepConnection(
        CSignal::Connect(g_routeEnableFerries.m_onChanged, MakeDelegate(this, &CRoutingDialog::OnFerriesChanged)));
}

CRoutingDialog::~CRoutingDialog() = default;

CControl* CRoutingDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"titleBar")
        return &m_titleBar;
    if (name == u"backGround")
        return &m_backGround;
    if (name == u"chargedCheckBox")
        return &m_chargedCheckBox;
    if (name == u"rememberCheckBox")
        return &m_rememberCheckBox;
    if (name == u"dis_ferriesCheckBox")
        return &m_ferriesCheckBox;
    if (name == u"fastButton")
        return &m_fastButton;
    if (name == u"shortButton")
        return &m_shortButton;
    if (name == u"lbInfo_1")
        return &m_info1;
    if (name == u"lbInfo_2")
        return &m_info2;
    if (name == u"typeIcon")
        return &m_typeIcon;
    return nullptr;
}

void CRoutingDialog::OnSkinLoaded()
{
    m_chargedCheckBox.SetKindName(CStr(u"checkbox"));
    m_chargedCheckBox.SetChecked(g_routeCharged.Get());
    m_ferriesCheckBox.SetChecked(g_routeEnableFerries.Get());
}

void CRoutingDialog::OnShow()
{
    // Cleared for every showing, so remembering has to be asked for each time. It must precede
    // ChooseRouteType below, which may reach Choose, where the box is read.
    m_rememberCheckBox.SetChecked(false);
    // Taken before the user or ChooseRouteType can change anything; OnCancel relies on these being
    // the values from before the question.
    g_savedOptions.ferriesAllowed = g_routeEnableFerries.Get() ? 1 : 0;
    g_savedOptions.charged = g_routeCharged.Get() ? 1 : 0;
    g_savedOptions.routeType = g_routeType.Get();
    m_info1.SetText(m_line1);
    m_info2.SetText(m_line2);
    if (m_icon.IsEmpty())
    {
        if (m_typeIcon.IsVisible())
        {
            m_typeIcon.SetVisible(false);
            m_typeIcon.Invalidate(/*onlyIfShown=*/false);
        }
    }
    else
    {
        m_typeIcon.SetVisible(true);
        m_typeIcon.SetImage(CStr(u"contents"), m_icon);
    }
    // Must stay last: with a remembered type this answers the question straight away, and Choose
    // would otherwise change the route type before it was saved. With -1 and this dialog on top,
    // nothing more happens.
    ChooseRouteType();
}

void CRoutingDialog::OnClose()
{
    m_icon.Clear();
    m_line1.Clear();
    m_line2.Clear();
}

void CRoutingDialog::SetDestinationInfo(const CStr& icon, const CStr& line1, const CStr& line2)
{
    // Only keeps the values. The controls receive them in OnShow, and OnClose empties them, so
    // this has to be called before each showing that needs them.
    m_icon = icon;
    m_line1 = line1;
    m_line2 = line2;
}

i32 CRoutingDialog::ChooseRouteType(i32)
{
    // Read once, so the caller gets the default as it was on entry. With 1 stored, charged roads
    // off and ferries allowed, the type becomes 1, code 2 is emitted and 1 is returned. With 5
    // stored, nothing happens and 5 is returned.
    const i32 type = g_routeDefaultType.Get();
    if (type == kAlwaysAsk)
    {
        // OnShow calls this method too; without the test the dialog would ask to be shown again
        // from within its own showing.
        if (GetTopDialog() != this)
            ShowDialog(this);
    }
    else if (type == kFastest)
        OnChooseFastest();
    else if (type == kShortest)
        OnChooseShortest();
    return type;
}

i32 CRoutingDialog::GetRouteOptionsCode()
{
    // Shortest with charged roads and no ferries gives 2 + 1 + 4 = 7; fastest with ferries and no
    // charged roads gives 0. For a type other than 0 or 1 the charged bit is left out, so only 0
    // or 4 can result.
    i32 code = 0;
    const i32 type = g_routeType.Get();
    if (type == kFastest || type == kShortest)
    {
        if (type == kShortest)
            code |= kRouteOptionShortest;
        if (g_routeCharged.Get())
            code |= kRouteOptionCharged;
    }
    if (!g_routeEnableFerries.Get())
        code |= kRouteOptionNoFerries;
    return code;
}

const SavedRouteOptions& CRoutingDialog::GetSavedOptions()
{
    return g_savedOptions;
}

void CRoutingDialog::OnChooseFastest()
{
    Choose(kFastest);
}

void CRoutingDialog::OnChooseShortest()
{
    Choose(kShortest);
}

void CRoutingDialog::Choose(i32 type)
{
    // The choice may come from a remembered default while another dialog is on top, and that one
    // must not be closed. The close is run here, not queued as in OnCancel, so it comes ahead of
    // the signal below.
    if (GetTopDialog() == this)
        RunCommand(CStr(u"CloseDialog"));
    Store(g_routeType, type);
    // When a remembered default led here, the type just stored equals that default, so even a box
    // left checked from an earlier showing causes no write.
    if (m_rememberCheckBox.IsChecked())
        Store(g_routeDefaultType, g_routeType.Get());
    // Built after the type is stored, so the code carries the new choice along with the current
    // charged and ferry settings.
    CSignal::EmitOneArg(GetRouteOptionsCode(), m_routeTypeChosen);
}

void CRoutingDialog::OnCancel()
{
    // Putting the variables back also resets the check boxes through the change signals. The
    // default type needs no undo, since this dialog writes it only in Choose.
    Store(g_routeCharged, g_savedOptions.charged != 0);
    Store(g_routeType, g_savedOptions.routeType);
    Store(g_routeEnableFerries, g_savedOptions.ferriesAllowed != 0);
    // Queued in this order so that the question is closed before the lookup command is handled.
    QueueCommand(CStr(u"CloseDialog"));
    QueueCommand(CStr(u"PushPoiLookup"));
}

void CRoutingDialog::OnChargedClicked()
{
    // Takes effect at once, so GetRouteOptionsCode already reflects the box before a type is
    // chosen; OnCancel undoes it.
    Store(g_routeCharged, m_chargedCheckBox.IsChecked());
}

void CRoutingDialog::OnFerriesClicked()
{
    Store(g_routeEnableFerries, m_ferriesCheckBox.IsChecked());
}

void CRoutingDialog::OnChargedChanged(CVar&)
{
    // Reads the variable itself, not the argument. After a click the box already agrees, so this
    // matters for changes made elsewhere.
    m_chargedCheckBox.SetChecked(g_routeCharged.Get());
}

void CRoutingDialog::OnFerriesChanged(CVar&)
{
    m_ferriesCheckBox.SetChecked(g_routeEnableFerries.Get());
}

// --- the preferences ---

CRoutingSetDialog::CRoutingSetDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CRoutingSetDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    // Each type has a large button and a radio button tied to the same handler, so both layouts
    // share one path. The cast gives the braced list a single element type, without which the loop
    // would not compile.
    for (CButton* button : {static_cast<CButton*>(&m_alwaysAskButton), &m_rbAlwaysAsk})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CRoutingSetDialog::OnAlwaysAsk)));
    for (CButton* button : {static_cast<CButton*>(&m_fastButton), &m_rbFastest})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CRoutingSetDialog::OnFastest)));
    for (CButton* button : {static_cast<CButton*>(&m_shortButton), &m_rbShortest})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CRoutingSetDialog::OnShortest)));
}

CControl* CRoutingSetDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"titleBar")
        return &m_titleBar;
    if (name == u"backGround")
        return &m_backGround;
    if (name == u"chargedCheckBox")
        return &m_chargedCheckBox;
    if (name == u"dis_ferriesCheckBox")
        return &m_ferriesCheckBox;
    if (name == u"fastButton")
        return &m_fastButton;
    if (name == u"shortButton")
        return &m_shortButton;
    if (name == u"alwaysAskButton")
        return &m_alwaysAskButton;
    if (name == u"rb_alwaysAsk")
        return &m_rbAlwaysAsk;
    if (name == u"rb_fastest")
        return &m_rbFastest;
    if (name == u"rb_shortest")
        return &m_rbShortest;
    return nullptr;
}

void CRoutingSetDialog::OnSkinLoaded()
{
    // On this layout the radio buttons are the visible choice and stay as the skin made them.
    if (g_bSmartphone)
        return;
    for (CButton* radio : {&m_rbAlwaysAsk, &m_rbFastest, &m_rbShortest})
        radio->SetVisible(false);
}

void CRoutingSetDialog::OnShow()
{
    // A working copy: the type buttons change only this, and the next showing reloads it, so edits
    // left without OK are dropped.
    m_choice = g_routeDefaultType.Get();
    m_chargedCheckBox.SetChecked(g_routeCharged.Get());
    m_ferriesCheckBox.SetChecked(g_routeEnableFerries.Get());
    UpdateRouteTypeButtons();
}

void CRoutingSetDialog::UpdateRouteTypeButtons()
{
    // Relies on the three types being the consecutive values -1, 0 and 1. With 5 stored the
    // buttons stay as they were, and OK without a new choice finds 5 equal to 5 and writes
    // nothing.
    if (m_choice < kAlwaysAsk || m_choice > kShortest)
        return;
    // All three are set each time, so exactly one ends up checked, even after a click changed a
    // button's own look.
    m_rbAlwaysAsk.SetChecked(m_choice == kAlwaysAsk);
    m_rbFastest.SetChecked(m_choice == kFastest);
    m_rbShortest.SetChecked(m_choice == kShortest);
    if (g_bSmartphone)
        return;
    // The pressed look is set again after each click, because the button of the current choice has
    // to stay down.
    m_alwaysAskButton.SetPressed(m_choice == kAlwaysAsk);
    m_fastButton.SetPressed(m_choice == kFastest);
    m_shortButton.SetPressed(m_choice == kShortest);
}

void CRoutingSetDialog::OnAlwaysAsk()
{
    m_choice = kAlwaysAsk;
    UpdateRouteTypeButtons();
}

void CRoutingSetDialog::OnFastest()
{
    m_choice = kFastest;
    UpdateRouteTypeButtons();
}

void CRoutingSetDialog::OnShortest()
{
    m_choice = kShortest;
    UpdateRouteTypeButtons();
}

void CRoutingSetDialog::OnOk()
{
    // The page's only writes to the variables. The current route type is not touched; a new
    // default reaches it the next time ChooseRouteType runs.
    Store(g_routeDefaultType, m_choice);
    Store(g_routeCharged, m_chargedCheckBox.IsChecked());
    Store(g_routeEnableFerries, m_ferriesCheckBox.IsChecked());
    QueueCommand(CStr(u"CloseDialog"));
}
