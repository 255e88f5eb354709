/*
 * Settles the file name of a recording through two dialogs that reach the rest of the program by
 * commands. The name travels from the edit box through OnOk's checks into g_fileDlgFileName, and
 * the commands sent afterwards carry no name, so the variable must be set first. A change of the
 * variable also flows back into the box. OnShow saves the variable's old value in one static
 * string, which OnBack restores, so OnShow has to come first. The exists dialog only displays a
 * name given by SetFileName and turns each button into commands.
 */
#include "tracks/track_dialogs.h"

#include "core/cvar.h"
#include "core/file_name.h"
#include "gui/geometry.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "platform/clock.h"
#include "shell/app_frame.h"
#include "shell/command.h"

CStringCVar g_fileDlgFileName(u"filedlg.filename");

namespace
{
// The name "filedlg.filename" had when the file-name dialog was last shown.
CStr& PreviousFileName()
{
    static CStr name;
    return name;
}

// Compares the tail without regard to ASCII case, so "Ride.VQT" counts and gets no second
// extension. Only the text is folded, so kTrackExtension must stay in lower case.
bool EndsWithTrackExtension(const CStr& text)
{
    const u32 n = text.GetLength();
    // Five char16_t with the terminator, less one: 4.
    const u32 e = sizeof kTrackExtension / sizeof kTrackExtension[0] - 1;
    // Both lengths are unsigned, so n - e would wrap round for a shorter text.
    if (n < e)
        return false;
    for (u32 i = 0; i < e; ++i)
    {
        char16_t c = text.GetAt(n - e + i);
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kTrackExtension[i])
            return false;
    }
    return true;
}
} // namespace

// --- the file-name dialog ---

CTrackFileNameDialog::CTrackFileNameDialog()
{
    SetKeyboardMode(0);
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CTrackFileNameDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CTrackFileNameDialog::OnBack)));
    KeepConnection(
        CSignal::Connect(g_fileDlgFileName.m_onChanged, MakeDelegate(this, &CTrackFileNameDialog::OnFileNameChanged)));
}

CTrackFileNameDialog::~CTrackFileNameDialog() = default;

CControl* CTrackFileNameDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"editFile")
        return &m_editFile;
    return nullptr;
}

void CTrackFileNameDialog::OnShow()
{
    PreviousFileName() = g_fileDlgFileName.Get();
    const plat::DateTime now = plat::LocalNow();
    CStr text;
    text.Format(u"%04d-%02d-%02d_track", now.year, now.month, now.day);
    // Only the box gets the proposed date name; the variable keeps its value until OK.
    m_editFile.SetText(text);
    CControl::SetFocus(&m_editFile, CControl::kFocusNone);
}

bool CTrackFileNameDialog::OnEnterKey()
{
    // The box holds the focus itself: it is on the focus path and none of
    // its children is.
    if (g_bSmartphone && !(m_editFile.IsOnFocusPath() && !m_editFile.GetFocusedChild()))
        return false;
    // Enter counts as handled even when OnOk refuses the name and the dialog stays open.
    OnOk();
    return true;
}

CStr CTrackFileNameDialog::GetFileName() const
{
    return g_fileDlgFileName.Get();
}

const CStr& CTrackFileNameDialog::GetPreviousFileName()
{
    return PreviousFileName();
}

void CTrackFileNameDialog::OnOk()
{
    const CStr text = m_editFile.GetText();
    // An empty box is ignored: otherwise the extension alone would become the name.
    if (text.IsEmpty())
        return;
    // The name becomes part of a path: only a name of one file is taken.
    const CStr name = EndsWithTrackExtension(text) ? text : text + kTrackExtension;
    if (!IsPlainFileName(name))
    {
        CControl::SetFocus(&m_editFile, CControl::kFocusNone);
        m_editFile.SelectAll();
        return;
    }
    g_fileDlgFileName.Set(name);
    ExecuteCommand(u"CloseDialog");
    PostAppCommand(u"SaveCVars");
    PostAppCommand(u"RecordTrackStart 1");
}

void CTrackFileNameDialog::OnBack()
{
    g_fileDlgFileName.Set(PreviousFileName());
    ExecuteCommand(u"CloseDialog");
}

void CTrackFileNameDialog::OnFileNameChanged(CVar&)
{
    // Keeps the box in step with the variable: "ride" accepted by OK comes back as "ride.vqt".
    m_editFile.SetText(g_fileDlgFileName.Get());
}

// --- the exists dialog ---

CTrackExistsDialog::CTrackExistsDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CTrackExistsDialog::OnBack)));
    KeepConnection(
        CSignal::Connect(m_overwriteButton.m_onClicked, MakeDelegate(this, &CTrackExistsDialog::OnOverwrite)));
    KeepConnection(CSignal::Connect(m_appendButton.m_onClicked, MakeDelegate(this, &CTrackExistsDialog::OnAppend)));
    KeepConnection(CSignal::Connect(m_anotherButton.m_onClicked, MakeDelegate(this, &CTrackExistsDialog::OnAnother)));
}

CControl* CTrackExistsDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"infoLabel")
        return &m_infoLabel;
    if (name == u"fileLabel")
        return &m_fileLabel;
    if (name == u"overwriteButton")
        return &m_overwriteButton;
    if (name == u"appendButton")
        return &m_appendButton;
    if (name == u"anotherButton")
        return &m_anotherButton;
    return nullptr;
}

void CTrackExistsDialog::OnSkinLoaded()
{
    for (CButton* button : {&m_overwriteButton, &m_appendButton, &m_anotherButton})
        button->SetKindName(CStr(u"button"));
    m_infoLabel.SetAlignment(align::kCentre | align::kMiddle);
    CStr question(u"dlg_extrack_label");
    // TranslateText works on the string itself, so the key goes into a variable first.
    TranslateText(question);
    m_infoLabel.SetText(question);
    m_fileLabel.SetText(CStr(u"[ ") + m_fileName + u" ]");
}

void CTrackExistsDialog::SetFileName(const CStr& name)
{
    m_fileName = name;
    // OnSkinLoaded builds the bracketed label from m_fileName, so the name is stored first.
    OnSkinLoaded();
}

void CTrackExistsDialog::OnBack()
{
    ExecuteCommand(u"CloseDialog");
}

void CTrackExistsDialog::OnOverwrite()
{
    // CloseMenu is posted ahead of the start command; the last digit is the only difference from
    // OnAppend.
    PostAppCommand(u"CloseMenu");
    PostAppCommand(u"RecordTrackForceStart 0");
}

void CTrackExistsDialog::OnAppend()
{
    PostAppCommand(u"CloseMenu");
    PostAppCommand(u"RecordTrackForceStart 1");
}

void CTrackExistsDialog::OnAnother()
{
    PostAppCommand(u"RecordTrackFile");
}
