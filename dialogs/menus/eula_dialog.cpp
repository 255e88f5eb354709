#include "dialogs/menus/eula_dialog.h"

#include "gui/app_hooks.h"
#include "gui/localize.h"
#include "shell/dialog_helpers.h"

CBoolCVar& LicenseAcceptedVar()
{
    static CBoolCVar var(u"license.accepted", false);
    return var;
}

namespace
{
// Registered at start-up with the others, so that it is loaded and saved
// before the first licence screen is made.
[[maybe_unused]] const CBoolCVar& g_licenseAcceptedRegistered = LicenseAcceptedVar();
} // namespace

CEulaDialog::CEulaDialog()
{
    for (CButton* button : {&m_agree, &m_decline, &m_ok})
        KeepConnection(CSignal::Connect(button->m_onClickedSender, MakeDelegate(this, &CEulaDialog::OnButton)));
}

CEulaDialog::~CEulaDialog() = default;

CControl* CEulaDialog::GetControlByName(const CStr& name)
{
    if (name == u"line1")
        return &m_lines;
    if (name == u"line0")
        return &m_line0;
    if (name == u"line2")
        return &m_line2;
    if (name == u"btnAgree")
        return &m_agree;
    if (name == u"btnDecline")
        return &m_decline;
    if (name == u"okButton")
        return &m_ok;
    if (name == u"icon")
        return &m_icon;
    return nullptr;
}

void CEulaDialog::OnSkinLoaded()
{
    m_text = m_alternateText ? CStr(kAlternateTextId) : CStr(kTextId);
    TranslateText(m_text);
    // Hidden for the about box's reading copy; shown again when the same
    // screen next asks for an answer.
    const bool answers = !(m_alternateText && m_showOnly);
    m_agree.SetVisible(answers);
    m_decline.SetVisible(answers);
    m_line2.SetVisible(answers);
    // The screen is drawn whole at once: the text screen may come up while
    // start-up or the first-run flow keeps the frame busy.
    if (CControl* desktop = GetParent())
        desktop->Invalidate(false);
    else
        Invalidate(false);
    RepaintScreenNow();
}

void CEulaDialog::OnShow()
{
    OnSkinLoaded();
    // The wrap needs the fonts of the skin's text styles, which are
    // otherwise bound at the first paint.
    ResolveResources();
    m_lines.SetWrappedText(m_text);
    m_lines.Invalidate(false);
    // OK and the icon belong to reading and to the first run's screen; the
    // answers alone to the rest. Both ways, so that one screen can change
    // its mode between showings.
    const bool ok = m_firstRun || m_showOnly;
    m_ok.SetVisible(ok);
    m_icon.SetVisible(ok);
}

void CEulaDialog::OnButton(CControl* button)
{
    if (button == &m_agree)
    {
        if (m_alternateText)
            m_agreed = true;
        else if (!LicenseAcceptedVar().Get())
            LicenseAcceptedVar().Set(true);
        QueueCommand(CStr(u"CloseDialog"));
    }
    else if (button == &m_decline)
    {
        QueueCommand(CStr(u"CloseDialog"));
        RunCommand(CStr(u"Quit"));
    }
    else if (button == &m_ok)
    {
        QueueCommand(CStr(u"CloseDialog"));
    }
}
