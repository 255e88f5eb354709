/*
 * Lists the files in the routes folder and lets the user load one, or save, rename and remove
 * them. Both dialogs rebuild their list whenever they are shown: ListRouteFiles produces the texts
 * for the list box and, in the same order, the real file names, so a selected row leads to its
 * file by index. Loading and saving themselves are left to the text commands "LoadRoute NAME" and
 * "SaveRoute NAME". New and Edit in the save dialog share one name dialog; m_namingMode, set
 * before it opens, tells OnEditOk whether the entered text is a route to save or a new name for
 * m_oldName.
 */
#include "dialogs/route/route_file_dialogs.h"

#include "dialogs/destination/simple_edit_dialog.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/screen_flags.h"
#include "routeplan/route_files.h"
#include "shell/shell_services.h"
#include "shell/want_destination.h"

#include <algorithm>
#include <numeric>

namespace
{
constexpr i32 kKeyEnter = 13;

// Whether the text holds a character above the blank.
bool HasVisibleCharacter(const CStr& text)
{
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        if (text[i] > u' ')
            return true;
    }
    return false;
}

// The selected row of a list box when it is one of the files listed.
bool SelectedIndex(const CListBox& list, const std::vector<CStr>& files, size_t& index)
{
    // The negative "no selection" value is ruled out before the cast to size_t. The upper bound
    // comes from the file names, since the caller uses the index on them; index stays untouched on
    // failure.
    const i32 selected = list.GetSelectedIndex();
    if (selected < 0 || static_cast<size_t>(selected) >= files.size())
        return false;
    index = static_cast<size_t>(selected);
    return true;
}
} // namespace

void ReleaseEditConnections(CConnectionPtr& okConnection, CConnectionPtr& cancelConnection)
{
    okConnection.Disconnect();
    cancelConnection.Disconnect();
}

void ListRouteFiles(const CStr& folder, bool xmlOnly, bool leaveOutXml, bool keepCase, std::vector<CStr>& shown,
                    std::vector<CStr>& files)
{
    std::vector<CStr> found;
    ListFilesByPattern(folder + u"*", found, /*includeHidden=*/false);
    std::vector<CStr> texts;
    std::vector<CStr> names;
    for (const CStr& name : found)
    {
        const bool xml = CRouteLoadDialog::HasXmlExtension(name);
        if ((xmlOnly && !xml) || (leaveOutXml && xml))
            continue;
        CStr text = name;
        if (!keepCase)
            text.MakeUpper();
        texts.push_back(text);
        names.push_back(name);
    }
    // Sorting an index list instead of the texts keeps both outputs in step. With keepCase off,
    // found names "b.rte" and "A.rte" give the texts "B.RTE" and "A.RTE", the order 1, 0, and so
    // shown "A.RTE", "B.RTE" beside files "A.rte", "b.rte".
    std::vector<size_t> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return texts[a].Compare(texts[b]) < 0; });
    shown.clear();
    files.clear();
    for (size_t i : order)
    {
        shown.push_back(texts[i]);
        files.push_back(names[i]);
    }
}

// --- the load dialog ---

CRouteLoadDialog::CRouteLoadDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CRouteLoadDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CRouteLoadDialog::OnBack)));
}

// On a smartphone Enter acts as the OK button and goes no further; other keys, and Enter
// elsewhere, take the base dialog's path.
bool CRouteLoadDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeyEnter)
    {
        OnOk();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}

CControl* CRouteLoadDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"listBox")
        return &m_listBox;
    return nullptr;
}

void CRouteLoadDialog::OnShow()
{
    FillList();
}

void CRouteLoadDialog::OnClose()
{
    m_routeDestMode = 0;
}

// Must be called before the dialog is shown, because FillList picks the files by these modes. The
// xml mode has no effect without the route destination mode.
void CRouteLoadDialog::SetModes(bool routeDestination, bool xml)
{
    m_routeDestMode = routeDestination ? 1 : 0;
    m_xmlMode = xml ? 1 : 0;
}

bool CRouteLoadDialog::HasXmlExtension(const CStr& name)
{
    const u32 n = name.GetLength();
    // At least one character must precede the extension: "a.xml" has length 5 and its dot at index
    // 1, while a bare ".xml" is refused.
    if (n < 5 || name[n - 4] != u'.')
        return false;
    const char16_t x = name[n - 3], m = name[n - 2], l = name[n - 1];
    return (x == u'x' || x == u'X') && (m == u'm' || m == u'M') && (l == u'l' || l == u'L');
}

void CRouteLoadDialog::FillList()
{
    if (m_listBox.GetSelectedIndex() >= 0)
    {
        m_listBox.SelectItem(0);
        m_listBox.SetTopIndex(0);
    }
    // The program folder is known once start-up has read its options.
    m_folder = RouteFolder();
    // The two filters are exact opposites, so the list holds either xml files alone, in their own
    // case, or everything but xml files, in upper case.
    const bool xmlOnly = m_routeDestMode && m_xmlMode;
    std::vector<CStr> shown;
    ListRouteFiles(m_folder, xmlOnly, /*leaveOutXml=*/!xmlOnly, /*keepCase=*/xmlOnly, shown, m_files);
    m_listBox.SetItems(shown);
}

void CRouteLoadDialog::OnOk()
{
    // Outside route destination mode the dialog closes even when no row is selected. In that mode
    // this method queues no close.
    if (!m_routeDestMode)
        QueueCommand(CStr(u"CloseDialog"));
    size_t index = 0;
    if (!SelectedIndex(m_listBox, m_files, index) || m_files[index].IsEmpty())
        return;
    QueueCommand(CStr(u"LoadRoute ") + m_files[index]);
    if (m_routeDestMode)
    {
        // FeedNavCore is queued after LoadRoute, so that it follows the load.
        m_xmlMode = 0;
        QueueCommand(CStr(u"FeedNavCore"));
    }
}

void CRouteLoadDialog::OnBack()
{
    m_routeDestMode = 0;
    QueueCommand(CStr(u"CloseDialog"));
}

// --- the save dialog ---

CRouteSaveDialog::CRouteSaveDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CRouteSaveDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CRouteSaveDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_newButton.m_onClicked, MakeDelegate(this, &CRouteSaveDialog::OnNew)));
    KeepConnection(CSignal::Connect(m_editButton.m_onClicked, MakeDelegate(this, &CRouteSaveDialog::OnEdit)));
    KeepConnection(CSignal::Connect(m_removeButton.m_onClicked, MakeDelegate(this, &CRouteSaveDialog::OnRemove)));
}

// The edit connections hold delegates to this object, so they must be cut if it goes away while a
// name is still being entered.
CRouteSaveDialog::~CRouteSaveDialog()
{
    ReleaseEditConnections();
}

CControl* CRouteSaveDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"newButton")
        return &m_newButton;
    if (name == u"editButton")
        return &m_editButton;
    if (name == u"removeButton")
        return &m_removeButton;
    if (name == u"listBox")
        return &m_listBox;
    return nullptr;
}

void CRouteSaveDialog::OnShow()
{
    FillList();
}

void CRouteSaveDialog::FillList()
{
    m_folder = RouteFolder();
    std::vector<CStr> shown;
    ListRouteFiles(m_folder, /*xmlOnly=*/false, /*leaveOutXml=*/false, /*keepCase=*/false, shown, m_files);
    m_listBox.SetItems(shown);
}

bool CRouteSaveDialog::SelectedFile(CStr& name) const
{
    size_t index = 0;
    if (!SelectedIndex(m_listBox, m_files, index))
        return false;
    name = m_files[index];
    return true;
}

// Needs a name dialog; both callers check for it. Old connections are dropped first, otherwise
// opening the name dialog twice would leave OnEditOk connected twice.
void CRouteSaveDialog::ConnectEditDialog()
{
    ReleaseEditConnections();
    m_okConnection = CSignal::Connect(m_nameDialog->m_okPressed, MakeDelegate(this, &CRouteSaveDialog::OnEditOk));
    m_cancelConnection = CSignal::Connect(m_nameDialog->m_cancelPressed,
                                          MakeDelegate(this, &CRouteSaveDialog::ReleaseEditConnections));
}

// Also the handler for cancel. The leading :: in the body selects the free function, which this
// member's name would otherwise hide.
void CRouteSaveDialog::ReleaseEditConnections()
{
    ::ReleaseEditConnections(m_okConnection, m_cancelConnection);
}

void CRouteSaveDialog::OnEditOk()
{
    // Released before any early return, so each opening of the name dialog delivers at most one OK
    // here.
    ReleaseEditConnections();
    if (!m_nameDialog)
        return;
    const CStr text = m_nameDialog->GetEdit().GetText();
    if (m_namingMode)
    {
        if (!HasVisibleCharacter(text))
            return;
        // The refill below shows the new route only if the command has written the file by the
        // time it returns.
        RunCommand(CStr(u"SaveRoute ") + text);
        FillList();
        QueueCommand(CStr(u"CloseDialog"));
        return;
    }
    if (text.IsEmpty())
        return;
    // A move onto an existing name is refused: nothing is overwritten.
    RenameRouteFile(m_oldName, text);
    FillList();
}

void CRouteSaveDialog::OnOk()
{
    CStr name;
    // Saves over the selected file under its real name, not the upper-case row text. Without a
    // usable selection nothing is saved, but the dialog still closes.
    if (SelectedFile(name) && HasVisibleCharacter(name))
        RunCommand(CStr(u"SaveRoute ") + name);
    SetDestinationWanted(false);
    QueueCommand(CStr(u"CloseDialog"));
}

void CRouteSaveDialog::OnBack()
{
    SetDestinationWanted(false);
    QueueCommand(CStr(u"CloseDialog"));
}

void CRouteSaveDialog::OnNew()
{
    if (!m_nameDialog)
        return;
    m_namingMode = 1;
    ConnectEditDialog();
    m_nameDialog->SetTitle(CStr(u"dlg_route_save_new_title"));
    m_nameDialog->SetLabelText(CStr(u"dlg_route_save_new_route"));
    CStr name;
    // The selected route's name is offered as a starting text; without a selection the field
    // starts empty.
    m_nameDialog->GetEdit().SetText(SelectedFile(name) ? name : CStr());
    ShowDialog(m_nameDialog);
}

void CRouteSaveDialog::OnEdit()
{
    CStr name;
    if (!m_nameDialog || !SelectedFile(name))
        return;
    m_namingMode = 0;
    ConnectEditDialog();
    m_nameDialog->SetTitle(CStr(u"dlg_route_save_edit_title"));
    m_nameDialog->SetLabelText(CStr(u"dlg_route_save_edit_route"));
    // Kept as a copy, so the rename in OnEditOk applies to this file whatever row is selected by
    // then.
    m_oldName = name;
    m_nameDialog->GetEdit().SetText(m_oldName);
    ShowDialog(m_nameDialog);
}

void CRouteSaveDialog::OnRemove()
{
    CStr name;
    if (!SelectedFile(name))
        return;
    RemoveRouteFile(name);
    // Read again so that the rows and m_files keep matching after the removal.
    FillList();
}
