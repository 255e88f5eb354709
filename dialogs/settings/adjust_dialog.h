// CAdjustDialog (skin "adjust_set"): nine tuning values of the guidance kept
// in "adj.set" in the program folder: six announcement thresholds (0..5),
// the automatic zoom factor (6), the automatic zoom's top speed in m/s (7,
// shown and entered in km/h) and the traffic re-routing threshold (8). The
// dialog shows six of them in edits; OK (or Enter) reads the edits, runs
// "AdjSet onchange" at once (the application copies the values to their
// users), writes the file and closes.
//
// "adj.set": UTF-16LE without byte-order mark, each value "%.2lf" and ";",
// then "\n"; written and read in the C locale whatever the user's, replaced
// whole through a temporary file. The reader takes characters below 127, a
// ";" ends a field, each field is read as a number, at most nine fields.
// A value that is not a finite number, or lies outside 0..100000 (values
// 0..7; they become 32.32 fixed point) or -100000..100000 (value 8), is
// refused and the earlier one kept (from the file: the default).
// Main thread only.
//
// Here: CAdjustDialog (adjust_dialog.*, "adjust_set"; adjset:: reader and
// writer): "adj.set" in the program folder, UTF-16LE "%.2lf;" x 9 + "\n" in
// the C locale, replaced whole; values not finite or outside 0..100000 (0..7)
// / +-100000 (8) refused; OK/Enter runs "AdjSet onchange", writes, closes.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"

#include <array>
#include <string>

namespace adjset
{
constexpr size_t kValueCount = 9;
using Values = std::array<double, kValueCount>;
constexpr Values kDefaults = {25.0, 22.0, 12.0, 3.0, 6.0, 3.0, 0.75, 33.34, 5.0};
constexpr size_t kZoomTopSpeed = 7;
constexpr size_t kRerouteThreshold = 8;
// km/h to m/s as the dialog reads it (close to, not exactly, 1 / 3.6).
constexpr double kKmhToMs = 0.2777777851363761;
// Larger files are not read.
constexpr size_t kMaxFileBytes = 64 * 1024;

// Whether a value may stand at an index.
bool IsAcceptable(size_t index, double value);
// Parses the file's bytes into values (only the fields present and accepted
// change); returns the number of fields read.
size_t Parse(const u8* bytes, size_t size, Values& values);
// The file's bytes for the values.
std::string Format(const Values& values);
// A number as "%lf" reads it in the C locale; false when the text holds none.
bool ReadNumber(const std::string& text, double& value);
}

class CAdjustDialog : public CInputDialog
{
public:
    CAdjustDialog();
    ~CAdjustDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnShow() override;
    bool OnEnterKey() override;

    void SetDefaults();
    // Defaults, then the file.
    void Load();
    // False when the file could not be written.
    bool Save() const;
    void OnOk();

    const adjset::Values& GetValues() const { return m_values; }
    double GetValue(size_t index) const { return m_values[index]; }
    void SetValue(size_t index, double value) { m_values[index] = value; }
    // The OS path of "adj.set"; tests point it elsewhere.
    const CStr& GetFilePath() const { return m_filePath; }
    void SetFilePath(const CStr& path) { m_filePath = path; }

private:
    void ReadEdit(CEdit& edit, size_t index, double factor);

    CEdit m_autoZoom;
    CEdit m_preThreshold;
    CEdit m_short;
    CEdit m_full;
    CEdit m_zoomTopSpeed;
    CEdit m_rerouteThreshold;
    CButton m_okButton;
    adjset::Values m_values = adjset::kDefaults;
    CStr m_filePath;
};
