// CCoordsDialog (skin "coords", "coordsDlg", keyboard mode 0): a position
// typed as degrees, minutes and seconds of latitude and longitude. The six
// values live in the "coords." variables (saved with the configuration);
// each change of one rewrites its box as a whole number. Next (or Enter)
// normalises the boxes and then hands the position to a pending pick of
// kind 2, shows it on the map with the destination marker, or gives it to
// the route as the wanted destination; every position also goes to the
// recent destinations. OK and back put back the values of the last show.
//
// Normalisation reads each box as a decimal number ("," read as "."; no
// number is 0). Degrees with a fraction are the whole angle; otherwise
// minutes and seconds add to the degrees with the degrees' sign (a "-"
// typed before 0 degrees counts). The angle is split again to the nearest
// second, each part with the angle's sign. A latitude beyond ±90° or a
// longitude beyond ±180° is kept in the variables but handed nowhere: its
// degrees box shows the error look. Main thread only.
//
// Here: CCoordsDialog (coords_dialog.*; "coordsDlg", skin "coords", keyboard
// mode 0): six "coords." variables; Next normalises the boxes (to the nearest
// second, the degrees' sign for all parts, a box rewritten unless it reads as
// its value), refuses a latitude beyond ±90° or a longitude beyond ±180°
// (error look), then a pick of kind 2, the map or the route as the other
// screens; OK and back put back the values of the last show. The save button
// waits for the navigation screen's pop-up point (IPopupPointTarget).
#pragma once

#include "core/cvar.h"
#include "core/geo.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"

class CMapView;
class IDestinationLine;

extern CIntCVar g_coordsLongDeg;
extern CIntCVar g_coordsLongMin;
extern CIntCVar g_coordsLongSec;
extern CIntCVar g_coordsLatDeg;
extern CIntCVar g_coordsLatMin;
extern CIntCVar g_coordsLatSec;

// Where the save button puts the typed point before it asks for a new
// favourite ("PopupSavePoint"): the navigation screen's pop-up point.
class IPopupPointTarget
{
public:
    virtual ~IPopupPointTarget() = default;
    virtual void SetPopupPoint(const CGeoPoint& point) = 0;
};

class CCoordsDialog : public CInputDialog
{
public:
    // The boxes in the order of their variables.
    enum Field : i32
    {
        kLongDeg,
        kLongMin,
        kLongSec,
        kLatDeg,
        kLatMin,
        kLatSec,
        kFieldCount
    };
    static constexpr i32 kMaxFieldLength = 7;
    static constexpr i32 kNumberInputMode = 2;

    CCoordsDialog();
    ~CCoordsDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Takes the snapshot, sets the next button's look by the pick label,
    // hides the save button, turns the keyboard to its digits and fills
    // the boxes.
    void OnShow() override;
    // Next, except on the smartphone layout.
    bool OnEnterKey() override;

    // The box of one variable (all six for null) rewritten as "%d".
    void UpdateFields(CVar* changed);
    void OnOkOrBackButton();
    void RestoreSnapshot();
    void OnNextButton();
    void OnSaveButton();
    // Reads the boxes and writes the normalised parts into the variables.
    // False when the latitude or the longitude is out of range.
    bool NormalizeFields();

    // A box's text as a number: "," read as "."; no number gives 0.
    static double ParseNumber(const CStr& text);
    // The position of the six variables, in 1/3,600,000 degree.
    static CGeoPoint VariablesPosition();
    // "[lat°min'sec”, lon°min'sec”]" from the boxes' texts.
    CStr MakeTitle() const;
    // "[%0.3lf;%0.3lf]": latitude and longitude in degrees.
    static CStr MakeDecimalTitle(const CGeoPoint& point);

    CEdit& GetField(i32 field) { return m_fields[field >= 0 && field < kFieldCount ? field : 0]; }
    CButton& GetNextButton() { return m_nextButton; }
    CButton& GetSaveButton() { return m_saveButton; }
    static const i32* GetSnapshot();

    CMapView* m_mapView = nullptr;
    IPopupPointTarget* m_navigationDialog = nullptr;
    u8 m_destinationChooser = 0;
    IDestinationLine* m_routingDialog = nullptr;

private:
    // Selects the whole text of one box on focus and on blur.
    struct FieldSelector : public CTrackable
    {
        CEdit* edit = nullptr;
        void Select();
    };
    void OnVariableChanged(CVar& var);
    void SetErrorLook(i32 field, bool error);

    CButton m_okButton;
    CButton m_backButton;
    CButton m_nextButton;
    CButton m_saveButton;
    CEdit m_fields[kFieldCount];
    FieldSelector m_selectors[kFieldCount];
};
