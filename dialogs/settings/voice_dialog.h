// CVoiceDialog (skin "voice", registered "voiceDlg"): the settings of spoken
// guidance. Speech on and off, the speech volume, the automatic speed-
// dependent volume and its lowest value, the spoken warnings, a test
// sentence, and the voice: the voice packages found at start-up, grouped by
// the language code of their file names, the mounted speaker, and the two
// dialogs that choose them (the shared chooser "voice_set1" for the language,
// CVoiceSelectDialog "voice_set2" for the speaker).
//
// Settings pattern: showing the dialog takes an edit snapshot of eight
// values and the two package lists; controls write their variables at once
// (each write notified); OK hands on the volume, closes and saves the
// configuration when a snapshot value changed; Back writes the snapshot back
// and closes. Controls follow their variables through the change signals.
//
// Voice packages: pack files "<code>_<gender letter>..." in the folder of the
// link "voices", each with an "id.tag" description ("Language (Name)"); the
// selection is "voicedlg.voiceLang" (an entry of the language table) and
// "voicedlg.voiceType" (its speaker, from 1). The selected package is
// mounted at "/speechnav" with the common "voicesUNI/uni.fpak" at
// "/speechnavUNI" (speech/voice_packs.h), after which "RebuildSentences" is
// queued.
//
// The dialog owns the spoken volume of the whole program: SetVolume hands
// it to the speech player as its volume word. Main thread only; the player's
// volume word is the one datum shared with its thread, behind its own lock.
//
// Here: CVoiceDialog (voice_dialog.*, voice_packages.cpp; registered
// "voiceDlg"): the variables "voicedlg.speech", ".voiceType", ".voiceLang",
// ".volume", ".auto_volumeMinimum", ".fpakFiles", ".fpakIds", ".speechMap",
// ".commFail", ".sigLost", ".trackingLost", ".autoVolume" (globals g_voice*);
// SetVolume (0..65535, handed to the player as v | v << 16 through
// CSpeechQueue::SetVolume, only when the pending word differs); three option
// pages; OK ("CloseDialog", "SaveCVars" when one of the eight snapshot values
// changed) and Back (the snapshot written back, "CloseDialog"); the test
// sentence "test"; ScanVoicePackages (each pack mounted at "/?vcetmp" only to
// read "id.tag"), BuildLanguageTable (code = the file name before its first
// "_"), MountSelectedVoice (speech/voice_packs.h; "RebuildSentences" queued
// only when the common pack mounted too), SelectVoiceByCode, GetLanguageCode,
// the chooser's badges, the speaker arrows (wrap).
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "core/types.h"
#include "dialogs/settings/step_scroll_bar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "navscreen/nav_small_dialogs.h"

#include <vector>

class CChoiceDialog;
class CVoiceSelectDialog;
namespace fsys
{
class CFileSystem;
}
namespace navcon
{
class CNavController;
}
namespace speechnav
{
class CSoundQueue;
class CSpeechQueue;
class CSpeechTable;
}

// The dialog's configuration variables.
extern CBoolCVar g_voiceSpeech;             // "voicedlg.speech", true
extern CIntCVar g_voiceType;                // "voicedlg.voiceType", -1 (speakers from 1)
extern CIntCVar g_voiceLang;                // "voicedlg.voiceLang", -1
extern CIntCVar g_voiceVolume;              // "voicedlg.volume", 43690
extern CIntCVar g_voiceAutoVolumeMinimum;   // "voicedlg.auto_volumeMinimum", 43690
extern CStringListCVar g_voicePackFiles;    // "voicedlg.fpakFiles"
extern CStringListCVar g_voicePackIds;      // "voicedlg.fpakIds"
extern CBoolCVar g_voiceSpeechMap;          // "voicedlg.speechMap", true
extern CBoolCVar g_voiceCommFail;           // "voicedlg.commFail", true
extern CBoolCVar g_voiceSigLost;            // "voicedlg.sigLost", false
extern CBoolCVar g_voiceTrackingLost;       // "voicedlg.trackingLost", false
extern CBoolCVar g_voiceAutoVolume;         // "voicedlg.autoVolume", false

class CVoiceDialog : public CDialog, public IVoiceVolume
{
public:
    static constexpr i32 kVolumeMaximum = 65535;
    static constexpr i32 kVolumeStep = 3276;
    static constexpr i32 kPageCount = 3;
    // Buttons of the language chooser.
    static constexpr i32 kLanguageButtons = 16;

    CVoiceDialog();
    ~CVoiceDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // --- what start-up gives it (each may be null) ---
    // The player (volume and the test sentence's wake-up), the sound queue
    // the test sentence goes to, and the sentence table that expands it.
    void SetSpeech(speechnav::CSpeechQueue* player, speechnav::CSoundQueue* sounds, speechnav::CSpeechTable* table);
    void SetNavController(navcon::CNavController* controller);
    // The tree the voices are mounted in; null: the process-wide one.
    void SetFileSystem(fsys::CFileSystem* fs) { m_fs = fs; }

    // --- volume and options ---
    // Clamps to 0..65535, stores "voicedlg.volume" (notified when it changed)
    // and hands the player the volume word when it differs from its pending one.
    void SetVolume(i32 volume) override;
    // The sound-on box ("speechCheckBox"), as the quick volume reads it.
    bool IsSoundOn() const override { return m_speechCheck.IsChecked(); }
    void OnVolumeScroll();
    // "voicedlg.speech" from "speechCheckBox", then Rule A.
    void UpdateSpeechControls();
    void ShowPage();
    void OnPageButton(CControl* sender);
    void OnVolumeDown();
    void OnVolumeUp();
    void OnMinimumDown();
    void OnMinimumUp();
    void OnMinimumScroll();
    void OnAutoVolumeClicked();
    void OnSpeechMapClicked();
    void OnCommFailClicked();
    void OnSigLostClicked();
    void OnTrackingLostClicked();
    void OnOk();
    void OnBack();
    void BeginEdit();
    void RevertEdit();
    // The test sentence ("test") through the sentence table to the player.
    void OnTest();
    void OnVoiceButton();

    // --- voice packages, language and speaker ---
    void BindChoiceDialog(CChoiceDialog* chooser, CVoiceSelectDialog* speakerDialog);
    void ScanVoicePackages();
    void BuildLanguageTable();
    void MountSelectedVoice();
    // Code "" keeps the language; gender "" keeps the speaker.
    bool SelectVoiceByCode(const CStr& code, const CStr& gender);
    CStr GetLanguageCode(u32 index) const;
    void FillLanguageButtons();
    void ShowLanguageFlags();
    void ShowVoiceInfo();
    void RevertVoiceChoice();
    void OnLanguageButton(i32 index);
    void OnPrevSpeaker();
    void OnNextSpeaker();

    // The speaker's name in a description: the text between its first "("
    // and the next ")"; the whole description when there is no such pair.
    static CStr SpeakerNameOf(const CStr& description);

    // --- state, for the application and tests ---
    i32 GetPage() const { return m_page; }
    const std::vector<std::vector<CStr>>& GetLanguageTable() const { return m_languages; }
    CChoiceDialog* GetChooser() const { return m_chooser; }
    CVoiceSelectDialog* GetSpeakerDialog() const { return m_speakerDialog; }
    // Whether spoken output is on as the tick sees it ("speechCheckBox").
    bool IsSpeechChecked() const { return m_speechCheck.IsChecked(); }
    // The sound-on box, which "Volume -mute" toggles.
    CButton& GetSpeechCheckBox() { return m_speechCheck; }
    CStepScrollBar& GetVolumeSlider() { return m_volumeBar; }
    CStepScrollBar& GetMinimumSlider() { return m_minimumBar; }

private:
    // The edit snapshot.
    struct Snapshot
    {
        bool speech = true;
        i32 voiceType = -1;
        i32 voiceLang = -1;
        i32 volume = 43690;
        bool commFail = true;
        bool sigLost = false;
        bool speechMap = true;
        bool trackingLost = false;
        std::vector<CStr> packFiles;
        std::vector<CStr> packIds;
    };

    void OnVolumeChanged(CVar& var);
    void OnSpeechChanged(CVar& var);
    void OnSpeechMapChanged(CVar& var);
    void OnCommFailChanged(CVar& var);
    void OnSigLostChanged(CVar& var);
    void OnTrackingLostChanged(CVar& var);
    void OnVoiceLangChanged(CVar& var);
    void OnVoiceTypeChanged(CVar& var);
    void OnLanguageClicked(i32 index);

    // Rule A (speech and automatic volume) or Rule B (automatic volume only),
    // then the step buttons and "autoVolNotice".
    void ApplyVolumeRule(bool speechCounts);
    // A slider step of maximum × 0.05 downwards or upwards.
    static void StepSlider(CScrollBar& bar, bool up);
    // The player's volume word for v, when it differs from the pending one.
    void HandVolumeToPlayer(i32 volume);
    // The speakers of the selected language; 0 when it names none.
    i32 SelectedSpeakerCount() const;
    // The selected package's file name; empty when the selection names none.
    CStr SelectedFile() const;
    fsys::CFileSystem& FileSystem() const;

    // Services.
    speechnav::CSpeechQueue* m_player = nullptr;
    speechnav::CSoundQueue* m_sounds = nullptr;
    speechnav::CSpeechTable* m_table = nullptr;
    navcon::CNavController* m_controller = nullptr;
    fsys::CFileSystem* m_fs = nullptr;
    CChoiceDialog* m_chooser = nullptr;
    CVoiceSelectDialog* m_speakerDialog = nullptr;

    // The voice language table: per language its code, then its packages.
    std::vector<std::vector<CStr>> m_languages;
    i32 m_page = 0;
    Snapshot m_snapshot;

    // Controls.
    CButton m_okButton;
    CButton m_backButton;
    CButton m_testButton;
    CButton m_voiceButton;
    CLabel m_noVoicesLabel;
    CLabel m_voiceTitle;
    CLabel m_volumeTitle;
    CLabel m_optionsTitle;
    CPicture m_flagPicture;
    CLabel m_speakerName;
    CStepScrollBar m_volumeBar;
    CButton m_volumeDown;
    CButton m_volumeUp;
    CStepScrollBar m_minimumBar;
    CButton m_minimumDown;
    CButton m_minimumUp;
    CLabel m_autoVolNotice;
    CButton m_speechCheck;
    CButton m_commFailCheck;
    CButton m_sigLostCheck;
    CButton m_speechMapCheck;
    CButton m_trackingLostCheck;
    CButton m_autoVolumeCheck;
    CPanel m_pages[kPageCount];
    CLabel m_pageIndex;
    CButton m_leftButton;
    CButton m_rightButton;
};
