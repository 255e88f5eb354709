/*
 * Runs the track screens: a list of saved tracks to load, export or delete, a name prompt for
 * exports, a picker for GPX imports and a progress display. Button signals lead to handlers that
 * check the selection and then send text commands such as LoadTrack or ImportTrack, so reading and
 * converting start from those commands and not in the handlers. The manager's rows find their
 * manager through one file-wide pointer. Its names, cached texts and computed flags share one
 * index, and RefreshList rebuilds them together from the VQT folder.
 */
#include "tracks/track_manager_dialogs.h"

#include "core/file_name.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "gui/screen_flags.h"
#include "gui/wait_cursor.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "shell/app_frame.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"
#include "tracks/track.h"

#include <algorithm>

namespace
{
constexpr i32 kKeyEnter = 13;

// The one manager, for its rows.
CTrackManagerDialog* g_trackManager = nullptr;

// The name that "Back" of the export dialog restores.
CStr& PreviousExportName()
{
    // One value for the whole program, not one per dialog; it starts empty.
    static CStr name;
    return name;
}

CStr Translated(const char16_t* id)
{
    // The id is copied because TranslateText replaces the text in place.
    CStr text(id);
    TranslateText(text);
    return text;
}

// The name without its last four characters (the extension).
CStr Stem(const CStr& name)
{
    // Cuts by length without looking at the characters: "Tour.vqt" gives "Tour", while ".vqt" and
    // anything shorter than four characters give an empty name.
    const u32 n = name.GetLength();
    return n >= 4 ? name.Left(n - 4) : CStr();
}
} // namespace

std::vector<CStr> ListTrackFolder(const CStr& folder, const char16_t* extension)
{
    std::vector<CStr> names;
    ListFilesByPattern(folder + u"*" + extension, names, /*includeHidden=*/false);
    std::sort(names.begin(), names.end(), [](const CStr& a, const CStr& b) { return a.Compare(b) < 0; });
    return names;
}

// --- the rows ---

CControl* CTrackListRow::GetControlByName(const CStr& name)
{
    if (name == u"text")
        return &m_text;
    if (name == u"smalltext")
        return &m_smallText;
    if (name == u"smalltext2")
        return &m_smallText2;
    if (name == u"info")
        return &m_info;
    return nullptr;
}

void CTrackListRow::Bind(i32 index)
{
    // Without a manager the row keeps the texts it has.
    if (g_trackManager)
        g_trackManager->FillRow(index, *this);
}

// --- the manager ---

CTrackManagerDialog::CTrackManagerDialog()
{
    // The manager constructed last serves the rows. The list gets the same object as its factory,
    // so both pointers have to be undone in the destructor.
    g_trackManager = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnLoad)));
    KeepConnection(CSignal::Connect(m_loadButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnLoad)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_importButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnImport)));
    KeepConnection(CSignal::Connect(m_exportButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnExport)));
    KeepConnection(
        CSignal::Connect(m_exportKmlButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnExportKml)));
    KeepConnection(CSignal::Connect(m_deleteButton.m_onClicked, MakeDelegate(this, &CTrackManagerDialog::OnDelete)));
    KeepConnection(
        CSignal::Connect(m_list.m_onSelectionChanged, MakeDelegate(this, &CTrackManagerDialog::OnSelectionChanged)));
    KeepConnection(CSignal::Connect(m_list.m_onFocusGained, MakeDelegate(this, &CTrackManagerDialog::OnListFocus)));
    m_list.GetItemModel().m_factory = this;
    EnableActions(false);
}

CTrackManagerDialog::~CTrackManagerDialog()
{
    // The rows are dropped while this object is still whole and still the registered factory.
    // After that no pointer to it may stay behind in the model or in g_trackManager; the latter is
    // cleared only if a later manager has not taken it over.
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    if (g_trackManager == this)
        g_trackManager = nullptr;
}

// A null track leaves m_folder and the listed names as they were. The folder text is expected to
// end with a separator, because "GPX", "VQT" and "KML" are appended directly. The list itself is
// not read again here; that is left to RefreshList.
void CTrackManagerDialog::SetTrack(CTrack* track)
{
    m_track = track;
    if (!track)
        return;
    m_folder = track->GetFolder();
    const std::string folder = WideToUtf8String(m_folder);
    for (const char* sub : {"GPX", "VQT", "KML"})
        plat::MakeDirectories(folder + sub);
}

bool CTrackManagerDialog::OnKeyDown(i32 key, i32 modifiers)
{
    // On a smartphone Enter loads the selected track before the base dialog can see the key; other
    // keys and devices take the base handling.
    if (g_bSmartphone && key == kKeyEnter)
    {
        OnLoad();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}

// Maps control names to members, with nullptr for an unknown name. okButton and track_btn_load are
// separate controls that both run OnLoad, but EnableActions switches only the second.
CControl* CTrackManagerDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"track_btn_import")
        return &m_importButton;
    if (name == u"track_btn_export")
        return &m_exportButton;
    if (name == u"track_btn_load")
        return &m_loadButton;
    if (name == u"track_btn_exportkml")
        return &m_exportKmlButton;
    if (name == u"track_btn_delete")
        return &m_deleteButton;
    if (name == u"listBox")
        return &m_list;
    return nullptr;
}

void CTrackManagerDialog::OnSkinLoaded()
{
    // The rows of the old skin go; the list makes new ones as it lays out.
    CItemListModel& model = m_list.GetItemModel();
    model.m_factory = this;
    model.SetRowCount(0);
    m_list.SetTopIndex(0);
    // The row count comes from the names already held, so a skin change neither reads the folder
    // again nor loses the computed texts.
    model.m_count = static_cast<i32>(m_names.size());
    model.NotifyChanged();
    model.NotifyChanged();
}

void CTrackManagerDialog::OnShow()
{
    // The folder is read again only when m_refresh is set. Clearing the flag lets later showings
    // keep the names and the statistics already worked out.
    if (m_refresh)
    {
        m_refresh = 0;
        RefreshList();
    }
}

CItemRow* CTrackManagerDialog::Create(CItemList* list)
{
    auto* row = new CTrackListRow();
    row->LoadSkin(u"lup_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    // Set after LoadSkin, so that this has the last word over what the skin gives the control.
    row->m_info.SetVisible(false);
    row->m_info.Enable(false);
    return row;
}

void CTrackManagerDialog::RefreshList()
{
    m_names.clear();
    m_distanceTexts.clear();
    m_timeTexts.clear();
    m_computed.clear();
    if (m_folder.IsNotEmpty())
        m_names = ListTrackFolder(m_folder + u"VQT/", u".vqt");
    if (m_names.empty())
        EnableActions(false);
    // The three vectors run parallel to m_names and must have its size before the model is told of
    // the new rows, because FillRow indexes all of them after checking the index against m_names
    // alone. A zero in m_computed marks a row whose texts are still to be made.
    m_distanceTexts.resize(m_names.size());
    m_timeTexts.resize(m_names.size());
    m_computed.assign(m_names.size(), 0);
    m_list.SetTopIndex(0);
    CItemListModel& model = m_list.GetItemModel();
    // Going through zero announces a change even when the new count equals the old one, as when
    // one file has replaced another.
    model.m_count = 0;
    model.NotifyChanged();
    model.m_count = static_cast<i32>(m_names.size());
    model.NotifyChanged();
    // The list keeps no selection past the rows it had.
    u32 index = 0;
    if (!ValidSelection(index))
        EnableActions(false);
}

void CTrackManagerDialog::FillRow(i32 index, CTrackListRow& row)
{
    // The list may ask for a row that m_names no longer has; such a row is left untouched.
    if (index < 0 || static_cast<size_t>(index) >= m_names.size())
        return;
    const size_t i = static_cast<size_t>(index);
    row.m_index = index;
    row.m_text.SetText(m_names[i]);
    // Statistics are fetched when a row is first shown, not for the whole folder in advance, and
    // the finished texts are kept until RefreshList. A track file that changes in between
    // therefore keeps its old figures on screen.
    if (!m_computed[i])
    {
        TrackStatistics s;
        if (m_track)
        {
            CWaitCursor wait;
            m_track->GetStatistics(m_names[i], &s);
        }
        CStr number;
        CStr distance = Translated(u"dlg_ltrack_allDist");
        // Exactly 1000.0 still counts as metres and gives ": 1000.0"; 1234.0 gives ": 1.23" with
        // the kilometre unit.
        if (s.distance > 1000.0)
        {
            number.Format(u": %.2lf", s.distance * 0.001);
            distance += number + Translated(u"dlg_navdistunit_km");
        }
        else
        {
            number.Format(u": %.1lf", s.distance);
            distance += number + Translated(u"dlg_navdistunit_m");
        }
        // Fractions of a second are dropped. 3725 seconds become 1h 2m 5s: 3725 / 3600 = 1, the
        // remaining 125 / 60 = 2, and 5 are left.
        const u32 seconds = static_cast<u32>(s.elapsed);
        CStr time;
        time.Format(u": %dh %dm %ds", static_cast<i32>(seconds / 3600), static_cast<i32>(seconds % 3600 / 60),
                    static_cast<i32>(seconds % 60));
        m_distanceTexts[i] = distance;
        m_timeTexts[i] = Translated(u"dlg_ltrack_allTime") + time;
        m_computed[i] = 1;
    }
    row.m_smallText.SetText(m_distanceTexts[i]);
    row.m_smallText2.SetText(m_timeTexts[i]);
}

// The list and m_names can differ in length for a while, so the selection must lie within both. On
// false, index is not written.
bool CTrackManagerDialog::ValidSelection(u32& index) const
{
    const i32 selected = m_list.GetSelectedIndex();
    if (selected < 0 || selected >= m_list.GetCount() || static_cast<size_t>(selected) >= m_names.size())
        return false;
    index = static_cast<u32>(selected);
    return true;
}

void CTrackManagerDialog::EnableActions(bool enable)
{
    for (CButton* button : {&m_exportButton, &m_exportKmlButton, &m_deleteButton, &m_loadButton})
        button->Enable(enable);
}

// The argument is ignored and the selection is read from the list, so calling this by hand has the
// same effect as the signal. m_selectedName is what the two export handlers use.
void CTrackManagerDialog::OnSelectionChanged(i32)
{
    u32 index = 0;
    if (ValidSelection(index))
    {
        m_selectedName = m_names[index];
        EnableActions(true);
    }
    else
    {
        EnableActions(false);
    }
}

void CTrackManagerDialog::OnListFocus()
{
    // Without a pointer there may be no selection yet when the list gains focus, so the first row
    // is taken. The handler is called directly to bring the buttons and m_selectedName into line
    // with it.
    if (g_bSmartphone && m_list.GetSelectedIndex() < 0 && m_list.GetCount() > 0)
    {
        m_list.SelectItem(0);
        OnSelectionChanged(0);
    }
}

void CTrackManagerDialog::OnLoad()
{
    // The close is queued first and regardless of the selection, so pressing OK with nothing
    // selected just leaves the dialog. With a selection the order is close, load, then close the
    // menu.
    QueueCommand(CStr(u"CloseDialog"));
    u32 index = 0;
    if (!ValidSelection(index) || m_names[index].IsEmpty())
        return;
    QueueCommand(CStr(u"LoadTrack ") + m_names[index]);
    QueueCommand(CStr(u"CloseMenu"));
}

void CTrackManagerDialog::OnBack()
{
    QueueCommand(CStr(u"CloseDialog"));
}

void CTrackManagerDialog::OnImport()
{
    QueueCommand(CStr(u"LoadGPX"));
}

void CTrackManagerDialog::OnExport()
{
    u32 index = 0;
    if (ValidSelection(index))
        QueueCommand(CStr(u"SaveGPX ") + Stem(m_selectedName));
}

void CTrackManagerDialog::OnExportKml()
{
    u32 index = 0;
    if (ValidSelection(index))
        QueueCommand(CStr(u"SaveKML ") + Stem(m_selectedName));
}

void CTrackManagerDialog::OnDelete()
{
    u32 index = 0;
    if (!ValidSelection(index))
        return;
    // A copy, so the name that was confirmed is the name deleted even if the list is rebuilt while
    // the question is open.
    const CStr name = m_names[index];
    const CStr message = Translated(u"popup_delete_confirm") + u" " + name + u"?";
    // Only the answer 1 deletes. If neither m_confirm nor the application can ask, the answer
    // stays 0 and the file is kept.
    i32 answer = 0;
    if (m_confirm)
        answer = m_confirm(message);
    else if (g_pApp)
        answer = g_pApp->RunConfirmBox(/*boxType=*/1, message, /*typeArgument=*/0, /*panel=*/0);
    if (answer != 1)
        return;
    // Only a plain file name may be joined to the track folder; otherwise a path in the name could
    // reach a file elsewhere.
    if (m_track && IsPlainFileName(name))
        plat::RemoveFile(m_track->TrackPath(name));
    // Runs whether or not a file was removed, so the list shows what the folder holds now.
    RefreshList();
}

// --- the export dialog ---

CTrackExportDialog::CTrackExportDialog()
{
    SetKeyboardMode(0);
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CTrackExportDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CTrackExportDialog::OnBack)));
}

CControl* CTrackExportDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"editFile")
        return &m_editFile;
    if (name == u"editExpGpxExt")
        return &m_extension;
    if (name == u"trackFileTitle")
        return &m_title;
    if (name == u"trackFileLab")
        return &m_text;
    return nullptr;
}

void CTrackExportDialog::SetExportName(const CStr& name)
{
    m_exportName = name;
    m_editFile.SetText(name);
}

void CTrackExportDialog::OnShow()
{
    // Taken at each showing, so Back returns to the name set before this showing; SetExportName
    // has to come first.
    PreviousExportName() = m_exportName;
    if (m_mode == kModeGpx)
    {
        m_extension.SetText(CStr(u".gpx"));
        m_title.SetText(Translated(u"dlg_trackfileexp_title"));
        m_text.SetText(Translated(u"dlg_trackfileexp_label"));
    }
    else if (m_mode == kModeKml)
    {
        m_extension.SetText(CStr(u".kml"));
        m_title.SetText(Translated(u"dlg_trackfileexpkml_title"));
        m_text.SetText(Translated(u"dlg_trackfileexpkml_label"));
    }
    CControl::SetFocus(&m_editFile, CControl::kFocusNone);
}

bool CTrackExportDialog::OnEnterKey()
{
    // On a smartphone Enter confirms only while the edit field itself is on the focus path with no
    // focused child; otherwise the key is reported as unhandled. Elsewhere it always counts as
    // handled, even when OnOk ignores an empty name.
    if (g_bSmartphone && !(m_editFile.IsOnFocusPath() && !m_editFile.GetFocusedChild()))
        return false;
    OnOk();
    return true;
}

void CTrackExportDialog::OnOk()
{
    const CStr text = m_editFile.GetText();
    if (text.IsEmpty())
        return;
    m_exportName = text;
    // The dialog is closed before the export is queued, yet m_mode, m_exportName and m_extension
    // are read afterwards, so the object must outlive its closing. In KML mode "tour" gives
    // "ExportTrackToKML tour.kml".
    ExecuteCommand(u"CloseDialog");
    const CStr command = m_mode == kModeKml ? CStr(u"ExportTrackToKML ") : CStr(u"ExportTrack ");
    QueueCommand(command + m_exportName + m_extension.GetText());
}

void CTrackExportDialog::OnBack()
{
    m_exportName = PreviousExportName();
    ExecuteCommand(u"CloseDialog");
}

// --- the import dialog ---

CGpxImportDialog::CGpxImportDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CGpxImportDialog::OnImport)));
    KeepConnection(CSignal::Connect(m_importButton.m_onClicked, MakeDelegate(this, &CGpxImportDialog::OnImport)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CGpxImportDialog::OnBack)));
    KeepConnection(
        CSignal::Connect(m_listBox.m_onSelectionChanged, MakeDelegate(this, &CGpxImportDialog::OnSelectionChanged)));
    KeepConnection(CSignal::Connect(m_listBox.m_onFocusGained, MakeDelegate(this, &CGpxImportDialog::OnListFocus)));
    m_importButton.Enable(false);
}

bool CGpxImportDialog::OnKeyDown(i32 key, i32 modifiers)
{
    if (g_bSmartphone && key == kKeyEnter)
    {
        OnImport();
        return true;
    }
    return CDialog::OnKeyDown(key, modifiers);
}

CControl* CGpxImportDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"btn_track_import")
        return &m_importButton;
    if (name == u"listBox")
        return &m_listBox;
    return nullptr;
}

void CGpxImportDialog::OnShow()
{
    // m_files supplies the rows of the list box and must keep their order, since a selected index
    // is used directly on it. With no folder set the list is empty.
    m_files = m_folder.IsNotEmpty() ? ListTrackFolder(m_folder + u"GPX/", u".gpx") : std::vector<CStr>();
    m_listBox.SetItems(m_files);
    // The new files may not cover the old selection, so the import button is set again.
    OnSelectionChanged(m_listBox.GetSelectedIndex());
}

void CGpxImportDialog::OnSelectionChanged(i32)
{
    const i32 selected = m_listBox.GetSelectedIndex();
    m_importButton.Enable(selected >= 0 && static_cast<size_t>(selected) < m_files.size());
}

void CGpxImportDialog::OnListFocus()
{
    if (g_bSmartphone && m_listBox.GetSelectedIndex() < 0 && !m_files.empty())
    {
        m_listBox.SelectItem(0);
        OnSelectionChanged(0);
    }
}

void CGpxImportDialog::OnImport()
{
    // Checked again here because the OK button and the smartphone's Enter key arrive without
    // passing through the import button's enabled state.
    const i32 selected = m_listBox.GetSelectedIndex();
    if (selected < 0 || static_cast<size_t>(selected) >= m_files.size() || m_files[static_cast<size_t>(selected)].IsEmpty())
        return;
    QueueCommand(CStr(u"CloseDialog"));
    QueueCommand(CStr(u"ImportTrack ") + m_files[static_cast<size_t>(selected)]);
}

void CGpxImportDialog::OnBack()
{
    QueueCommand(CStr(u"CloseDialog"));
}

// --- the wait dialog ---

CTrackWaitDialog::CTrackWaitDialog() = default;

CControl* CTrackWaitDialog::GetControlByName(const CStr& name)
{
    if (name == u"waitMsg")
        return &m_message;
    if (name == u"title")
        return &m_title;
    if (name == u"progressPercent")
        return &m_percent;
    if (name == u"waitProgress")
        return &m_progress;
    if (name == u"cancelButton")
        return &m_cancel;
    if (name == u"picture")
        return &m_picture;
    return nullptr;
}

void CTrackWaitDialog::SetBar(i32 value)
{
    // An unchanged value causes no redraw.
    if (m_progress.m_position == value)
        return;
    m_progress.m_position = value;
    m_progress.Invalidate(false);
}

void CTrackWaitDialog::OnSkinLoaded()
{
    SetBar(100);
    Start();
}

void CTrackWaitDialog::OnShow()
{
    const char16_t* title = nullptr;
    const char16_t* message = nullptr;
    const char16_t* picture = nullptr;
    switch (m_mode)
    {
    case kModeGpxExport:
        title = u"dlg_trackfileexp_title";
        message = u"dlg_track_wait_label_exp";
        picture = u"export_vqt_to_gpx";
        break;
    case kModeKmlExport:
        title = u"dlg_trackfileexpkml_title";
        message = u"dlg_track_wait_label_exp";
        picture = u"export_vqt_to_kml";
        break;
    case kModeGpxImport:
        title = u"dlg_track_import_title";
        message = u"dlg_track_wait_label_imp";
        picture = u"import_gpx_to_vqt";
        break;
    // With any other mode the title, message and picture stay as they are.
    default:
        return;
    }
    m_title.SetText(Translated(title));
    m_message.SetText(Translated(message));
    m_picture.SetImage(CStr(u"contents"), CStr(picture));
}

void CTrackWaitDialog::Start()
{
    m_cancel.SetVisible(false);
    m_cancel.Enable(false);
}

// Values above 100 mean finished: 101 shows "100%", leaves the bar where it was and closes the
// dialog. 5 shows " 5%", padded to two places.
void CTrackWaitDialog::SetProgress(i32 percent)
{
    CStr text;
    text.Format(u"%2d%%", percent > 100 ? 100 : percent);
    m_percent.SetText(text);
    if (percent <= 100)
        SetBar(percent);
    // Repaints at once, so the new figure is visible before the caller goes on working.
    // m_repaintNow, when set, takes the place of the application's repaint.
    if (m_repaintNow)
        m_repaintNow();
    else if (g_pApp)
        g_pApp->RepaintNow();
    // CloseDialog names no dialog, so it is sent only while this one is on top.
    if (percent > 100 && GetTopDialog() == this)
        ExecuteCommand(u"CloseDialog");
}
