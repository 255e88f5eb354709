/*
 * Fills the about box in two stages. Loading the skin sets what stays fixed while it is up: the
 * licence button, the version line and the credit label. Each show then rebuilds the map data line
 * from the values last given to SetDatabaseInfo, which only stores them. The licence button hands
 * over to the shared CEulaDialog, looked up by name.
 */
#include "dialogs/menus/about_dialog.h"

#include "core/app_folder.h"
#include "core/file_version.h"
#include "core/text_convert.h"
#include "dialogs/menus/eula_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/dialog_helpers.h"
#include "shell/shell_services.h"

namespace
{
const char16_t* const kLicenceDialogName = u"licenceTextDlg";
} // namespace

CStr ProgramFileForVersion()
{
    const CStr file = GetAppFilePath();
    CStr ignored;
    // Only the success of the read counts here; the version text itself is dropped, and
    // OnSkinLoaded reads it again from the path returned.
    if (GetFileVersionString(file, ignored))
        return file;
    const std::string own = plat::ProgramFolder() + "/" + plat::ProgramFileName();
    return Utf8ToWide(own.c_str(), own.size());
}

CAboutDialog::CAboutDialog()
{
    KeepConnection(CSignal::Connect(m_ok.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_license.m_onClicked, MakeDelegate(this, &CAboutDialog::OnLicenseButton)));
}

CAboutDialog::~CAboutDialog() = default;

CControl* CAboutDialog::GetControlByName(const CStr& name)
{
    if (name == u"dbversion")
        return &m_dbVersion;
    if (name == u"version")
        return &m_version;
    if (name == u"lbCredit")
        return &m_credit;
    if (name == u"okButton")
        return &m_ok;
    if (name == u"btn_license")
        return &m_license;
    if (name == u"logoA")
        return &m_logo;
    return nullptr;
}

void CAboutDialog::OnSkinLoaded()
{
    m_license.SetVisible(FindDialog(CStr(kLicenceDialogName)) != nullptr);

    CStr version;
    // When no version can be read, the label is left as it was.
    if (GetFileVersionString(m_versionFile.IsEmpty() ? ProgramFileForVersion() : m_versionFile, version))
    {
        CStr text(u"dlg_about_version");
        TranslateText(text);
        text += u" ";
        text += version;
        m_version.SetText(text);
    }

    bool credit = false;
    GetIniBool(u"licence", u"showCredit", credit);
    m_credit.SetVisible(credit);
}

void CAboutDialog::OnShow()
{
    CStr text;
    // The mask keeps the low 16 bits and %3x pads to three places: 0x10205 shows as "v205".
    text.Format(u"DB: v%3x (b%d)", m_databaseVersion & 0xFFFF, static_cast<i32>(m_databaseBuild));
    if (m_dbVersion.GetText() != text)
    {
        m_dbVersion.SetText(text);
        m_dbVersion.Invalidate(false);
    }
    m_dbVersion.SetVisible(m_databasePresent);
}

void CAboutDialog::OnLicenseButton()
{
    auto* licence = dynamic_cast<CEulaDialog*>(FindDialog(CStr(kLicenceDialogName)));
    if (!licence)
        return;
    // Set before ShowDialog, because CEulaDialog::OnShow reads these flags to pick the text and
    // the buttons.
    licence->SetSkinName(u"licence");
    licence->SetFirstRun(false);
    licence->SetAlternateText(true);
    licence->SetShowOnly(true);
    ShowDialog(licence);
}

void CAboutDialog::SetDatabaseInfo(u32 version, u32 build, bool present)
{
    m_databaseVersion = version;
    m_databaseBuild = build;
    m_databasePresent = present;
}
