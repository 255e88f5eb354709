#include "dialogs/menus/confirm_dialog.h"

#include "core/cvar.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"

#include <algorithm>

CBoolCVar& ConfirmNoticeWantedVar()
{
    static CBoolCVar var(u"confirmdlg.appType", true);
    return var;
}

CBoolCVar& ConfirmRerouteVar()
{
    static CBoolCVar var(u"confirmdlg.wpReroute", true);
    return var;
}

namespace
{
// Registered with the others at start-up, so that they are saved and loaded
// even before the first box is shown.
[[maybe_unused]] const CBoolCVar& g_noticeWantedRegistered = ConfirmNoticeWantedVar();
[[maybe_unused]] const CBoolCVar& g_rerouteRegistered = ConfirmRerouteVar();

constexpr i32 kTypeYesNo = 1;
constexpr i32 kTypeQuit = 2;
constexpr i32 kTypeOneTimeNotice = 6;
constexpr i32 kTypeWaypoint = 7;
constexpr i32 kMenuPanel = 2;
constexpr i32 kNoticePanel = 3;

// What a menu button of panel 2 shows: a caption (a text id) and the images
// of its normal and pressed looks.
struct MenuButtonLook
{
    const char16_t* caption;
    const char16_t* image;
    const char16_t* imagePressed;
};

// Panel 2 for the types 2 to 5 and 7. A null caption hides the button.
struct MenuLook
{
    i32 type;
    const char16_t* title;
    MenuButtonLook buttons[CConfirmDialog::kMenuButtonCount];
    bool picture;  // "p2_pict" shown
    bool checkBox; // "p2_checkBox1" shown
};

const MenuLook kMenuLooks[] = {
    {kTypeQuit,
     nullptr, // built from two texts
     {{u"menu_quit_title", u"ico_exit_nobg", u"ico_exit_nobg_p"},
      {u"menu_minimize_title", u"ico_minimize_nobg", u"ico_minimize_nobg_p"},
      {nullptr, nullptr, nullptr}},
     false,
     false},
    {3,
     u"menu_navigation_dest_title",
     {{u"dlg_address_showmap", u"ico_search_nobg", u"ico_search_nobg_p"},
      {u"menu_navigate_to_title", u"ico_ok_nobg", u"ico_ok_nobg_p"},
      {u"popup_ho_changepoint", u"ico_settings_nobg", u"ico_settings_nobg_p"}},
     true,
     false},
    {4,
     u"menu_navigation_dest_title",
     {{u"dlg_address_showmap", u"ico_search_nobg", u"ico_search_nobg_p"},
      {u"menu_navigate_to_title", u"ico_navigateto_nobg", u"ico_navigateto_nobg_p"},
      {u"dlg_confirm_saveas", u"ico_saveas_nobg", u"ico_saveas_nobg_p"}},
     true,
     false},
    {5,
     u"dlg_confirm_saveas",
     {{u"popup_save_home", u"ico_home_nobg", u"ico_home_nobg_p"},
      {u"popup_save_office", u"ico_office_nobg", u"ico_office_nobg_p"},
      {u"popup_save_point", u"ico_fav_nobg", u"ico_fav_nobg_p"}},
     true,
     false},
    {kTypeWaypoint,
     u"",
     {{u"popup_add_waypoint", u"ico_waypoint", u"ico_waypoint"},
      {u"popup_add_dest", u"ico_dest", u"ico_dest"},
      {nullptr, nullptr, nullptr}},
     false,
     true},
};

// A format with one number: element names ("p%d_btnBack" with 2 is
// "p2_btnBack") and the count-down.
CStr Formatted(const char16_t* format, i32 index)
{
    CStr name;
    name.Format(format, index);
    return name;
}

CStr Translated(const char16_t* id)
{
    CStr text(id);
    TranslateText(text);
    return text;
}
} // namespace

CConfirmDialog::CConfirmDialog()
{
    for (CButton* button : {&m_ok, &m_yes})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CConfirmDialog::OnYes)));
    // The back buttons of panels 0 and 1 have no action.
    for (CButton* button : {&m_no, &m_back[2], &m_back[3], &m_p3Ok})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeDelegate(this, &CConfirmDialog::OnNo)));
    for (CButton& button : m_menu)
        KeepConnection(
            CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, &CConfirmDialog::OnMenuButton)));
    KeepConnection(CSignal::Connect(m_panels[1].m_onClicked, MakeDelegate(this, &CConfirmDialog::OnPanelTap)));

    // Until a caller chooses: panel 0 with OK, as a notice.
    m_yes.SetVisible(false);
    m_no.SetVisible(false);
    for (i32 i = 1; i < kPanelCount; i++)
        m_panels[i].SetVisible(false);
}

CConfirmDialog::~CConfirmDialog() = default;

CControl* CConfirmDialog::GetControlByName(const CStr& name)
{
    if (name == u"OKButtonSmall")
        return &m_ok;
    if (name == u"YESButtonSmall")
        return &m_yes;
    if (name == u"NOButtonSmall")
        return &m_no;
    if (name == u"p3_okBtn")
        return &m_p3Ok;
    if (name == u"p3_cbox_0")
        return &m_p3DontShow;
    if (name == u"labAutoClose")
        return &m_autoClose;
    if (name == u"p2_title")
        return &m_p2Title;
    if (name == u"p3_title")
        return &m_p3Title;
    if (name == u"p2_pict")
        return &m_p2Picture;
    if (name == u"p2_checkBox1")
        return &m_p2Reroute;
    for (i32 i = 0; i < kMenuButtonCount; i++)
    {
        if (name == Formatted(u"p2_btn%d", i))
            return &m_menu[i];
    }
    for (i32 i = 0; i < kPanelCount; i++)
    {
        if (name == Formatted(u"p%d_btnBack", i))
            return &m_back[i];
        if (name == Formatted(u"p%d_ctext", i))
            return &m_text[i];
        if (name == Formatted(u"panel_%d", i))
            return &m_panels[i];
    }
    return nullptr;
}

void CConfirmDialog::SetType(i32 type, i32 seconds)
{
    m_armed = seconds >= 1;
    // Seconds beyond what the millisecond count holds wait as long as it can.
    m_msLeft = m_armed ? static_cast<i32>(std::min<i64>(static_cast<i64>(seconds) * 1000, INT32_MAX)) : 0;
    if (type == m_type)
        return;
    m_type = type;
    const bool question = type == kTypeYesNo;
    m_ok.SetVisible(!question);
    m_yes.SetVisible(question);
    m_no.SetVisible(question);
}

void CConfirmDialog::SelectPanel(i32 index)
{
    if (index < 0 || index >= kPanelCount)
        return;
    m_panel = index;
    for (i32 i = 0; i < kPanelCount; i++)
        m_panels[i].SetVisible(i == index);
}

void CConfirmDialog::SetMessage(CStr text)
{
    if (text == u"##NOSET##")
        return;
    TranslateText(text);
    m_text[m_panel].SetText(text);
}

void CConfirmDialog::OnShow()
{
    m_shown = true;
    // An answer belongs to this showing: a box closed by anything but its
    // own buttons (a "CloseDialog" from elsewhere) answers "no", never what
    // the previous question was answered.
    m_answered = false;
    m_result = kResultNo;
    // The count-down is shown while it runs.
    if (m_armed)
        m_autoClose.SetText(Formatted(u"%i", m_msLeft / 1000));
    m_autoClose.SetVisible(m_armed);

    if (m_type == kTypeOneTimeNotice)
    {
        m_p3Title.SetText(CStr(u"dlg_msgbox_title"));
        m_p3DontShow.SetCaption(CStr(u"dlg_confirm_dont_display"));
    }
    else if (m_type >= kTypeQuit && m_type <= kTypeWaypoint)
    {
        SetUpMenuPanel();
    }
}

void CConfirmDialog::SetUpMenuPanel()
{
    const MenuLook* look = nullptr;
    for (const MenuLook& l : kMenuLooks)
    {
        if (l.type == m_type)
            look = &l;
    }
    if (!look)
        return;

    if (look->title)
        m_p2Title.SetText(CStr(look->title));
    else
        m_p2Title.SetText(Translated(u"menu_quit_title") + u"/" + Translated(u"menu_minimize_title"));

    for (i32 i = 0; i < kMenuButtonCount; i++)
    {
        const MenuButtonLook& b = look->buttons[i];
        CButton& button = m_menu[i];
        if (!b.caption)
        {
            button.SetVisible(false);
            continue;
        }
        button.SetCaption(CStr(b.caption));
        button.SetImage(CStr(u"btn_contents"), CStr(b.image));
        button.SetImage(CStr(u"btn_contents_p"), CStr(b.imagePressed));
        button.Invalidate(/*onlyIfShown=*/true);
        button.SetVisible(true);
    }
    // The picture belongs to the destination menus; the quit and waypoint
    // menus leave it out (and the next destination menu brings it back).
    m_p2Picture.SetVisible(look->picture);
    // The skin's picture is what a menu without a picture of its own shows.
    const CStr skinPicture = m_p2Picture.MapImageName(CStr(u"contents"));
    if (m_skinPicture.IsEmpty() || skinPicture != m_shownMenuPicture)
        m_skinPicture = skinPicture;
    m_shownMenuPicture = m_menuPicture.IsEmpty() ? m_skinPicture : m_menuPicture;
    m_p2Picture.SetImage(CStr(u"contents"), m_shownMenuPicture);
    if (m_menuPicture.IsNotEmpty())
    {
        m_p2Picture.SetVisible(true);
        m_p2Picture.Invalidate(/*onlyIfShown=*/true);
    }
    m_p2Reroute.SetVisible(look->checkBox);
    if (look->checkBox)
    {
        m_p2Reroute.SetCaption(CStr(u"dlg_confirm_reroute"));
        m_p2Reroute.SetChecked(ConfirmRerouteVar().Get());
    }
}

void CConfirmDialog::OnClose()
{
    m_shown = false;
    m_menuPicture.Clear();
    m_autoClose.SetVisible(false);
    if (m_type == kTypeWaypoint)
        ConfirmRerouteVar().Set(m_p2Reroute.IsChecked()); // notifies only on a change
}

void CConfirmDialog::OnTick(u32 elapsedMs)
{
    if (!m_armed || !IsShown())
        return;
    if (m_msLeft > 0)
    {
        m_autoClose.SetText(Formatted(u"%i", m_msLeft / 1000));
        m_msLeft = static_cast<i32>(std::max<i64>(static_cast<i64>(m_msLeft) - elapsedMs, 0));
    }
    // Run out: close, but only the box itself; under another dialog it waits.
    if (m_msLeft <= 0 && GetTopDialog() == this)
    {
        m_armed = false;
        m_msLeft = 0;
        Answer(kResultTimeout, /*saveSettings=*/false);
    }
}

void CConfirmDialog::Answer(i32 result, bool saveSettings)
{
    // One answer per showing: a second tap, or the count-down ending in the
    // frame of a tap, must not close the dialog below as well.
    if (m_answered)
        return;
    m_answered = true;
    m_armed = false;
    m_result = result;
    if (saveSettings)
        QueueCommand(CStr(u"SaveSettings"));
    QueueCommand(CStr(u"CloseDialog"));
}

void CConfirmDialog::OnYes()
{
    Answer(kResultYes, /*saveSettings=*/false);
}

void CConfirmDialog::OnNo()
{
    // The one-time notice ticked "do not show again": it is switched off for
    // good, and saved at once.
    bool save = false;
    if (!m_answered && m_type == kTypeOneTimeNotice && m_p3DontShow.IsChecked() && ConfirmNoticeWantedVar().Get())
    {
        ConfirmNoticeWantedVar().Set(false);
        save = true;
    }
    Answer(kResultNo, save);
}

void CConfirmDialog::OnMenuButton(CControl* sender)
{
    for (i32 i = 0; i < kMenuButtonCount; i++)
    {
        if (sender == &m_menu[i])
            Answer(kResultMenu0 + i, /*saveSettings=*/false);
    }
}

void CConfirmDialog::OnPanelTap()
{
    if (m_armed)
        Answer(kResultNo, /*saveSettings=*/false);
}

i32 RunConfirmBox(CConfirmDialog& dialog, i32 type, const CStr& message, i32 seconds, i32 panel,
                  const std::function<bool()>& pumpFrame)
{
    if (dialog.IsOpen())
        return CConfirmDialog::kResultTimeout;
    dialog.SetType(type, seconds);
    dialog.SelectPanel(panel);
    // The message is in place before the first frame shows the box.
    dialog.SetMessage(message);
    if (!ShowDialog(&dialog))
        return CConfirmDialog::kResultTimeout;
    while (dialog.IsOpen())
    {
        if (!pumpFrame || !pumpFrame())
            return CConfirmDialog::kResultTimeout;
        dialog.SetMessage(message);
    }
    return dialog.GetResult();
}
