// The voice dialog's voice packages: the scan of the voices folder, the
// language table, mounting the selected speaker, and the language chooser and
// speaker dialog it drives.
#include "dialogs/settings/voice_dialog.h"
#include "dialogs/settings/voice_select_dialog.h"
#include "dialogs/settings/pack_description.h"

#include "core/fsys.h"
#include "core/text_convert.h"
#include "dialogs/menus/choice_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "shell/shell_services.h"
#include "speech/voice_packs.h"

namespace
{
// Where each package is mounted while its description is read.
constexpr char16_t kScanMount[] = u"/?vcetmp";
// The gender letter of a package's file name: its fifth character.
constexpr u32 kGenderIndex = 4;

// Relies on a fixed position, which fits a three-letter code: "eng_f1.fpak" gives 'f', but
// "en_f1.fpak" gives '1'. A name of four characters or fewer gives 0, which matches neither
// gender. Case is kept, so 'F' is not 'f'.
char16_t GenderLetter(const CStr& file)
{
    return file.GetLength() > kGenderIndex ? file.GetAt(kGenderIndex) : u'\0';
}
} // namespace

fsys::CFileSystem& CVoiceDialog::FileSystem() const
{
    return m_fs ? *m_fs : fsys::CFileSystem::Instance();
}

// Must run before ScanVoicePackages, because BuildLanguageTable does nothing without a chooser.
// Either dialog may be null; its buttons are then not connected.
void CVoiceDialog::BindChoiceDialog(CChoiceDialog* chooser, CVoiceSelectDialog* speakerDialog)
{
    m_chooser = chooser;
    m_speakerDialog = speakerDialog;
    if (chooser)
    {
        KeepConnection(
            CSignal::Connect(chooser->GetBackButton().m_onClicked, MakeDelegate(this, &CVoiceDialog::RevertVoiceChoice)));
        // Each button carries its own index into the shared handler. That index is also the row in
        // m_languages, since FillLanguageButtons puts language i on button i.
        for (i32 i = 0; i < CChoiceDialog::kButtonCount; i++)
            KeepConnection(CSignal::Connect(chooser->GetButton(i)->m_onClicked,
                                            MakeBoundDelegate(MakeDelegate(this, &CVoiceDialog::OnLanguageButton), i)));
    }
    if (speakerDialog)
    {
        auto click = [this](CButton& button, void (CVoiceDialog::*handler)()) {
            KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
        };
        // Returns to the snapshot taken when the voice dialog was shown, not to the choice in
        // force when this dialog opened.
        click(speakerDialog->m_backButton, &CVoiceDialog::RevertVoiceChoice);
        click(speakerDialog->m_testButton, &CVoiceDialog::OnTest);
        click(speakerDialog->m_okButton, &CVoiceDialog::OnOk);
        click(speakerDialog->m_applyButton, &CVoiceDialog::OnOk);
        click(speakerDialog->m_leftButton, &CVoiceDialog::OnPrevSpeaker);
        click(speakerDialog->m_rightButton, &CVoiceDialog::OnNextSpeaker);
    }
}

void CVoiceDialog::ScanVoicePackages()
{
    fsys::CFileSystem& fs = FileSystem();
    const CStr folder = fs.GetRealPath(u"voices");
    g_voicePackFiles.Clear();
    g_voicePackIds.Clear();

    std::vector<CStr> names;
    // unused
    if (folder.IsNotEmpty())
        ListFilesByPattern(folder + u"/*.fpak", names, /*includeHidden=*/false);
    if (!names.empty())
    {
        for (const CStr& name : names)
        {
            // A package without a readable description is left out of both lists. Files and
            // descriptions are appended in pairs, so the same index means the same package in
            // each; ShowVoiceInfo depends on that.
            const std::optional<CStr> description = ReadPackDescription(fs, folder + u"/" + name, kScanMount);
            if (!description)
                continue;
            g_voicePackFiles.Append(name);
            g_voicePackIds.Append(*description);
        }
        // The table must exist before a selection is made, since the change handlers and the mount
        // look the file up in it.
        BuildLanguageTable();
        // With both variables at -1, setting the language to 0 shows its flag but mounts nothing,
        // as speaker -1 names no file. Setting the speaker to 1 below then mounts the first
        // package.
        if (g_voiceLang.Get() < 0)
            g_voiceLang.Set(0);
        // Speakers are numbered from 1: a speaker below that is repaired the
        // way a missing choice is (its change handler mounts).
        if (g_voiceType.Get() >= 1)
            MountSelectedVoice();
        else
            g_voiceType.Set(1);
    }

    // The voice and test buttons and the "no voices" label exclude each other, decided by whether
    // the table has a language.
    const bool any = !m_languages.empty();
    m_voiceButton.SetVisible(any);
    m_testButton.SetVisible(any);
    m_noVoicesLabel.SetVisible(!any);
}

// Groups the packages by code in order of first appearance. The files eng_f1, deu_m1, eng_m2 give
// the rows {eng, eng_f1, eng_m2} and {deu, deu_m1}, so language 0 with speaker 2 is eng_m2. The
// stored language number is a row of this table, so its meaning depends on that order.
void CVoiceDialog::BuildLanguageTable()
{
    if (!m_chooser)
        return;
    m_languages.clear();
    const std::vector<CStr>& files = g_voicePackFiles.Get();
    // Stops at the shorter list, so a file is used only if it has a description.
    for (u32 i = 0; i < g_voicePackIds.GetSize() && i < files.size(); i++)
    {
        const CStr& name = files[i];
        // Find gives the length when there is no match, so a name without an underscore becomes
        // its own code.
        const CStr code = name.Left(name.Find(u'_'));
        bool placed = false;
        for (std::vector<CStr>& entry : m_languages)
        {
            if (entry[0] == code)
            {
                entry.push_back(name);
                placed = true;
                break;
            }
        }
        if (!placed)
            m_languages.push_back({code, name});
    }
}

// Position 0 of a row holds the code, so speaker numbers from 1 index the row directly: a row of
// three entries has speakers 1 and 2. An empty result means the selection names no package, and
// callers then leave everything as it is.
CStr CVoiceDialog::SelectedFile() const
{
    const i32 lang = g_voiceLang.Get();
    const i32 type = g_voiceType.Get();
    if (m_languages.empty() || lang < 0 || type < 1 || static_cast<size_t>(lang) >= m_languages.size())
        return CStr();
    const std::vector<CStr>& entry = m_languages[static_cast<size_t>(lang)];
    if (static_cast<size_t>(type) >= entry.size())
        return CStr();
    return entry[static_cast<size_t>(type)];
}

void CVoiceDialog::MountSelectedVoice()
{
    const CStr file = SelectedFile();
    if (file.IsEmpty())
        return;
    // The package that does not open leaves the voice mounted before;
    // without the common pack the speaker is mounted but the sentences are
    // not rebuilt.
    if (speechnav::MountVoicePackage(file, &FileSystem()) != speechnav::VoiceMountResult::Mounted)
        return;
    // Reached only after a full mount, so the name and picture shown here belong to the voice that
    // will speak.
    ShowVoiceInfo();
    QueueCommand(CStr(u"RebuildSentences"));
}

void CVoiceDialog::OnVoiceLangChanged(CVar&)
{
    if (m_languages.empty())
        return;
    // The flag follows the language even if the current speaker number does not exist in it. The
    // number stays as it is, and nothing is mounted until it fits.
    ShowLanguageFlags();
    MountSelectedVoice();
}

void CVoiceDialog::OnVoiceTypeChanged(CVar&)
{
    MountSelectedVoice();
}

bool CVoiceDialog::SelectVoiceByCode(const CStr& code, const CStr& gender)
{
    if (m_languages.empty())
        return false;
    // Starts from the current language, which stays the choice when the code is empty or matches
    // no row.
    i32 index = g_voiceLang.Get();
    if (code.IsNotEmpty())
    {
        CStr lower = code;
        // Only the requested code is lowered, so a package is found this way only if its file name
        // has a lower-case code.
        lower.MakeLower();
        for (size_t i = 0; i < m_languages.size(); i++)
        {
            if (!m_languages[i].empty() && m_languages[i][0] == lower)
            {
                index = static_cast<i32>(i);
                break;
            }
        }
    }
    if (index < 0 || static_cast<size_t>(index) >= m_languages.size())
        return false;
    const std::vector<CStr>& entry = m_languages[static_cast<size_t>(index)];
    if (entry.size() < 2)
        return false;
    // The language is stored before the gender is looked at, so the speaker number set below is
    // read against the new row. A false result from here on can therefore leave the language
    // changed.
    g_voiceLang.Set(index);
    if (gender.IsEmpty())
        return true;
    CStr lowerGender = gender;
    lowerGender.MakeLower();
    // Only the first letter counts, so "Female" and "f" ask for the same thing.
    const char16_t letter = lowerGender.GetAt(0);
    if (letter != u'f' && letter != u'm')
        return false;
    // Begins at 1 to pass over the code; k is then the speaker number itself. The first package
    // with the letter wins.
    for (size_t k = 1; k < entry.size(); k++)
    {
        if (GenderLetter(entry[k]) == letter)
        {
            g_voiceType.Set(static_cast<i32>(k));
            return true;
        }
    }
    return false;
}

CStr CVoiceDialog::GetLanguageCode(u32 index) const
{
    if (index < m_languages.size() && m_languages[index].size() >= 2)
        return m_languages[index][0];
    return CStr();
}

void CVoiceDialog::FillLanguageButtons()
{
    if (m_languages.empty() || !m_chooser)
        return;
    // Buttons past the last language are hidden; the loop fills at most kLanguageButtons, so
    // further languages get no button.
    m_chooser->HideButtonsFrom(static_cast<i32>(m_languages.size()));
    for (size_t i = 0; i < m_languages.size() && i < static_cast<size_t>(kLanguageButtons); i++)
    {
        CButton* button = m_chooser->GetButton(static_cast<i32>(i));
        // The badge names the language; the skin's placeholder number goes.
        button->SetCaption(CStr());
        button->SetImage(u"_btn_back", u"ico_" + m_languages[i][0]);
        button->SetImage(u"_btn_back_p", u"ico_p_" + m_languages[i][0]);
    }
}

void CVoiceDialog::ShowLanguageFlags()
{
    const i32 lang = g_voiceLang.Get();
    if (m_languages.empty() || lang < 0 || static_cast<size_t>(lang) >= m_languages.size())
        return;
    const CStr image = u"ico_" + m_languages[static_cast<size_t>(lang)][0];
    if (m_speakerDialog)
        m_speakerDialog->m_flagPicture.SetImage(u"contents", image);
    m_flagPicture.SetImage(u"contents", image);
}

// Find returns the length when it finds nothing, which is the test used twice here. For "English
// (Name)" open is 8 and close is 13, so Mid(9, 4) gives "Name". The search for ")" starts after
// the "(", so an earlier one is ignored.
CStr CVoiceDialog::SpeakerNameOf(const CStr& description)
{
    const u32 open = description.Find(u'(');
    if (open == description.GetLength())
        return description;
    const u32 close = description.Find(u')', open + 1);
    if (close == description.GetLength())
        return description;
    return description.Mid(open + 1, close - open - 1);
}

void CVoiceDialog::ShowVoiceInfo()
{
    const CStr file = SelectedFile();
    if (file.IsEmpty())
        return;
    const std::vector<CStr>& files = g_voicePackFiles.Get();
    CStr description;
    // The language table holds file names only, in grouped order, so the description is found by
    // searching the file list for the name and taking the same index.
    for (u32 j = 0; j < files.size(); j++)
    {
        if (files[j] == file)
        {
            description = g_voicePackIds.GetAt(j);
            break;
        }
    }
    const char16_t letter = GenderLetter(file);
    const char16_t* picture = letter == u'f' ? u"female" : (letter == u'm' ? u"male" : u"unknown");
    const CStr name = SpeakerNameOf(description);
    // The index is in range because SelectedFile returned a name. One is taken off for the code at
    // the front of the row.
    const size_t speakers = m_languages[static_cast<size_t>(g_voiceLang.Get())].size() - 1;
    CStr numbers;
    numbers.Format(u"%d / %d", g_voiceType.Get(), static_cast<i32>(speakers));
    if (m_speakerDialog)
    {
        m_speakerDialog->m_speakerPicture.SetImage(u"contents", picture);
        m_speakerDialog->m_speakerName.SetText(name);
    }
    m_speakerName.SetText(name);
    if (m_speakerDialog)
        m_speakerDialog->m_voiceNumbers.SetText(numbers);
}

void CVoiceDialog::RevertVoiceChoice()
{
    // Speaker first, then language, as in RevertEdit: the last one to change sees the restored
    // pair and mounts it.
    g_voiceType.Set(m_snapshot.voiceType);
    g_voiceLang.Set(m_snapshot.voiceLang);
    g_voicePackFiles.Set(m_snapshot.packFiles);
    g_voicePackIds.Set(m_snapshot.packIds);
}

void CVoiceDialog::OnLanguageButton(i32 index)
{
    if (g_voiceLang.Get() != index)
    {
        // Going from speaker 3 to a language with a single speaker mounts nothing at this point;
        // the reset to speaker 1 then does. If the speaker was already 1, this line does the
        // mounting and the next changes nothing.
        g_voiceLang.Set(index);
        g_voiceType.Set(1);
    }
    if (m_speakerDialog)
        ShowDialog(m_speakerDialog);
}

i32 CVoiceDialog::SelectedSpeakerCount() const
{
    const i32 lang = g_voiceLang.Get();
    if (lang < 0 || static_cast<size_t>(lang) >= m_languages.size())
        return 0;
    return static_cast<i32>(m_languages[static_cast<size_t>(lang)].size()) - 1;
}

void CVoiceDialog::OnPrevSpeaker()
{
    const i32 n = SelectedSpeakerCount();
    const i32 k = g_voiceType.Get();
    if (n < 1 || k < 1 || k > n)
        return; // names no speaker: nothing changes
    // Speaker numbers run from 1 to n and wrap: with three speakers, 1 goes to 3. Storing the
    // number is enough, as its change handler mounts the voice and updates the display.
    g_voiceType.Set(k == 1 ? n : k - 1);
}

void CVoiceDialog::OnNextSpeaker()
{
    const i32 n = SelectedSpeakerCount();
    const i32 k = g_voiceType.Get();
    if (n < 1 || k < 1 || k > n)
        return;
    // The other end of the wrap: with three speakers, 3 goes to 1. With a single speaker the value
    // stays 1, so nothing is announced or mounted again.
    g_voiceType.Set(k == n ? 1 : k + 1);
}
