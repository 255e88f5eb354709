/*
 * Wires four buttons to closing at construction, then resolves skin names to member controls and
 * queues a refresh command once the skin is loaded, leaving the content to that command's handler.
 */
#include "dialogs/settings/voice_select_dialog.h"

#include "gui/app_hooks.h"
#include "shell/dialog_helpers.h"

CVoiceSelectDialog::CVoiceSelectDialog()
{
    for (CButton* button : {&m_applyButton, &m_okButton, &m_backButton})
        KeepConnection(CSignal::Connect(button->m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_confirmButton.m_onClicked, MakeDelegate(this, &CVoiceSelectDialog::OnConfirm)));
}

CControl* CVoiceSelectDialog::GetControlByName(const CStr& name)
{
    struct Binding
    {
        const char16_t* name;
        CControl* control;
    };
    // Built on each call because it holds addresses of this object's own members; the caller gets
    // a pointer that the dialog still owns.
    const Binding bindings[] = {
        {u"testButton", &m_testButton},       {u"applyButton", &m_applyButton},
        {u"okButton", &m_okButton},           {u"backButton", &m_backButton},
        {u"confirmButton", &m_confirmButton}, {u"leftButton", &m_leftButton},
        {u"rightButton", &m_rightButton},     {u"speakerName", &m_speakerName},
        {u"voiceNumbers", &m_voiceNumbers},   {u"currentFlagPicture", &m_flagPicture},
        {u"voiceSpeaker", &m_speakerPicture},
    };
    for (const Binding& b : bindings)
    {
        if (name == b.name)
            return b.control;
    }
    // A name outside the table gives null.
    return nullptr;
}

void CVoiceSelectDialog::OnSkinLoaded()
{
    QueueCommand(CStr(u"VoiceSelectUpdate"));
}

void CVoiceSelectDialog::OnConfirm()
{
    PostCloseDialog();
    // The second post is for the dialog below, once the first has closed this one.
    PostCloseDialog();
}
