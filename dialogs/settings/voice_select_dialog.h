// CVoiceSelectDialog (skin "voice_set2"): the speaker of the chosen voice
// language. Its arrows step through the language's speakers, "testButton"
// plays the test sentence, OK and "applyButton" close it (and the voice
// dialog's OK steps run), Back restores the voice of the voice dialog's
// snapshot, "confirmButton" closes it and the chooser below it. The voice
// dialog (CVoiceDialog::BindChoiceDialog) connects every button but
// "confirmButton"; the dialog itself only closes and, when its skin is read,
// posts "VoiceSelectUpdate" so that the voice dialog fills it.
// Main thread only.
//
// Here: CVoiceSelectDialog (voice_select_dialog.*): the speaker dialog;
// "confirmButton" posts "CloseDialog" twice; its skin load posts
// "VoiceSelectUpdate".
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"

class CVoiceSelectDialog : public CDialog
{
public:
    CVoiceSelectDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;

    // Closes this dialog and the one below it.
    void OnConfirm();

    CButton m_testButton;
    CButton m_applyButton;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_confirmButton;
    CButton m_leftButton;
    CButton m_rightButton;
    CLabel m_speakerName;
    CLabel m_voiceNumbers;
    CPicture m_flagPicture;
    CPicture m_speakerPicture;
};
