// CDataManagerDialog (skin "data_manager"): the map data folders the program
// loads its databases from, "data.dirlist" (a list of OS paths, saved with
// the configuration). The user adds a folder through a folder chooser run by
// the application's modal routine (appended as chosen, also when it is in the
// list already) and removes the selected row; closing after a change posts
// "CancelNavigation", then "InitDB waitCursor".
//
// DiscoverDataFolders gives the database start-up its folders: the listed
// ones that exist, in order, with no search; when none does, "vqdb_data/"
// beside the program, then "Program Files/Korvel Software/Velquor/vqdb_data/"
// on each storage card other than the one the program runs from (compared
// without regard to case or to "/" and "\"). What the search finds becomes
// the list only while the list is empty. Entries that are not absolute
// paths, or hold a "." or ".." component, are never used (the chooser gives
// neither). Main thread only.
//
// Here: CDataManagerDialog (data_manager_dialog.*, "data_manager"):
// "data.dirlist" (string list); add through a local chooser run modally
// (m_runModal, else the frame's RunModalLoop), remove the selected row;
// closing after a change posts "CancelNavigation", "InitDB waitCursor".
// DiscoverDataFolders: existing listed folders (absolute, no "."/".."), else
// "vqdb_data/" beside the program and on the storage cards (not the program's
// own card).
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "core/types.h"
#include "dialogs/settings/file_chooser_dialog.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_box.h"

#include <functional>
#include <vector>

extern CStringListCVar g_dataFolders; // "data.dirlist", empty

class CDataManagerDialog : public CDialog
{
public:
    CDataManagerDialog();
    ~CDataManagerDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;
    void OnClose() override;

    void RefreshList();
    void OnAdd();
    void OnRemove();

    // Fills folders (emptied first) and returns their number.
    i32 DiscoverDataFolders(std::vector<CStr>& folders);
    // Whether two paths agree up to the end of the shorter one, ignoring case
    // and taking "\" for "/".
    static bool SamePathPrefix(const CStr& a, const CStr& b);

    // Runs a dialog until it closes; by default the application's modal
    // routine. Tests give their own.
    std::function<void(CDialog&)> m_runModal;

    // The folder the program runs from (GetAppFolder until set); tests
    // choose their own.
    CStr GetProgramFolder() const;
    void SetProgramFolder(const CStr& folder) { m_programFolder = folder; }

    bool IsChanged() const { return m_changed; }
    CListBox& GetList() { return m_list; }
    CFileChooserDialog& GetChooser() { return m_chooser; }

private:
    bool m_changed = false;
    CStr m_programFolder;
    CListBox m_list;
    CButton m_backButton;
    CButton m_addButton;
    CButton m_removeButton;
    CLabel m_infoLabel;
    // The folder chooser, started afresh in the program folder for each add
    // (kept here so that it outlives a modal loop the program's end cut short).
    CFileChooserDialog m_chooser;
};
