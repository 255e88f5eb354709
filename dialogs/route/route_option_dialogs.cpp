/*
 * Runs the option dialogs reached from the route menus. Each dialog hands out its own member
 * controls by name, and its handlers answer clicks by writing a console variable or by queueing
 * commands. No dialog opens another one directly: closing and moving on both go through the
 * command queue, in the order listed. A click on a country row finds its dialog through one
 * file-level pointer, which the countries dialog sets when built and clears when destroyed.
 */
#include "dialogs/route/route_option_dialogs.h"

#include "gui/app_hooks.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "shell/dialog_helpers.h"

CBoolCVar g_routeCompOptimize(u"routecompdlg.optimize", false);
CIntCVar g_speedways(u"speedwaysdlg.speedways", 0);

namespace
{
constexpr i32 kKeySpace = 32;

// The values of the four toll-road choices.
constexpr i32 kSpeedwaysAsk = 0;
constexpr i32 kSpeedwaysFree = 1;
constexpr i32 kSpeedwaysCharged = 2;
constexpr i32 kSpeedwaysCustom = 3;

// Null until a countries dialog is built and again once the one it holds is destroyed, so users
// must test it. A second dialog would take the pointer over from the first.
CCountriesDialog* g_countriesDialog = nullptr;

void PostCommands(std::initializer_list<const char16_t*> commands)
{
    // Queues in the order listed. Callers depend on that when a close has to come before the
    // command that opens the next dialog.
    for (const char16_t* command : commands)
        QueueCommand(CStr(command));
}
} // namespace

// --- route type ---

CRouteCompDialog::CRouteCompDialog()
{
    KeepConnection(
        CSignal::Connect(m_optimalCheckbox.m_onClicked, MakeDelegate(this, &CRouteCompDialog::OnOptimalClicked)));
    KeepConnection(CSignal::Connect(m_selectButton.m_onClicked, MakeDelegate(this, &CRouteCompDialog::OnSelect)));
}

// The pointers returned refer to members: the dialog keeps ownership and they are valid only while
// it exists. A name that matches no control gives null.
CControl* CRouteCompDialog::GetControlByName(const CStr& name)
{
    if (name == u"quickButton")
        return &m_quickButton;
    if (name == u"shortButton")
        return &m_shortButton;
    if (name == u"footButton")
        return &m_footButton;
    if (name == u"selectButton")
        return &m_selectButton;
    if (name == u"optimalCheckbox")
        return &m_optimalCheckbox;
    return nullptr;
}

void CRouteCompDialog::OnSkinLoaded()
{
    m_optimalCheckbox.SetKindName(CStr(u"checkbox"));
}

void CRouteCompDialog::OnShow()
{
    // Opened over a stored true, the box shows it: the first click then
    // changes the value instead of storing what was stored.
    m_optimalCheckbox.SetChecked(g_routeCompOptimize.Get());
}

void CRouteCompDialog::OnOptimalClicked()
{
    // Writes only a real difference: with false stored, a click that checks the box stores true,
    // while a box that already agrees with the variable causes no write.
    if (m_optimalCheckbox.IsChecked() != g_routeCompOptimize.Get())
        g_routeCompOptimize.Set(m_optimalCheckbox.IsChecked());
}

void CRouteCompDialog::OnSelect()
{
    // The close is queued first, so it is handled before the comparison dialog is opened. In the
    // other order the close would come with the new dialog already up.
    PostCommands({u"CloseDialog", u"RouteCompSelection"});
}

// --- quick or short ---

CControl* CRouteSelDialog::GetControlByName(const CStr& name)
{
    if (name == u"quickButton")
        return &m_quickButton;
    if (name == u"shortButton")
        return &m_shortButton;
    if (name == u"labelQuickLen")
        return &m_labelQuickLen;
    if (name == u"labelShortLen")
        return &m_labelShortLen;
    if (name == u"labelQuickTime")
        return &m_labelQuickTime;
    if (name == u"labelShortTime")
        return &m_labelShortTime;
    return nullptr;
}

void CRouteSelDialog::OnSkinLoaded()
{
    // The string starts as a text key and is translated in place, so TranslateText has to run
    // before the caption is set.
    CStr quick(u"dlg_routesel_quick");
    TranslateText(quick);
    m_quickButton.SetCaption(quick);
    CStr shortRoute(u"dlg_routesel_short");
    TranslateText(shortRoute);
    m_shortButton.SetCaption(shortRoute);
    m_quickButton.Invalidate(/*onlyIfShown=*/false);
    m_shortButton.Invalidate(/*onlyIfShown=*/false);
}

// --- toll roads ---

CSpeedwaysDialog::CSpeedwaysDialog()
{
    // The four choices share one radio group. The next, OK and back buttons stay outside it
    // because they are not choices.
    for (CButton* button : {&m_askButton, &m_usefreeButton, &m_usechargedButton, &m_customButton})
        m_choices.AddButton(button);
    KeepConnection(
        CSignal::Connect(m_askButton.m_onCheckChanged, MakeDelegate(this, &CSpeedwaysDialog::OnAskChanged)));
    KeepConnection(
        CSignal::Connect(m_usefreeButton.m_onCheckChanged, MakeDelegate(this, &CSpeedwaysDialog::OnFreeChanged)));
    KeepConnection(CSignal::Connect(m_usechargedButton.m_onCheckChanged,
                                    MakeDelegate(this, &CSpeedwaysDialog::OnChargedChanged)));
    KeepConnection(
        CSignal::Connect(m_customButton.m_onCheckChanged, MakeDelegate(this, &CSpeedwaysDialog::OnCustomChanged)));
    KeepConnection(CSignal::Connect(m_nextButton.m_onClicked, MakeDelegate(this, &CSpeedwaysDialog::OnNext)));
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CSpeedwaysDialog::OnOk)));
    // Back runs no handler of this class: a choice already written by OnChoiceChanged is not put
    // back.
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CControl* CSpeedwaysDialog::GetControlByName(const CStr& name)
{
    if (name == u"askButton")
        return &m_askButton;
    if (name == u"usefreeButton")
        return &m_usefreeButton;
    if (name == u"usechargedButton")
        return &m_usechargedButton;
    if (name == u"customButton")
        return &m_customButton;
    if (name == u"nextButton")
        return &m_nextButton;
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    return nullptr;
}

// Maps a stored value to its button and never returns null. A value outside 1 to 3, such as 0 or
// 7, gives the ask button, so callers can use the result unchecked.
CButton* CSpeedwaysDialog::ButtonOf(i32 value)
{
    switch (value)
    {
    case kSpeedwaysFree:
        return &m_usefreeButton;
    case kSpeedwaysCharged:
        return &m_usechargedButton;
    case kSpeedwaysCustom:
        return &m_customButton;
    default:
        return &m_askButton;
    }
}

void CSpeedwaysDialog::OnSkinLoaded()
{
    ButtonOf(g_speedways.Get())->SetChecked(true);
    // Sets the starting state after the stored choice is checked; later changes are followed by
    // OnCustomChanged.
    m_nextButton.Enable(m_customButton.IsChecked());
}

void CSpeedwaysDialog::OnChoiceChanged(i32 value)
{
    // A choice can also report that it lost its check, and that must not be stored. Going from
    // free (1) to charged (2), the free button's handler finds its button unchecked and writes
    // nothing, while the charged button's handler writes 2.
    if (ButtonOf(value)->IsChecked() && g_speedways.Get() != value)
        g_speedways.Set(value);
}

void CSpeedwaysDialog::OnAskChanged()
{
    OnChoiceChanged(kSpeedwaysAsk);
}

void CSpeedwaysDialog::OnFreeChanged()
{
    OnChoiceChanged(kSpeedwaysFree);
}

void CSpeedwaysDialog::OnChargedChanged()
{
    OnChoiceChanged(kSpeedwaysCharged);
}

void CSpeedwaysDialog::OnCustomChanged()
{
    OnChoiceChanged(kSpeedwaysCustom);
    // Runs whether the custom button gained or lost its check, so the next button is also disabled
    // when another choice is taken.
    m_nextButton.Enable(m_customButton.IsChecked());
}

void CSpeedwaysDialog::OnNext()
{
    // No close is queued here, unlike in OnOk, so this dialog asks only for the country list to be
    // opened.
    PostCommands({u"CustomSpeedwaysSettings"});
}

void CSpeedwaysDialog::OnOk()
{
    // The choice is already in the variable by now, so OK only has to close the dialog and request
    // the save.
    PostCommands({u"CloseDialog", u"SaveCVars"});
}

// --- toll roads per country ---

CItemRow* CSpeedwaysItem::Create(CItemList* list, CCountriesDialog* owner)
{
    auto* row = new CSpeedwaysItem();
    row->m_owner = owner;
    row->LoadSkin(u"sws_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    row->KeepConnection(CSignal::Connect(row->m_check.m_onClicked, MakeDelegate(row, &CSpeedwaysItem::OnCheck)));
    return row;
}

CControl* CSpeedwaysItem::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"check")
        return &m_check;
    if (name == u"text")
        return &m_text;
    return nullptr;
}

bool CSpeedwaysItem::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeySpace)
    {
        // Handled here and reported as used, so CDialog does not see the key as well. Other keys,
        // and Space on other layouts, take the usual path.
        OnCheck();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}

void CSpeedwaysItem::OnCheck()
{
    // The dialog may already be gone, hence the test. The index is the one last given by Bind, or
    // -1 for a row not bound yet.
    if (g_countriesDialog)
        g_countriesDialog->OnRowActivated(m_index);
}

CCountriesDialog::CCountriesDialog()
{
    g_countriesDialog = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CCountriesDialog::OnOk)));
}

CCountriesDialog::~CCountriesDialog()
{
    // The list box is a member and is destroyed only after this body, while its model still points
    // to this dialog as row factory. The rows are dropped first and the factory pointer is cleared
    // next, so the model cannot call back into a dialog being destroyed.
    m_listBox.GetItemModel().SetRowCount(0);
    m_listBox.GetItemModel().m_factory = nullptr;
    // Clears the pointer only if it still refers to this dialog; one built later may have replaced
    // it.
    if (g_countriesDialog == this)
        g_countriesDialog = nullptr;
}

CCountriesDialog* GetCountriesDialog()
{
    return g_countriesDialog;
}

CControl* CCountriesDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"listBox")
        return &m_listBox;
    return nullptr;
}

void CCountriesDialog::OnSkinLoaded()
{
    // The factory must be in place before the model can be asked for rows, since Create on this
    // dialog is what builds them.
    m_listBox.GetItemModel().m_factory = this;
    m_listBox.GetItemModel().SetRowCount(0);
}

void CCountriesDialog::OnShow()
{
    CItemListModel& model = m_listBox.GetItemModel();
    // The count is set directly, so the model has to be told of the change. An already empty list
    // needs no notice.
    if (model.m_count != 0)
    {
        model.m_count = 0;
        model.NotifyChanged();
    }
    m_listBox.SelectItem(-1);
    m_listBox.Invalidate(/*onlyIfShown=*/false);
}

void CCountriesDialog::OnOk()
{
    PostCommands({u"CloseDialog", u"SaveCVars"});
}

// --- charged roads, never opened ---

CChargedUseDialog::CChargedUseDialog()
{
    // Both answers do the same thing: they close the dialog, and neither stores a choice.
    KeepConnection(CSignal::Connect(m_usechargedButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_usefreeButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CControl* CChargedUseDialog::GetControlByName(const CStr& name)
{
    if (name == u"usechargedButton")
        return &m_usechargedButton;
    if (name == u"usefreeButton")
        return &m_usefreeButton;
    return nullptr;
}
