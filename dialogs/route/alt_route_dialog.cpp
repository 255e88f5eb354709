/*
 * Leads the user through a small page wizard that yields two distances, or a picked place, and
 * hands them to the navigation controller as a stretch to avoid. Go opens a page and records it in
 * the shared history; OnBack takes pages off again. Preset clicks and OnOk fill m_chosenAfter and
 * m_chosenSkip, and AvoidSection turns them into metres. A picked place takes another way:
 * OnMunicAlongRoute raises the pending flag, and SetActive then calls Apply, which reads the
 * dialog result.
 */
#include "dialogs/route/alt_route_dialog.h"

#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "navcon/nav_controller.h"

#include <algorithm>

CIntCVar g_altRouteAfterDist(u"altRoutedlg.afterDist", 1);
CIntCVar g_altRouteSkipDist(u"altRoutedlg.skipDist", 5);

namespace
{
constexpr i32 kPageStart = 1;
constexpr i32 kPageAfter = 2;
constexpr i32 kPageSkip = 3;
constexpr i32 kPageCustomAfter = 21;
constexpr i32 kPageCustomSkip = 31;
// The keyboard of the typed distances: backspace and digits.
constexpr char16_t kDigits[] = u"\b0123456789";

// Takes 64 bits so that callers can add to or negate a value at the edge of the 32-bit range
// before it is limited.
i32 Clamp(i64 km)
{
    return static_cast<i32>(std::clamp<i64>(km, 0, kMaxAltRouteKm));
}

// The leading decimal number of a text (blanks and a sign before it), in the
// C locale; 0 when there are no digits. Held to the kilometres a route
// distance can have.
i32 ReadKm(const CStr& text)
{
    u32 i = 0;
    while (i < text.GetLength() && (text[i] == u' ' || text[i] == u'\t'))
        i++;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    // Reading stops at the first character that is no digit, so "  12 km" gives 12. Once past the
    // limit the value is pinned just above it, so a very long number cannot overflow and still
    // ends as kMaxAltRouteKm. Negative numbers end as 0.
    i64 value = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; i++)
    {
        value = value * 10 + (text[i] - u'0');
        if (value > kMaxAltRouteKm)
            value = static_cast<i64>(kMaxAltRouteKm) + 1; // stays above the limit
    }
    return Clamp(negative ? -value : value);
}

// Writes only a different value, so setting an edit's text from its own variable does not write
// the variable again.
void Store(CIntCVar& var, i32 value)
{
    if (var.Get() != value)
        var.Set(value);
}

// Null without application hooks, and also when the hooks' keyboard is of another dialog type;
// callers must check.
CKeyboardDialog* Keyboard()
{
    IAppFrameHooks* hooks = GetAppFrameHooks();
    return hooks ? dynamic_cast<CKeyboardDialog*>(hooks->GetKeyboardDialog()) : nullptr;
}
} // namespace

// Static, so every instance of the dialog shares one history. Its last entry is the current page
// while the wizard moves through Go and OnBack.
std::vector<i32>& CAltRouteDialog::PageHistory()
{
    static std::vector<i32> history;
    return history;
}

u8& CAltRouteDialog::BypassPending()
{
    static u8 pending = 0;
    return pending;
}

CAltRouteDialog::CAltRouteDialog()
{
    // Both default calls test the controller first, so they return false while navController is
    // still null.
    overrideLinks = [](navcon::CNavController* c, int after, int skip, navcon::IAvoidObserver* o) {
        return c && navcon::OverrideRouteLinkAttributes(*c, after, skip, o);
    };
    overrideSection = [](navcon::CNavController* c, const CGeoPoint& p, navcon::IAvoidObserver* o) {
        return c && navcon::OverrideRouteSectionAttributes(*c, p, o);
    };
    auto click = [this](CButton& button, void (CAltRouteDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_btnCurPos, &CAltRouteDialog::OnCurPos);
    click(m_btnAfterPos, &CAltRouteDialog::OnAfterPos);
    click(m_btnMunicAlongRoute, &CAltRouteDialog::OnMunicAlongRoute);
    for (CButton* ok : {&m_okButton2, &m_okButton3, &m_okButtonWok})
        click(*ok, &CAltRouteDialog::OnOk);
    for (CButton* back : {&m_backButton, &m_backButton2, &m_backButton3, &m_backButtonWok})
        click(*back, &CAltRouteDialog::OnBack);
    // The preset buttons carry their index.
    for (i32 i = 0; i < 8; i++)
    {
        // Mind the crossing: the plain buttons choose the length to skip, those with the "sk"
        // suffix the distance ahead. The two custom buttons below follow the same pattern.
        KeepConnection(CSignal::Connect(m_km[i].m_onClicked,
                                        MakeBoundDelegate(MakeDelegate(this, &CAltRouteDialog::OnSkipPreset), i)));
        KeepConnection(CSignal::Connect(m_kmSk[i].m_onClicked,
                                        MakeBoundDelegate(MakeDelegate(this, &CAltRouteDialog::OnAfterPreset), i)));
    }
    click(m_kmCustomSk, &CAltRouteDialog::OnCustomAfter);
    click(m_kmCustom, &CAltRouteDialog::OnCustomSkip);
    click(m_afterUp, &CAltRouteDialog::OnAfterUp);
    click(m_afterDown, &CAltRouteDialog::OnAfterDown);
    click(m_skipUp, &CAltRouteDialog::OnSkipUp);
    click(m_skipDown, &CAltRouteDialog::OnSkipDown);
    KeepConnection(CSignal::Connect(m_afterEdit.m_onTextChanged, MakeDelegate(this, &CAltRouteDialog::OnAfterEdited)));
    KeepConnection(CSignal::Connect(m_skipEdit.m_onTextChanged, MakeDelegate(this, &CAltRouteDialog::OnSkipEdited)));
}

CAltRouteDialog::~CAltRouteDialog() = default;

CControl* CAltRouteDialog::GetControlByName(const CStr& name)
{
    const std::pair<const char16_t*, CControl*> controls[] = {
        {u"okButton_2", &m_okButton2},
        {u"okButton_3", &m_okButton3},
        {u"backButton", &m_backButton},
        {u"skipUp", &m_skipUp},
        {u"skipDown", &m_skipDown},
        {u"afterUp", &m_afterUp},
        {u"afterDown", &m_afterDown},
        {u"backButton_2", &m_backButton2},
        {u"backButton_3", &m_backButton3},
        {u"okButton_wok", &m_okButtonWok},
        {u"backButton_wok", &m_backButtonWok},
        {u"afterEdit", &m_afterEdit},
        {u"skipEdit", &m_skipEdit},
        {u"btnCurPos", &m_btnCurPos},
        {u"btnAfterPos", &m_btnAfterPos},
        {u"btnMunicAlongRoute", &m_btnMunicAlongRoute},
        {u"p_1step", &m_p1},
        {u"p_2step", &m_p2},
        {u"p_3step", &m_p3},
        {u"p_customAfter", &m_pCustomAfter},
        {u"p_customSkip", &m_pCustomSkip},
        {u"titleBar", &m_titleBar},
        {u"titleBar_wok", &m_titleBarWok},
        {u"btnKM_custom", &m_kmCustom},
        {u"btnKM_customsk", &m_kmCustomSk},
    };
    for (const auto& [controlName, control] : controls)
    {
        if (name == controlName)
            return control;
    }
    // Index 0 answers to "btnKM_1" and "btnKM_1sk", index 7 to "btnKM_8" and "btnKM_8sk". The
    // suffix is added to the same string after the plain name has failed to match.
    for (i32 i = 0; i < 8; i++)
    {
        CStr km;
        km.Format(u"btnKM_%d", i + 1);
        if (name == km)
            return &m_km[i];
        km += u"sk";
        if (name == km)
            return &m_kmSk[i];
    }
    return nullptr;
}

void CAltRouteDialog::OnSkinLoaded()
{
    CStr text;
    text.Format(u"%d", g_altRouteAfterDist.Get());
    m_afterEdit.SetText(text);
    text.Format(u"%d", g_altRouteSkipDist.Get());
    m_skipEdit.SetText(text);
    // Cleared first because a skin can be loaded again; appending to the old values would leave
    // the clicks reading the presets of the previous skin.
    m_afterPresets.clear();
    m_skipPresets.clear();
    CStr unit(u"dlg_navdistunit_km");
    TranslateText(unit);
    for (i32 i = 0; i < 8; i++)
    {
        // Position i in each list must match button i, since the click handlers look presets up by
        // that index. A caption without a leading number gives 0.
        m_afterPresets.push_back(ReadKm(m_kmSk[i].GetCaption()));
        m_skipPresets.push_back(ReadKm(m_km[i].GetCaption()));
        m_km[i].SetSecondText(unit);
        m_kmSk[i].SetSecondText(unit);
        m_km[i].Invalidate(/*onlyIfShown=*/true);
        m_kmSk[i].Invalidate(/*onlyIfShown=*/true);
    }
    // Numbers only, from the system's input method.
    m_afterEdit.m_inputMode = 2;
    m_skipEdit.m_inputMode = 2;
}

void CAltRouteDialog::OnShow()
{
    // A showing starts afresh: a pick left pending from before is dropped, the edits show the
    // stored distances again, and the history holds just page 1.
    BypassPending() = 0;
    CStr text;
    text.Format(u"%d", g_altRouteAfterDist.Get());
    m_afterEdit.SetText(text);
    text.Format(u"%d", g_altRouteSkipDist.Get());
    m_skipEdit.SetText(text);
    m_withAfter = 0;
    PageHistory().clear();
    m_page = kPageStart;
    PageHistory().push_back(m_page);
    ShowPage(m_page);
}

// The way forward. OnBack calls ShowPage directly instead, because going through Go would put the
// page it returns to on the history a second time.
void CAltRouteDialog::Go(i32 page)
{
    m_page = page;
    PageHistory().push_back(page);
    ShowPage(page);
}

void CAltRouteDialog::ShowPage(i32 page)
{
    struct Panel
    {
        i32 page;
        CPicture* panel;
    };
    const Panel panels[] = {{kPageStart, &m_p1},
                            {kPageAfter, &m_p2},
                            {kPageSkip, &m_p3},
                            {kPageCustomAfter, &m_pCustomAfter},
                            {kPageCustomSkip, &m_pCustomSkip}};
    // The page is looked up before any panel changes, so an unknown number leaves the visible page
    // as it is instead of hiding all five panels.
    bool known = false;
    for (const Panel& p : panels)
        known = known || p.page == page;
    if (!known)
        return;
    for (const Panel& p : panels)
        p.panel->SetVisible(p.page == page);
    const bool custom = page == kPageCustomAfter || page == kPageCustomSkip;
    m_titleBar.SetVisible(!custom);
    m_titleBarWok.SetVisible(custom);
    if (!custom)
    {
        SetKeyboardVisible(false);
        return;
    }
    ShowCustomEntry(page == kPageCustomAfter ? m_afterEdit : m_skipEdit);
}

void CAltRouteDialog::ShowCustomEntry(CEdit& edit)
{
    // With the old number selected, the first typed digit replaces it. The keyboard is then
    // limited to digits and backspace, which is all ReadKm needs.
    edit.SelectAll();
    CControl::SetFocus(&edit, CControl::kFocusNone);
    SetKeyboardVisible(true);
    if (CKeyboardDialog* keyboard = Keyboard())
    {
        keyboard->SetAllowedChars(kDigits);
        keyboard->UpdateKeys();
    }
}

void CAltRouteDialog::OnCurPos()
{
    // With m_withAfter at 0, AvoidSection passes 0 metres ahead and ignores a distance left in
    // m_chosenAfter by an earlier choice.
    m_withAfter = 0;
    Go(kPageSkip);
}

void CAltRouteDialog::OnAfterPos()
{
    m_withAfter = 1;
    Go(kPageAfter);
}

void CAltRouteDialog::OnAfterPreset(i32 i)
{
    // The lists are empty until a skin has been loaded; an index beyond them counts as 0 km.
    m_chosenAfter = i < static_cast<i32>(m_afterPresets.size()) ? m_afterPresets[i] : 0;
    Go(kPageSkip);
}

void CAltRouteDialog::OnSkipPreset(i32 i)
{
    m_chosenSkip = i < static_cast<i32>(m_skipPresets.size()) ? m_skipPresets[i] : 0;
    AvoidSection();
}

void CAltRouteDialog::OnCustomAfter()
{
    Go(kPageCustomAfter);
}

void CAltRouteDialog::OnCustomSkip()
{
    Go(kPageCustomSkip);
}

void CAltRouteDialog::OnAfterUp()
{
    OnStep(g_altRouteAfterDist, m_afterEdit, 1);
}

void CAltRouteDialog::OnAfterDown()
{
    OnStep(g_altRouteAfterDist, m_afterEdit, -1);
}

void CAltRouteDialog::OnSkipUp()
{
    OnStep(g_altRouteSkipDist, m_skipEdit, 1);
}

void CAltRouteDialog::OnSkipDown()
{
    OnStep(g_altRouteSkipDist, m_skipEdit, -1);
}

void CAltRouteDialog::OnAfterEdited()
{
    OnEditChanged(g_altRouteAfterDist, m_afterEdit);
}

void CAltRouteDialog::OnSkipEdited()
{
    OnEditChanged(g_altRouteSkipDist, m_skipEdit);
}

void CAltRouteDialog::OnStep(CIntCVar& var, CEdit& edit, i32 delta)
{
    // The arrows stop at 1 km, while typing can store 0. From 5, a step up stores 6 and shows it
    // as "  6 "; ReadKm skips the leading blanks, so reading the text back gives 6 again.
    i32 value = Clamp(static_cast<i64>(var.Get()) + delta);
    if (value < 1)
        value = 1;
    var.Set(value);
    CStr text;
    text.Format(u"  %d ", value);
    edit.SetText(text);
}

void CAltRouteDialog::OnEditChanged(CIntCVar& var, CEdit& edit)
{
    Store(var, ReadKm(edit.GetText()));
}

void CAltRouteDialog::OnMunicAlongRoute()
{
    // Set before the menu command is queued, so the flag is already up when the dialog becomes
    // active again with the picked place.
    BypassPending() = 1;
    QueueCommand(u"MainMenu menu_destination_title dlg_address_title");
}

void CAltRouteDialog::OnOk()
{
    // Acts on the two typed pages only, which take their number from the variable that
    // OnEditChanged keeps up to date. On every other page OK does nothing.
    if (m_page == kPageCustomAfter)
    {
        m_chosenAfter = Clamp(g_altRouteAfterDist.Get());
        Go(kPageSkip);
    }
    else if (m_page == kPageCustomSkip)
    {
        m_chosenSkip = Clamp(g_altRouteSkipDist.Get());
        AvoidSection();
    }
}

bool CAltRouteDialog::OnEnterKey()
{
    if (g_bSmartphone)
        return false;
    // The key counts as handled even when OnOk had nothing to do on the current page.
    OnOk();
    return true;
}

void CAltRouteDialog::OnBack()
{
    std::vector<i32>& history = PageHistory();
    auto pop = [&history] {
        if (!history.empty())
            history.pop_back();
    };
    switch (m_page)
    {
    case kPageStart:
        pop();
        QueueCommand(u"CloseDialog");
        break;
    case kPageAfter:
        pop();
        m_withAfter = 0;
        m_page = kPageStart;
        ShowPage(m_page);
        break;
    // Page 3 can be reached from pages 1, 2 and 21, so the history decides where Back leads. With
    // 1, 2, 21, 3 recorded, Back returns to page 21, then to page 2, then to page 1. The other
    // pages have one fixed predecessor each.
    case kPageSkip:
        pop();
        if (!history.empty())
        {
            m_page = history.back();
            ShowPage(m_page);
        }
        break;
    case kPageCustomAfter:
        pop();
        m_page = kPageAfter;
        ShowPage(m_page);
        break;
    case kPageCustomSkip:
        pop();
        m_page = kPageSkip;
        ShowPage(m_page);
        break;
    default:
        break;
    }
}

void CAltRouteDialog::AvoidSection()
{
    // The clamp keeps the product within a signed 32-bit int: 2147483 km becomes 2147483000 m. A
    // choice of 3 km ahead and 5 km long is handed over as 3000 and 5000.
    const int after = m_withAfter ? Clamp(m_chosenAfter) * 1000 : 0;
    const int skip = Clamp(m_chosenSkip) * 1000;
    RunCommand(u"CloseDialog");
    if (overrideLinks)
        overrideLinks(navController, after, skip, linkListener);
}

void CAltRouteDialog::Apply()
{
    CGeoPoint point;
    CStr text1;
    CStr text2;
    // Without a stored result everything stays as it was, including the pending flag and the open
    // dialog.
    if (!TakeDialogResult(point, text1, text2))
        return;
    // Lowered before the close, so that a SetActive call during it cannot start Apply again.
    BypassPending() = 0;
    // CloseDialog is not told which dialog to close, so it runs only while this one is on top.
    if (GetTopDialog() == this)
        RunCommand(u"CloseDialog");
    if (overrideSection)
        overrideSection(navController, point, linkListener);
    // The search must come after the override, or it would still use the stretch that is to be
    // avoided.
    RunCommand(u"AltRoute -now?");
}

void CAltRouteDialog::SetActive(bool active)
{
    CInputDialog::SetActive(active);
    if (active && BypassPending())
        Apply();
    else
        BypassPending() = 0;
}
