// The application's speech: the player made at start-up, the voice settings'
// set-up (the voice packages scanned and the chosen voice mounted by the
// voice dialog), the commands "RebuildSentences", "VoiceCommand",
// "VoiceSettings" and "VoiceSelectUpdate", and the services guidance uses to
// say a sentence and to ask how long one takes.
//
// Here: the sound queue, sentence table and player; the player made on the run
// options' output (--audio) once the packs are mounted, stopped first by
// OnExit; the voice dialog's set-up line (SetUpVoiceDialog: the chooser and
// the speaker dialog bound, player, sound queue and sentence table given, no
// navigation controller yet; "VoiceSettings", "VoiceSelectUpdate"); ScanVoices
// after the configuration's notifications (the voice dialog scans "voices" and
// mounts the chosen speaker, which queues "RebuildSentences"; a first start
// takes [application] "voiceLang"/"voiceType" through SelectVoiceByCode);
// "voicedlg.speech" is the speech switch; "VoiceCommand" ("*name" speaks with
// speech off), SpeakSentence and QuerySentenceLength for guidance,
// SilenceSpeech; every sentence logged with its sounds.
#include "shell/app/my_app.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "gui/dialog_manager.h"
#include "shell/command.h"
#include "shell/shell_services.h"

#include <cstdio>

namespace
{
// "junction{cmd=full,data=2,...} distance{...}" for the log.
std::string DescribeSentence(const speechnav::Sentence& sentence)
{
    std::string text;
    for (const speechnav::SentencePart& part : sentence)
    {
        if (!text.empty())
            text += ' ';
        text += WideToUtf8String(part.commandId) + '{';
        bool first = true;
        for (const auto& [key, value] : part.parameters)
        {
            if (!first)
                text += ',';
            first = false;
            text += WideToUtf8String(key) + '=' + WideToUtf8String(value);
        }
        text += '}';
    }
    return text;
}

std::string DescribeSounds(const speechnav::SoundList& sounds)
{
    std::string text;
    for (const CStr& s : sounds)
    {
        if (!text.empty())
            text += ' ';
        text += WideToUtf8String(s);
    }
    return text;
}
} // namespace

void CMyApp::CreatePlayer()
{
    // Speech goes to SDL when a window was asked for: the window may still be
    // being made here, beside the start-up, and is not waited for.
    const plat::Display* display = GetDisplay();
    const bool headless = !display || !display->WindowAsked();
    m_player = std::make_unique<speechnav::CSpeechQueue>(&m_sounds, plat::CreateAudioOut(GetRunOptions().audio, headless));
}

void CMyApp::SetUpVoiceDialog()
{
    m_voice.BindChoiceDialog(&m_choice, &m_voiceSelect);
    m_voice.SetSpeech(m_player.get(), &m_sounds, &m_speechTable);
    // The navigation controller is given when SetupNavigation makes it.
    m_voice.SetNavController(nullptr);
    CSignal::Connect(g_voiceSpeech.m_onChanged, MakeDelegate(this, &CMyApp::OnVoiceSpeechChanged));
    RegisterCommand(u"VoiceSettings", MakeDelegate(this, &CMyApp::OnVoiceSettings));
    RegisterCommand(u"VoiceSelectUpdate", MakeDelegate(this, &CMyApp::OnVoiceSelectUpdate));
}

void CMyApp::ScanVoices()
{
    m_voice.ScanVoicePackages();
    // A first start takes the voice the device's settings.ini names.
    if (m_startMode != 1)
        return;
    CStr code;
    CStr gender;
    GetAppIniString(u"voiceLang", code);
    GetAppIniString(u"voiceType", gender);
    if (code.IsNotEmpty() || gender.IsNotEmpty())
        m_voice.SelectVoiceByCode(code, gender);
}

void CMyApp::OnVoiceSettings(const CStr&)
{
    ShowDialog(&m_voice);
}

void CMyApp::OnVoiceSelectUpdate(const CStr&)
{
    m_voice.ShowVoiceInfo();
    m_voice.ShowLanguageFlags();
}

void CMyApp::OnVoiceSpeechChanged(CVar&)
{
    m_speechEnabled = g_voiceSpeech.Get();
}

void CMyApp::OnRebuildSentences(const CStr&)
{
    const speechnav::SpeechLoadReport report = m_speechTable.LoadSpeechTable();
    for (const std::string& error : report.errors)
        std::fprintf(stderr, "velquor: speech: %s\n", error.c_str());
}

void CMyApp::OnVoiceCommand(const CStr& argument)
{
    if (argument.IsEmpty())
        return;
    CStr command = argument;
    const bool forced = argument.GetAt(0) == u'*';
    if (forced)
    {
        // "*" alone says nothing.
        if (argument.GetLength() < 2)
            return;
        command = argument.Mid(1);
    }
    if (!m_speechEnabled && !forced)
        return;
    speechnav::SoundList sounds;
    m_speechTable.ExpandCommand(command, sounds);
    LogPrintf("speech: %s -> %s", WideToUtf8String(command).c_str(), DescribeSounds(sounds).c_str());
    if (!m_player)
        return;
    m_sounds.Enqueue(sounds);
    m_player->NotifyQueueReady();
}

void CMyApp::SpeakSentence(const speechnav::Sentence& sentence)
{
    if (!m_speechEnabled || sentence.empty())
        return;
    speechnav::SoundList sounds;
    m_speechTable.BuildSentence(sentence, sounds, false);
    LogPrintf("speech: %s -> %s", DescribeSentence(sentence).c_str(), DescribeSounds(sounds).c_str());
    if (!m_player)
        return;
    m_sounds.Enqueue(sounds);
    m_player->NotifyQueueReady();
}

CFixed CMyApp::QuerySentenceLength(const speechnav::Sentence& sentence)
{
    return m_speechTable.GetSentenceLength(sentence);
}

bool CMyApp::SilenceSpeech(u32 timeoutMs)
{
    if (!m_player)
    {
        m_sounds.Clear();
        return true;
    }
    return m_player->Silence(timeoutMs);
}
