/*
 * Maintains the list of data folders in g_dataFolders and works out which folders to use. In the
 * dialog, adding and removing change the list at once and set m_changed; closing then queues the
 * commands that act on it. DiscoverDataFolders can run without the dialog: it takes the listed
 * folders that exist, and if there are none it searches beside the program and on the storage
 * cards. A search result is stored when the list was empty, so the next call finds it listed.
 */
#include "dialogs/settings/data_manager_dialog.h"

#include "core/app_folder.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "gui/named_controls.h"
#include "platform/paths.h"
#include "shell/app_frame.h"
#include "shell/dialog_helpers.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"

#include <algorithm>

CStringListCVar g_dataFolders(u"data.dirlist");

namespace
{
const char16_t kDataFolder[] = u"vqdb_data/";
const char16_t kCardInstallFolder[] = u"/Program Files/Korvel Software/Velquor/";

// Makes both slashes equal and folds A to Z; letters outside ASCII must match exactly.
char16_t Folded(char16_t c)
{
    if (c == u'\\')
        return u'/';
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c - u'A' + u'a');
    return c;
}

// An absolute path without "." or ".." components.
bool IsPlainAbsolutePath(const CStr& path)
{
    if (path.IsEmpty() || path[0] != u'/')
        return false;
    // Walks the components between slashes. In "/a/.." the first part is "a"; from 3 no further
    // slash is found, so end is held to the length 5 and the part ".." is refused. Empty parts, as
    // after a trailing slash, pass.
    u32 start = 1;
    const u32 length = path.GetLength();
    while (start <= length)
    {
        u32 end = path.Find(u'/', start);
        if (end > length)
            end = length;
        const CStr part = path.Mid(start, end - start);
        if (part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

// The folder as it is on disk (names matched without regard to case when the
// exact one is missing); empty when it is no folder.
CStr ExistingFolder(const CStr& path)
{
    const std::string resolved = plat::ResolvePath(WideToUtf8String(path));
    if (!plat::DirectoryExists(resolved))
        return CStr();
    CStr folder = Utf8ToWide(resolved.c_str(), resolved.size());
    // A path given with a trailing slash gets one back, even if resolving removed it.
    if (path.IsNotEmpty() && path[path.GetLength() - 1] == u'/' && (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'/'))
        folder += u'/';
    return folder;
}
} // namespace

CDataManagerDialog::CDataManagerDialog()
{
    auto click = [this](CButton& button, void (CDataManagerDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    click(m_addButton, &CDataManagerDialog::OnAdd);
    click(m_removeButton, &CDataManagerDialog::OnRemove);
}

CDataManagerDialog::~CDataManagerDialog() = default;

CControl* CDataManagerDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"listBox", &m_list},
                                      {u"backButton", &m_backButton},
                                      {u"addButton", &m_addButton},
                                      {u"removeButton", &m_removeButton},
                                      {u"infoLabel", &m_infoLabel},
                                  });
}

void CDataManagerDialog::OnShow()
{
    // Changes count per show, so closing an untouched dialog queues nothing.
    m_changed = false;
    RefreshList();
}

void CDataManagerDialog::RefreshList()
{
    m_list.SetItems(g_dataFolders.Get());
    m_list.SetTopIndex(0);
    // Rows shift after a removal; clearing the selection keeps a second press from removing the
    // neighbour that moved up.
    m_list.SelectItem(-1);
}

void CDataManagerDialog::OnAdd()
{
    // The chooser is a member used again for each addition, so the result of the previous run must
    // be cleared before its code is tested below.
    m_chooser.Reset();
    if (m_runModal)
        m_runModal(m_chooser);
    else if (g_pApp)
        g_pApp->RunModalLoop(&m_chooser);
    if (m_chooser.GetResultCode() != CFileChooserDialog::kResultOk)
        return;
    // Stored as chosen; whether it is a plain absolute path and exists is checked in
    // DiscoverDataFolders.
    g_dataFolders.Append(m_chooser.GetResultText());
    RefreshList();
    m_changed = true;
}

void CDataManagerDialog::OnRemove()
{
    const i32 row = m_list.GetSelectedIndex();
    // The sign is tested before the cast: -1, no selection, would otherwise become a huge unsigned
    // index.
    if (g_dataFolders.GetSize() == 0 || row < 0 || static_cast<u32>(row) >= g_dataFolders.GetSize())
        return;
    g_dataFolders.RemoveAt(static_cast<u32>(row));
    RefreshList();
    m_changed = true;
}

void CDataManagerDialog::OnClose()
{
    if (!m_changed)
        return;
    // Cleared before queueing, so a further close without new edits queues nothing. However many
    // folders changed, the pair of commands goes out once, cancelling first.
    m_changed = false;
    QueueCommand(CStr(u"CancelNavigation"));
    QueueCommand(CStr(u"InitDB waitCursor"));
}

CStr CDataManagerDialog::GetProgramFolder() const
{
    return m_programFolder.IsNotEmpty() ? m_programFolder : GetAppFolder();
}

// Compares over the shorter length, so an empty path matches anything. The caller passes paths
// that end in a slash, which keeps "/a/b/" from matching "/a/bc/".
bool CDataManagerDialog::SamePathPrefix(const CStr& a, const CStr& b)
{
    const u32 n = std::min(a.GetLength(), b.GetLength());
    for (u32 i = 0; i < n; i++)
    {
        if (Folded(a[i]) != Folded(b[i]))
            return false;
    }
    return true;
}

i32 CDataManagerDialog::DiscoverDataFolders(std::vector<CStr>& folders)
{
    folders.clear();
    CStr base = GetProgramFolder() + u"/";
    for (u32 i = 0; i < base.GetLength(); i++)
    {
        if (base[i] == u'\\')
            base.SetAt(i, u'/');
    }

    // Listed folders that exist win, in their order; nothing is searched.
    for (const CStr& entry : g_dataFolders.Get())
    {
        if (!IsPlainAbsolutePath(entry))
        {
            LogPrintf("data folders: \"%s\" is no absolute path, left out\n", WideToUtf8String(entry).c_str());
            continue;
        }
        if (plat::DirectoryExists(WideToUtf8String(entry)))
            folders.push_back(entry);
    }
    // One usable entry is enough to skip the search, even when other listed folders are missing.
    if (!folders.empty())
        return static_cast<i32>(folders.size());

    // Put in first, so it precedes folders found on cards.
    if (const CStr beside = ExistingFolder(base + kDataFolder); beside.IsNotEmpty())
        folders.push_back(beside);
    std::vector<CStr> cards;
    ListStorageCards(cards, /*skipRecovery=*/false);
    for (const CStr& card : cards)
    {
        CStr root = card;
        // kCardInstallFolder starts with a slash, so the root must end without one: "/card/"
        // becomes "/card", and "/" becomes empty, which still gives an absolute path.
        while (root.IsNotEmpty() && (root[root.GetLength() - 1] == u'/' || root[root.GetLength() - 1] == u'\\'))
            root = root.Left(root.GetLength() - 1);
        const CStr candidate = root + kCardInstallFolder;
        // The card the program runs from holds the folder found beside it.
        if (SamePathPrefix(candidate, base))
            continue;
        if (const CStr found = ExistingFolder(candidate + kDataFolder); found.IsNotEmpty())
            folders.push_back(found);
    }

    // A list whose folders are missing at the moment, such as those on a removed card, is not
    // overwritten; its entries count again once the folders are back.
    if (g_dataFolders.GetSize() == 0 && !folders.empty())
        g_dataFolders.Set(folders);
    return static_cast<i32>(folders.size());
}
