// Commands that drive screens whose users do not exist yet, the way those
// users will, so that tests and screenshots reach them headless. Each shows
// its screen unless it is on top already:
//
//     "TestConfirm TYPE PANEL SECONDS [MESSAGE]"  the confirmation box set up
//         as the confirm-box routine does, without waiting for the answer
//     "TestWait MODE [MESSAGE]"  the wait dialog; MODE "start" runs the bar,
//         "cancel" runs it and offers Cancel, anything else leaves it still
//     "TestSplash PERCENT LOGO [TEXT]"  a splash progress report (a negative
//         PERCENT is a counted step of 10); LOGO 1 shows the partner logo.
//         The splash of start-up is made again (with its pack) when it was
//         already released.
//     "TestChoice COUNT"  the chooser with its first COUNT buttons
//     "TestPress NAME"  taps the control the top dialog binds to NAME (a check
//         box toggles, a radio button is set, then the click)
//     "TestKeys TEXT"  types TEXT through the on-screen keyboard, one key per
//         frame, tapping the key whose character it is ("\b" backspace); a
//         key that is disabled or missing types nothing and is logged
//     "TestLater FRAMES COMMAND"  posts COMMAND once FRAMES more frames ran
//         (after keys typed by "TestKeys", say)
//     "TestTrackName NAME"  stores NAME as the next recording's file name,
//         as the track file-name dialog does (shows nothing)
//     "TestTrackWait MODE PERCENT"  the track wait dialog of that mode
//         (1 GPX export, 2 KML export, 4 GPX import) at that percentage
//     "TestSimpleEdit TITLE LABEL [TEXT]"  the one-line edit dialog with the
//         title and prompt of those text ids and TEXT in its box
//     "TestGuidance DIRECTION METRES REMAINING [STREET]"  the navigation
//         screen's panels as the controller's signals fill them: a turn of
//         that direction index METRES ahead, REMAINING metres to the
//         destination at 12 m/s, the vehicle at 13 m/s on STREET (limit 50)
//     "TestRouteStatus FLAGS [ID]"  the route status ID with its flags
//     "TestRouteProgress PERMILLE"  the routing-progress box at that value
//         (progress mode stays on)
//     "TestRoutePointInfo N"  the route point dialog on a copy of waypoint N
//         (from 1) of the route plan, opened as the route editor opens it
//     "TestSelectRow CONTROL ROW"  selects ROW of the top dialog's list
//         control of that name and sends the item click a tap would
//     "TestGpsPosition LAT LON"  the vehicle's position as the address screen
//         keeps it from the receiver (1/3,600,000 degree), fresh now
//
// Here: "TestConfirm", "TestWait", "TestSplash", "TestChoice",
// "TestTrackName", "TestTrackWait", "TestGuidance", "TestRouteStatus",
// "TestRouteProgress", "TestMapAt LAT LON [M]" (the map centred as a first
// start without the language's country, for shots), "TestRoutePointInfo N"
// (the route point dialog on a copy of waypoint N, opened through Edit):
// screens and panels whose users do not exist yet, for tests and shots;
// "TestPress NAME" taps an enabled control of the top dialog (both click
// signals), "TestKeys TEXT" types through the on-screen keys one per frame (a
// disabled key types nothing and is logged), "TestLater N COMMAND" posts a
// command N frames later.
#include "shell/app/my_app.h"

#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "core/text_convert.h"
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_dialog.h"
#include "mapdata/road_network_service.h"
#include "navscreen/nav_dialog.h"
#include "platform/clock.h"
#include "routeplan/route_plan.h"
#include "shell/base_packs.h"

namespace
{
// Counted splash steps of "TestSplash" with a negative percent.
constexpr i32 kTestSplashSteps = 10;

// The leading numbers of a command argument, blank-separated, and the rest
// of the text after them as the message. A word that is not a whole number
// counts as 0.
struct TestArguments
{
    i32 numbers[3] = {0, 0, 0};
    CStr rest;
};

i32 ParseNumber(const CStr& word)
{
    i64 value = 0;
    bool negative = false;
    for (u32 i = 0; i < word.GetLength(); i++)
    {
        const char16_t c = word[i];
        if (i == 0 && c == u'-')
            negative = true;
        else if (c >= u'0' && c <= u'9' && value < 1000000000)
            value = value * 10 + (c - u'0');
        else
            return 0;
    }
    return static_cast<i32>(negative ? -value : value);
}

TestArguments ParseTestArguments(const CStr& argument, u32 count)
{
    TestArguments out;
    u32 position = 0;
    for (u32 n = 0; n < count && n < 3; n++)
        out.numbers[n] = ParseNumber(argument.Tokenize(u" ", position));
    // The message starts after the blank that ended the last number.
    while (position < argument.GetLength() && argument[position] == u' ')
        position++;
    out.rest = argument.Mid(position);
    return out;
}
} // namespace

void CMyApp::OnTestConfirm(const CStr& argument)
{
    if (m_confirm.IsOpen())
        return;
    const TestArguments a = ParseTestArguments(argument, 3);
    m_confirm.SetType(a.numbers[0], a.numbers[2]);
    m_confirm.SelectPanel(a.numbers[1]);
    m_confirm.SetMessage(a.rest);
    ShowDialog(&m_confirm);
}

void CMyApp::OnTestWait(const CStr& argument)
{
    u32 position = 0;
    const CStr mode = argument.Tokenize(u" ", position);
    ShowDialogIfNotTop(&m_wait);
    if (mode == u"start" || mode == u"cancel")
        m_wait.Start(/*cancellable=*/mode == u"cancel");
    if (position < argument.GetLength())
        m_wait.SetMessage(argument.Mid(position + 1));
}

void CMyApp::OnTestSplash(const CStr& argument)
{
    if (!m_splash)
    {
        if (MountSplashPack(m_splashPackName) != BasePacksResult::Ok)
            return;
        m_splash = new CSplashDialog();
        m_splash->SetSkinName(u"splash");
    }
    const TestArguments a = ParseTestArguments(argument, 2);
    ShowDialogIfNotTop(m_splash);
    if (a.numbers[0] < 0 && m_splash->GetStep() == 0)
        m_splash->SetSteps(0, kTestSplashSteps);
    m_splash->ShowLogo(a.numbers[1] != 0);
    m_splash->SetProgress(a.rest, a.numbers[0]);
}

void CMyApp::OnTestChoice(const CStr& argument)
{
    ShowDialogIfNotTop(&m_choice);
    m_choice.HideButtonsFrom(ParseNumber(argument));
}

void CMyApp::OnTestPress(const CStr& argument)
{
    CDialog* top = GetTopDialog();
    CControl* control = top ? top->GetControlByName(argument) : nullptr;
    if (!control)
    {
        LogPrintf("TestPress: no control %s\n", WideToUtf8(argument).GetData());
        return;
    }
    // As a tap does: a disabled control takes none, and a click reaches
    // the handlers of either click signal.
    if (!control->IsEnabled())
    {
        LogPrintf("TestPress: %s is disabled\n", WideToUtf8(argument).GetData());
        return;
    }
    // A tap's release marks a check box (toggled) or a radio button (set)
    // before the click.
    if (auto* button = dynamic_cast<CButton*>(control))
    {
        if (button->GetKind() == CButton::kCheckBox)
            button->SetChecked(!button->IsChecked());
        else if (button->GetKind() == CButton::kRadio)
            button->SetChecked(true);
    }
    control->OnClick();
}

void CMyApp::OnTestSelectRow(const CStr& argument)
{
    const u32 blank = argument.Find(u' ');
    CDialog* top = GetTopDialog();
    auto* list = top && blank < argument.GetLength()
                     ? dynamic_cast<CListControl*>(top->GetControlByName(argument.Left(blank)))
                     : nullptr;
    if (!list)
    {
        LogPrintf("TestSelectRow: no list %s\n", WideToUtf8(argument).GetData());
        return;
    }
    list->SelectItem(std::atoi(WideToUtf8(argument.Mid(blank + 1)).GetData()));
    CSignal::EmitNoArgs(list->m_onRowClicked);
}

void CMyApp::OnTestKeys(const CStr& argument)
{
    for (u32 i = 0; i < argument.GetLength(); i++)
    {
        // "\b" in the text stands for backspace.
        if (argument[i] == u'\\' && i + 1 < argument.GetLength() && argument[i + 1] == u'b')
        {
            m_testKeys += u'\b';
            i++;
        }
        else
        {
            m_testKeys += argument[i];
        }
    }
}

void CMyApp::TypeNextTestKey()
{
    if (m_testKeys.IsEmpty())
        return;
    const char16_t wanted = m_testKeys[0];
    m_testKeys.Delete(0);
    CKeyboardDialog* keyboard = GetKeyboardDialog();
    if (!keyboard)
        return;
    auto upper = [](char16_t c) {
        CStr one;
        one += c;
        one.MakeUpper();
        return one[0];
    };
    const i32 layout = keyboard->GetLayoutIndex();
    for (i32 key = 0; key < CKeyboardDialog::kKeyCount; key++)
    {
        const char16_t c = keyboard->GetKeyChar(key);
        if (c == 0 || upper(c) != upper(wanted))
            continue;
        CKeyboardKey& button = keyboard->GetKey(layout, key);
        if (!button.IsShown() || !button.IsEnabled())
            break;
        // A tap at the key's middle, as a finger would.
        const CPoint at = button.GetScreenPos();
        const CPoint centre{at.x + button.GetWidth() / 2, at.y + button.GetHeight() / 2};
        CDesktop::Instance().OnMouseDown(centre);
        CDesktop::Instance().OnMouseUp(centre);
        return;
    }
    m_testKeysRefused++;
    LogPrintf("TestKeys: key U+%04X types nothing\n", static_cast<unsigned>(wanted));
}

void CMyApp::OnTestGpsPosition(const CStr& argument)
{
    const TestArguments a = ParseTestArguments(argument, 2);
    m_address.m_lastGpsPosition = CGeoPoint(a.numbers[0], a.numbers[1]);
    m_address.m_lastGpsPositionValid = 1;
    m_address.m_lastGpsPositionTick = plat::TickMs();
}

void CMyApp::OnTestMapAt(const CStr& argument)
{
    // "TestMapAt LAT LON [METRES]" (1/3,600,000 degree): the map centred
    // there as a first start leaves it; without metres at the screen's own
    // first zoom with "navdlg.zoomPos" unset.
    const TestArguments a = ParseTestArguments(argument, 3);
    if (!m_navDialog)
        return;
    CMapView& view = m_navDialog->GetMapView();
    const CVector3 point = GeoPointToVector(CGeoPoint(a.numbers[0], a.numbers[1]));
    CVector3 target = point;
    target.Shift12();
    view.m_followPoint = target;
    view.SetCenter(point, /*markDirty=*/true);
    if (a.numbers[2] > 0)
    {
        m_navDialog->SetZoomPos(static_cast<i64>(a.numbers[2]) << 32);
    }
    else
    {
        g_navZoomPos.Set(0);
        SetViewZoomFromFixed(view, static_cast<i64>(kInitialViewDistance) << 32);
        m_navDialog->RequestMapRedraw(true);
    }
}

void CMyApp::OnTestLater(const CStr& argument)
{
    const TestArguments a = ParseTestArguments(argument, 1);
    m_testLater.push_back({a.numbers[0], a.rest});
}

void CMyApp::RunLaterTestCommands()
{
    for (size_t i = 0; i < m_testLater.size();)
    {
        if (m_testLater[i].first-- > 0)
        {
            i++;
            continue;
        }
        const CStr command = m_testLater[i].second;
        m_testLater.erase(m_testLater.begin() + static_cast<std::ptrdiff_t>(i));
        PostCommand(command.GetString());
    }
}

void CMyApp::OnTestTrackName(const CStr& argument)
{
    g_fileDlgFileName.Set(argument);
}

void CMyApp::OnTestTrackWait(const CStr& argument)
{
    u32 position = 0;
    const CStr mode = argument.Tokenize(u" ", position);
    const CStr percent = argument.Tokenize(u" ", position);
    m_trackWait.SetMode(std::atoi(WideToUtf8String(mode).c_str()));
    ShowDialog(&m_trackWait);
    m_trackWait.SetProgress(std::atoi(WideToUtf8String(percent).c_str()));
}

void CMyApp::OnTestSimpleEdit(const CStr& argument)
{
    u32 position = 0;
    const CStr title = argument.Tokenize(u" ", position);
    const CStr label = argument.Tokenize(u" ", position);
    m_simpleEdit.SetTitle(title);
    m_simpleEdit.SetLabelText(label);
    // The text after the blank that ended the prompt id.
    m_simpleEdit.GetEdit().SetText(position + 1 < argument.GetLength() ? argument.Mid(position + 1) : CStr());
    ShowDialogIfNotTop(&m_simpleEdit);
}

void CMyApp::OnTestGuidance(const CStr& argument)
{
    if (!m_navDialog)
        return;
    const TestArguments a = ParseTestArguments(argument, 3);
    const CFixed remaining = CFixed::FromInt(std::max(a.numbers[2], 0));
    m_navDialog->UpdateManeuverPanel({navcon::ManoeuvreEntry{navcon::kManoeuvreTurn, a.numbers[0], 0}},
                                     CFixed::FromInt(a.numbers[1]), CFixed());
    m_navDialog->UpdateArrivalPanel(remaining, CFixed::FromInt(std::max(a.numbers[2], 0) / 12));
    CLinkInfo link;
    link.id = 1;
    link.name = a.rest;
    link.shapeValue = 50;
    m_navDialog->UpdateStreetNameText(&link);
    m_navDialog->UpdateSpeedLimitSign(13.0f);
    m_navDialog->RequestMapRedraw(true);
}

void CMyApp::OnTestRouteStatus(const CStr& argument)
{
    if (!m_navDialog)
        return;
    const TestArguments a = ParseTestArguments(argument, 1);
    m_navDialog->UpdateRouteStatus(a.rest.GetString(), static_cast<u32>(a.numbers[0]));
}

void CMyApp::OnTestRoutePointInfo(const CStr& argument)
{
    const TestArguments a = ParseTestArguments(argument, 1);
    const std::vector<RoutePoint>& points = g_routePlan.Get().points;
    if (a.numbers[0] < 1 || static_cast<size_t>(a.numbers[0]) > points.size())
        return;
    m_testRoutePoint = points[static_cast<size_t>(a.numbers[0]) - 1];
    if (GetTopDialog() != &m_routePointInfo)
        m_routePointInfo.Edit(m_testRoutePoint);
}

void CMyApp::OnTestRouteProgress(const CStr& argument)
{
    if (!m_navDialog)
        return;
    const TestArguments a = ParseTestArguments(argument, 1);
    m_navDialog->BeginRoutingProgress();
    // Updates within half a second of the start are held back.
    plat::SleepMs(501);
    m_navDialog->ShowRoutingProgress(a.numbers[0]);
    m_navDialog->RequestMapRedraw(true);
}
