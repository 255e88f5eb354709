// CFileChooserDialog (skin "file_chooser"): walks the operating system's
// folders in a list and picks a folder (mode bit 1, the default) or a file
// (mode bit 0). It starts in the program folder; each show clears the answer
// and lists the current folder again: the folders other than "." in the order
// the system returns them (".." only when the system reports it), then, in
// file mode, the plain files whose names match the filter (fnmatch). A link
// to a folder counts as a folder.
//
// A tap on ".." cuts the current folder at its last "/" (the root "/" below
// it); a tap on a folder enters it; a file only stays selected. A folder that
// cannot be listed leaves the folder, the list and the label as they were, so
// the answer is always the folder on screen. OK answers 1 with the current
// folder (file mode: the selected row joined to it, empty without one), Back
// answers 2 with an empty text; both post "CloseDialog".
//
// Row names come from the folder listing, so they hold no "/" and the answer
// never holds a "." or ".." component. Main thread only.
//
// Here: CFileChooserDialog (file_chooser_dialog.*, "file_chooser"): OS folders
// from the program folder; folders in the system's order ("." never, ".." as
// reported; links to folders are folders), files through the fnmatch filter in
// file mode; a folder that cannot be listed keeps folder, list and label; OK 1
// with the folder (or the chosen file), Back 2.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_box.h"

#include <vector>

class CFileChooserDialog : public CDialog
{
public:
    static constexpr u32 kModeFiles = 1;
    static constexpr u32 kModeFolderTitle = 2;
    static constexpr i32 kResultOk = 1;
    static constexpr i32 kResultBack = 2;

    CFileChooserDialog();
    ~CFileChooserDialog() override;
    // As constructed: the program folder, no answer, nothing listed yet.
    void Reset();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // Lists the current folder; false (nothing changed on screen, the
    // current folder back to the one listed before) when it cannot be listed.
    bool Refresh();
    void OnItemClick();
    void OnOk();
    void OnBack();

    // "folder/name", "folder" + name when it ends with "/", "/" + name for
    // the empty folder.
    static CStr JoinPath(const CStr& folder, const CStr& name);

    const CStr& GetCurrentFolder() const { return m_currentFolder; }
    void SetCurrentFolder(const CStr& folder) { m_currentFolder = folder; }
    const CStr& GetFilter() const { return m_filter; }
    void SetFilter(const CStr& filter) { m_filter = filter; }
    u32 GetMode() const { return m_mode; }
    void SetMode(u32 mode) { m_mode = mode; }
    i32 GetResultCode() const { return m_resultCode; }
    const CStr& GetResultText() const { return m_resultText; }
    CListBox& GetList() { return m_list; }

private:
    bool IsFileMode() const { return (m_mode & kModeFiles) != 0; }

    CStr m_currentFolder;
    // The folder whose listing is on screen; empty before the first.
    CStr m_listedFolder;
    CStr m_filter;
    u32 m_mode = kModeFolderTitle;
    i32 m_resultCode = 0;
    CStr m_resultText;

    CListBox m_list;
    CButton m_backButton;
    CButton m_okButton;
    CButton m_okButton2;
    CLabel m_currentDir;
    CLabel m_title;
};
