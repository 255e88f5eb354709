// The two dialogs that settle into which file a recording goes:
//
//   CTrackFileNameDialog (skin "track_file"): asks for the file name. The box
//   starts with the local date ("2010-03-05_track"); OK stores the name with
//   ".vqt" in "filedlg.filename", closes, saves the configuration and posts
//   "RecordTrackStart 1". A name that is no plain file name keeps the dialog
//   open with the box selected. Back puts back the name the variable had
//   when the dialog was shown.
//
//   CTrackExistsDialog (skin "extrack"): the file exists; overwrite
//   ("RecordTrackForceStart 0"), append ("RecordTrackForceStart 1") or
//   another name ("RecordTrackFile", which opens the file-name dialog above
//   this one; "CloseMenu" closes both).
//
// Both are members of the application object and act on the rest only
// through commands and the variable. Main thread.
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"

class CStringCVar;
class CVar;

// "filedlg.filename": the file name of the next recording, with ".vqt" and
// without a folder; empty at first.
extern CStringCVar g_fileDlgFileName;

// The extension of track files.
inline constexpr char16_t kTrackExtension[] = u".vqt";

class CTrackFileNameDialog : public CInputDialog
{
public:
    CTrackFileNameDialog();
    ~CTrackFileNameDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;
    // Touch layouts: Enter confirms. With hardware keys only while the name
    // box holds the focus; otherwise the key goes to the focused control.
    bool OnEnterKey() override;

    // The value of "filedlg.filename".
    CStr GetFileName() const;
    // The value "filedlg.filename" had when the dialog was last shown.
    static const CStr& GetPreviousFileName();

    // What the buttons do.
    void OnOk();
    void OnBack();

    CEdit& GetNameBox() { return m_editFile; }

private:
    void OnFileNameChanged(CVar& var);

    CButton m_okButton;
    CButton m_backButton;
    CEdit m_editFile;
};

class CTrackExistsDialog : public CDialog
{
public:
    CTrackExistsDialog();

    CControl* GetControlByName(const CStr& name) override;
    // The three choices as push buttons, the question centred, the name in
    // brackets.
    void OnSkinLoaded() override;

    // Stores the name and refreshes the texts as OnSkinLoaded does.
    void SetFileName(const CStr& name);
    const CStr& GetFileName() const { return m_fileName; }

    CLabel& GetInfoLabel() { return m_infoLabel; }
    CLabel& GetFileLabel() { return m_fileLabel; }

private:
    void OnBack();
    void OnOverwrite();
    void OnAppend();
    void OnAnother();

    CStr m_fileName;
    CButton m_backButton;
    CLabel m_infoLabel;
    CLabel m_fileLabel;
    CButton m_overwriteButton;
    CButton m_appendButton;
    CButton m_anotherButton;
};
