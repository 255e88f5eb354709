// The two list dialogs over the route files of the "routes" folder. They
// only choose a name and pass it on as a command; reading and writing a file
// (and asking before one is replaced) is "LoadRoute NAME" / "SaveRoute NAME".
//
//   CRouteLoadDialog (skin "route_load"): the route files, upper-cased and
//   sorted; OK posts "LoadRoute " + the file's name. Opened by "RouteDest" it
//   is in route-destination mode: OK also posts "FeedNavCore" and the dialog
//   stays open; with XML mode only "*.xml" files are listed (unchanged),
//   otherwise those are left out.
//
//   CRouteSaveDialog (skin "route_save"): the same files; OK saves the route
//   under the selected row's name, "newButton" asks for a new name and saves
//   under it, "editButton" renames the selected file, "removeButton" deletes
//   it without a question. Names are typed in the application's simple edit
//   dialog, to whose two signals it connects only while it waits for it.
//
// Rows show the upper-cased name, but every action uses the file's real
// name. Main thread.
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/list_box.h"

#include <vector>

class CSimpleEditDialog;

// Disconnects and releases the two connections to a name dialog's OK and
// cancel signals and empties them.
void ReleaseEditConnections(CConnectionPtr& okConnection, CConnectionPtr& cancelConnection);

// The route files of the folder ("*" of every regular file not starting with
// "."; with xmlOnly only names ending in ".xml", else those are left out),
// sorted by the text shown; shown gets the row texts (upper-cased unless
// keepCase), files the real names in the same order.
void ListRouteFiles(const CStr& folder, bool xmlOnly, bool leaveOutXml, bool keepCase, std::vector<CStr>& shown,
                    std::vector<CStr>& files);

class CRouteLoadDialog : public CDialog
{
public:
    CRouteLoadDialog();

    // Enter confirms on the smartphone layout; other keys as usual.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;
    // Leaves route-destination mode.
    void OnClose() override;

    // "RouteDest": the two modes.
    void SetModes(bool routeDestination, bool xml);
    bool IsRouteDestinationMode() const { return m_routeDestMode != 0; }
    bool IsXmlMode() const { return m_xmlMode != 0; }
    // At least five characters ending in ".xml" in any case.
    static bool HasXmlExtension(const CStr& name);

    void FillList();
    void OnOk();
    void OnBack();
    const std::vector<CStr>& GetFiles() const { return m_files; }

private:
    CStr m_folder;
    u8 m_routeDestMode = 0;
    u8 m_xmlMode = 0;
    CButton m_okButton;
    CButton m_backButton;
    CListBox m_listBox;
    std::vector<CStr> m_files;
};

class CRouteSaveDialog : public CDialog
{
public:
    CRouteSaveDialog();
    ~CRouteSaveDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;

    // The application's name dialog, given at start-up.
    void SetNameDialog(CSimpleEditDialog* dialog) { m_nameDialog = dialog; }

    void FillList();
    // Connects the name dialog's OK to OnEditOk and its cancel to the
    // release of both connections.
    void ConnectEditDialog();
    void ReleaseEditConnections();
    // The name typed: a new route is saved under it and the dialog closes;
    // a rename moves the old file (never over another one).
    void OnEditOk();
    bool IsWaitingForName() const { return m_okConnection.Get() != nullptr; }
    const std::vector<CStr>& GetFiles() const { return m_files; }

    void OnOk();
    void OnBack();
    void OnNew();
    void OnEdit();
    void OnRemove();

private:
    // The real name of the selected row; false when none is selected.
    bool SelectedFile(CStr& name) const;

    CSimpleEditDialog* m_nameDialog = nullptr;
    CConnectionPtr m_okConnection;
    CConnectionPtr m_cancelConnection;
    u8 m_namingMode = 1; // 1 new route, 0 rename
    CStr m_oldName;
    CStr m_folder;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_newButton;
    CButton m_editButton;
    CButton m_removeButton;
    CListBox m_listBox;
    std::vector<CStr> m_files;
};
