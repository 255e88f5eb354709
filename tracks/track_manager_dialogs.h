// The dialogs around the recorded tracks. They act through text commands;
// the application's handlers do the work on its one CTrack.
//
//   CTrackManagerDialog (skin "track_load"): the track files of "VQT/",
//   sorted, each row with the track's length and driving time (read once per
//   reading of the folder, when the row is first shown). Load posts
//   "LoadTrack NAME" and "CloseMenu"; delete asks first; the export buttons
//   post "SaveGPX STEM" / "SaveKML STEM"; import posts "LoadGPX". The folder
//   is read again at the first showing after construction or after
//   "RecordTrackEnd", after a delete and after an import.
//
//   CTrackExportDialog (skin "track_file", shared with the file-name dialog
//   of a recording): the name of the GPX or KML file to write. OK closes and
//   posts "ExportTrack NAME.gpx" or "ExportTrackToKML NAME.kml".
//
//   CGpxImportDialog (skin "track_fimpgpx"): the GPX files of "GPX/"; import
//   posts "CloseDialog" and "ImportTrack NAME.gpx".
//
//   CTrackWaitDialog (skin "track_wait"): title, message, picture and the
//   percentage while an export or import runs inside its command; it
//   repaints at once on each step and closes itself at the end.
//
// Names typed or chosen become file names only when they are plain file
// names (the commands check). Main thread.
#pragma once

#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/list_control.h"
#include "gui/picture.h"
#include "gui/progress_bar.h"

#include <functional>
#include <vector>

class CTrack;
class CTrackManagerDialog;

// Names of the files of a folder matching "*" + extension (any case of the
// extension), without hidden files and folders, sorted by CStr::Compare.
std::vector<CStr> ListTrackFolder(const CStr& folder, const char16_t* extension);

// One row of the manager's list (skin "lup_item").
class CTrackListRow : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;

    CLabel m_text;
    CLabel m_smallText;
    CLabel m_smallText2;
    CButton m_info;
    i32 m_index = -1;
};

class CTrackManagerDialog : public CDialog, public CItemRowFactory
{
public:
    CTrackManagerDialog();
    ~CTrackManagerDialog() override;

    // Enter loads the selected track on the smartphone layout.
    bool OnKeyDown(i32 key, i32 modifiers) override;
    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    CItemRow* Create(CItemList* list) override;

    // The application's track; its folder's "GPX", "VQT" and "KML" are made.
    void SetTrack(CTrack* track);
    // How a delete is confirmed: the answer of a yes/no box (1 yes). The
    // application's confirmation box unless a test sets another.
    std::function<i32(const CStr&)> m_confirm;

    // Reads the folder again and rebuilds the list.
    void RefreshList();
    void SetRefreshFlag() { m_refresh = 1; }
    bool GetRefreshFlag() const { return m_refresh != 0; }
    const CStr& GetSelectedName() const { return m_selectedName; }
    const std::vector<CStr>& GetNames() const { return m_names; }
    // Fills a row for item i (statistics read at the first binding).
    void FillRow(i32 index, CTrackListRow& row);
    // The texts of an item once its row was bound (empty before).
    const CStr& GetDistanceText(u32 i) const { return m_distanceTexts[i]; }
    const CStr& GetTimeText(u32 i) const { return m_timeTexts[i]; }

    void OnSelectionChanged(i32 index);
    void OnLoad();
    void OnBack();
    void OnImport();
    void OnExport();
    void OnExportKml();
    void OnDelete();

    CItemList& GetList() { return m_list; }

private:
    bool ValidSelection(u32& index) const;
    void EnableActions(bool enable);
    void OnListFocus();

    CStr m_folder;
    CStr m_selectedName;
    std::vector<CStr> m_distanceTexts;
    std::vector<CStr> m_timeTexts;
    std::vector<u8> m_computed;
    CTrack* m_track = nullptr;
    std::vector<CStr> m_names;
    u8 m_refresh = 1;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_importButton;
    CButton m_exportButton;
    CButton m_loadButton;
    CButton m_exportKmlButton;
    CButton m_deleteButton;
    CItemList m_list;
};

class CTrackExportDialog : public CInputDialog
{
public:
    static constexpr i32 kModeGpx = 1;
    static constexpr i32 kModeKml = 2;

    CTrackExportDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;
    // Touch layouts: Enter confirms; with hardware keys only from the box.
    bool OnEnterKey() override;

    // "SaveGPX" / "SaveKML": the name without extension, shown in the box.
    void SetExportName(const CStr& name);
    const CStr& GetExportName() const { return m_exportName; }
    void SetMode(i32 mode) { m_mode = mode; }
    i32 GetMode() const { return m_mode; }

    void OnOk();
    void OnBack();

    CEdit& GetNameBox() { return m_editFile; }
    CLabel& GetExtensionLabel() { return m_extension; }
    CLabel& GetTitleLabel() { return m_title; }
    CLabel& GetTextLabel() { return m_text; }

private:
    CStr m_exportName;
    i32 m_mode = kModeGpx;
    CButton m_okButton;
    CButton m_backButton;
    CEdit m_editFile;
    CLabel m_extension;
    CLabel m_title;
    CLabel m_text;
};

class CGpxImportDialog : public CDialog
{
public:
    CGpxImportDialog();

    bool OnKeyDown(i32 key, i32 modifiers) override;
    CControl* GetControlByName(const CStr& name) override;
    void OnShow() override;

    void SetFolder(const CStr& folder) { m_folder = folder; }
    const std::vector<CStr>& GetFiles() const { return m_files; }
    CListBox& GetList() { return m_listBox; }
    CButton& GetImportButton() { return m_importButton; }

    void OnImport();
    void OnBack();

private:
    void OnSelectionChanged(i32 index);
    void OnListFocus();

    CStr m_folder;
    std::vector<CStr> m_files;
    CButton m_okButton;
    CButton m_backButton;
    CButton m_importButton;
    CListBox m_listBox;
};

class CTrackWaitDialog : public CDialog
{
public:
    static constexpr i32 kModeGpxExport = 1;
    static constexpr i32 kModeKmlExport = 2;
    static constexpr i32 kModeGpxImport = 4;

    CTrackWaitDialog();

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;

    // Once at start-up: the work cannot be cancelled, so the button goes.
    void Start();
    // The track's progress: 0..100 shown at once; above 100 shown as 100,
    // then the dialog closes when it is on top.
    void SetProgress(i32 percent);
    void SetMode(i32 mode) { m_mode = mode; }
    i32 GetMode() const { return m_mode; }
    // What shows the screen at once while a command keeps the main thread;
    // the application's frame unless a test sets another.
    std::function<void()> m_repaintNow;

    CLabel& GetPercentLabel() { return m_percent; }
    CProgressBar& GetProgressBar() { return m_progress; }
    CButton& GetCancelButton() { return m_cancel; }
    CPicture& GetPicture() { return m_picture; }
    CLabel& GetTitleLabel() { return m_title; }

private:
    void SetBar(i32 value);

    i32 m_mode = kModeGpxExport;
    CLabel m_message;
    CLabel m_title;
    CLabel m_percent;
    CProgressBar m_progress;
    CButton m_cancel;
    CPicture m_picture;
};
