/*
 * Browses the folders of the operating system and hands back one path. Each move sets
 * m_currentFolder and calls Refresh, which reads the folder through ListFolder, filters the names
 * and fills the list; only a successful listing updates m_listedFolder, the place to fall back to.
 * A tap comes back as a row index, and JoinPath turns that row into a path again. Paths are wide
 * strings inside the dialog and UTF-8 at the system calls.
 */
#include "dialogs/settings/file_chooser_dialog.h"

#include "core/app_folder.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "gui/named_controls.h"
#include "shell/dialog_helpers.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <string>

namespace
{
// The names are split by kind so that Refresh can put all folders above the files.
struct Listing
{
    std::vector<CStr> folders;
    std::vector<CStr> files;
};

// The entries of an OS folder in the order the system returns them; false
// when the folder cannot be opened.
bool ListFolder(const std::string& folder, Listing& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    // Exactly one separator before the names: "/" stays "/" and "/data" becomes "/data/".
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    while (const dirent* entry = readdir(dir))
    {
        // The name ".." is taken as a folder without asking stat, so the way up stays even when
        // the parent cannot be looked at.
        const std::string name = entry->d_name;
        struct stat info{};
        // stat follows links: a link to a folder is a folder. An entry that
        // vanished or cannot be looked at counts as a file.
        const bool isFolder = name == ".." || (stat((prefix + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode));
        CStr wide = Utf8ToWide(name.c_str(), name.size());
        (isFolder ? out.folders : out.files).push_back(wide);
    }
    closedir(dir);
    return true;
}

// The pattern must cover the whole name and upper and lower case differ. With flags 0, "*" also
// takes names that begin with a dot, ".." among them.
bool MatchesFilter(const CStr& filter, const CStr& name)
{
    return fnmatch(WideToUtf8String(filter).c_str(), WideToUtf8String(name).c_str(), 0) == 0;
}
} // namespace

CFileChooserDialog::CFileChooserDialog() : m_currentFolder(GetAppFolder()), m_filter(u"*")
{
    m_skinName = u"file_chooser";
    m_skinLoadPending = 1;
    auto click = [this](CButton& button, void (CFileChooserDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_backButton, &CFileChooserDialog::OnBack);
    click(m_okButton, &CFileChooserDialog::OnOk);
    click(m_okButton2, &CFileChooserDialog::OnOk);
    KeepConnection(CSignal::Connect(m_list.m_onRowClicked, MakeDelegate(this, &CFileChooserDialog::OnItemClick)));
}

CFileChooserDialog::~CFileChooserDialog() = default;

// Mode and filter are kept. The listed folder must be emptied, or a failed Refresh would go back
// to the folder of the previous use.
void CFileChooserDialog::Reset()
{
    m_currentFolder = GetAppFolder();
    m_listedFolder = CStr();
    m_resultCode = 0;
    m_resultText = CStr();
}

CControl* CFileChooserDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"listBox", &m_list},
                                      {u"backButton", &m_backButton},
                                      {u"okButton", &m_okButton},
                                      {u"okButton2", &m_okButton2},
                                      {u"currentDir", &m_currentDir},
                                      {u"title", &m_title},
                                  });
}

void CFileChooserDialog::OnSkinLoaded()
{
    // The mode is read when the skin loads; a later SetMode does not change the title.
    m_title.SetText(CStr((m_mode & kModeFolderTitle) ? u"dlg_dirChooser_title" : u"dlg_fileChooser_title"));
}

void CFileChooserDialog::OnShow()
{
    // In file mode OnOk leaves the text alone when no row is selected, so an earlier answer has to
    // be cleared here.
    m_resultText = CStr();
    Refresh();
}

CStr CFileChooserDialog::JoinPath(const CStr& folder, const CStr& name)
{
    if (folder.IsEmpty())
        return CStr(u"/") + name;
    // A backslash at the end counts as a separator too. "/data" and "maps" give "/data/maps", "/"
    // and "data" give "/data".
    const char16_t last = folder[folder.GetLength() - 1];
    if (last == u'/' || last == u'\\')
        return folder + name;
    return folder + u"/" + name;
}

bool CFileChooserDialog::Refresh()
{
    // Going up from "/data" leaves an empty string, which means the root.
    if (m_currentFolder.IsEmpty())
        m_currentFolder = u"/";
    Listing listing;
    if (!ListFolder(WideToUtf8String(m_currentFolder), listing))
    {
        LogPrintf("file chooser: folder %s cannot be listed\n", WideToUtf8String(m_currentFolder).c_str());
        // What is on screen stays, and so does the folder it shows.
        if (m_listedFolder.IsNotEmpty())
            m_currentFolder = m_listedFolder;
        return false;
    }
    std::vector<CStr> rows;
    for (const CStr& name : listing.folders)
    {
        // Folder mode takes the filter for its folders; file mode lists every
        // folder and filters the files.
        if (name != u"." && (IsFileMode() || MatchesFilter(m_filter, name)))
            rows.push_back(name);
    }
    if (IsFileMode())
    {
        for (const CStr& name : listing.files)
        {
            if (MatchesFilter(m_filter, name))
                rows.push_back(name);
        }
    }
    // Scroll position and selection belong to the old rows, so both are dropped before the new
    // ones arrive.
    m_list.SetTopIndex(0);
    m_list.SelectItem(-1);
    m_list.SetItems(rows);
    m_currentDir.SetText(m_currentFolder);
    m_listedFolder = m_currentFolder;
    return true;
}

void CFileChooserDialog::OnItemClick()
{
    const i32 index = m_list.GetSelectedIndex();
    const std::vector<CStr>& rows = m_list.GetItems();
    if (index < 0 || static_cast<size_t>(index) >= rows.size())
        return;
    const CStr name = rows[static_cast<size_t>(index)];
    if (name == u"..")
    {
        // In "/data/maps" the last slash is at 5, which leaves "/data"; in "/data" it is at 0,
        // which leaves the empty string that Refresh turns into "/". Without a slash there is
        // nothing to cut and the tap does nothing.
        const u32 cut = m_currentFolder.Find(u'/', 0, /*backward=*/true);
        if (cut >= m_currentFolder.GetLength())
            return;
        m_currentFolder = m_currentFolder.Left(cut);
        Refresh();
        return;
    }
    const CStr path = JoinPath(m_currentFolder, name);
    // The rows do not record which of them are folders, and the disk may have changed since the
    // listing, so the entry is looked at again.
    struct stat info{};
    if (stat(WideToUtf8String(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return; // a file stays selected
    m_currentFolder = path;
    Refresh();
}

void CFileChooserDialog::OnOk()
{
    // Folder mode answers with the folder that is open, whatever row is selected.
    if (!IsFileMode())
        m_resultText = m_currentFolder;
    else
    {
        const i32 index = m_list.GetSelectedIndex();
        const std::vector<CStr>& rows = m_list.GetItems();
        if (index >= 0 && static_cast<size_t>(index) < rows.size())
            m_resultText = JoinPath(m_currentFolder, rows[static_cast<size_t>(index)]);
    }
    m_resultCode = kResultOk;
    PostCloseDialog();
}

void CFileChooserDialog::OnBack()
{
    m_resultCode = kResultBack;
    PostCloseDialog();
}
