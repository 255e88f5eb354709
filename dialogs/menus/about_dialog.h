// CAboutDialog ("aboutDlg", skin "about"): the program's version (read from
// the program file's version note, GetFileVersionString), the line of the map
// data in use ("dbversion", "DB: v%3x (b%d)", shown while map data is
// loaded), an optional credit label ("lbCredit", shown when [licence]
// "showCredit" of settings.ini reads true), OK, and "btn_license", shown when
// the licence text screen is registered ("licenceTextDlg"), which opens that
// screen for reading. Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/picture.h"

class CAboutDialog : public CDialog
{
public:
    CAboutDialog();
    ~CAboutDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // The licence button, the version line and the credit label.
    void OnSkinLoaded() override;
    // The map data line.
    void OnShow() override;

    // Opens "licenceTextDlg" for reading: skin "licence", show only with the
    // alternate text, not the first run. Nothing when it is not registered.
    void OnLicenseButton();

    // The map data the program loaded: its version (low 16 bits shown in
    // hexadecimal) and build; present false while none is loaded.
    void SetDatabaseInfo(u32 version, u32 build, bool present);
    // The file whose version is shown; empty (the default) for the program's
    // own file.
    void SetVersionFile(const CStr& path) { m_versionFile = path; }

private:
    u32 m_databaseVersion = 0;
    u32 m_databaseBuild = 1;
    bool m_databasePresent = false;
    CStr m_versionFile;
    CLabel m_dbVersion;
    CLabel m_version;
    CLabel m_credit;
    CButton m_ok;
    CButton m_license;
    CPicture m_logo;
};

// The program file the about box reads its version from: the file in the
// program folder, or, when that has no version (a run with another device
// root), the running executable.
CStr ProgramFileForVersion();
