/*
 * Turns six text boxes into a geographic position and passes it on. The "coords." variables are
 * the shared state: a change to one rewrites its box, while typed text reaches them only through
 * NormalizeFields, run by Next and Save. That step reads the boxes into two angles, splits each to
 * whole seconds and stores the parts; VariablesPosition then builds the point from the variables,
 * so it has to run afterwards. OnShow copies the variables into a snapshot, and both OK and Back
 * write that snapshot back before closing.
 */
#include "dialogs/destination/coords_dialog.h"

#include "dialogs/destination/destination_handover.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "gui/dialog_result.h"
#include "gui/keyboard_dialog.h"
#include "gui/screen_flags.h"
#include "shell/want_destination.h"

#include <cmath>
#include <cstdlib>

// After NormalizeFields every part other than 0 carries its angle's sign: 16°30′0″ west is stored
// as -16, -30, 0.
CIntCVar g_coordsLongDeg(u"coords.long_deg", 0);
CIntCVar g_coordsLongMin(u"coords.long_min", 0);
CIntCVar g_coordsLongSec(u"coords.long_sec", 0);
CIntCVar g_coordsLatDeg(u"coords.lat_deg", 0);
CIntCVar g_coordsLatMin(u"coords.lat_min", 0);
CIntCVar g_coordsLatSec(u"coords.lat_sec", 0);

namespace
{
// The order must be that of Field and of kVariables, since all three are indexed together.
constexpr const char16_t* kFieldNames[CCoordsDialog::kFieldCount] = {
    u"dlg_coord_long_deg", u"dlg_coord_long_min", u"dlg_coord_long_sec",
    u"dlg_coord_lat_deg",  u"dlg_coord_lat_min",  u"dlg_coord_lat_sec",
};
constexpr const char16_t* kIcon = u"icon_coord";
// The location kind of a typed position.
constexpr u32 kCoordsPickKind = 2;
// 1/60 and 1/3600 degree, truncated to 32.32.
constexpr i64 kRawMinute = 71582788;
// 2^32 / 60 is 71582788.27 and 2^32 / 3600 is 1193046.47, with the fractions dropped. Sixty raw
// minutes are therefore 16 units short of a degree; VariablesAngle's single precision step absorbs
// such differences.
constexpr i64 kRawSecond = 1193046;

// Element i belongs to box i. UpdateFields also compares these addresses to find which box a
// changed variable belongs to.
CIntCVar* const kVariables[CCoordsDialog::kFieldCount] = {
    &g_coordsLongDeg, &g_coordsLongMin, &g_coordsLongSec, &g_coordsLatDeg, &g_coordsLatMin, &g_coordsLatSec,
};

// Shared by all instances and all zeros until the first OnShow, so restoring before any show would
// write zeros into the variables.
i32 g_snapshot[CCoordsDialog::kFieldCount] = {};

// Leaving an equal value alone raises no change, so the box keeps the text as typed, such as
// "16.0" over a stored 16.
void SetIfDifferent(CIntCVar& var, i32 value)
{
    if (var.Get() != value)
        var.Set(value);
}

// Whether the text starts, after blanks, with a minus sign.
bool TypedNegative(const CStr& text)
{
    // Needed because "-0" parses to a negative zero, which is not less than 0; the sign can then
    // be seen only in the text.
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        if (text[i] == u' ' || text[i] == u'\t')
            continue;
        return text[i] == u'-';
    }
    return false;
}

// A box's text for strtod: "," as ".", anything past ASCII as a character
// that ends a number.
std::string NumberText(const CStr& text)
{
    // Each character gives exactly one byte. "12,5" becomes "12.5", and "12°" becomes "12"
    // followed by 0x7f, where strtod stops.
    std::string ascii;
    for (u32 i = 0; i < text.GetLength(); i++)
        ascii += text[i] == u',' ? '.' : (text[i] < 0x80 ? static_cast<char>(text[i]) : '\x7f');
    return ascii;
}

// Whether the whole text (blanks around it aside) is a number of that value.
bool ReadsAs(const CStr& text, i32 value)
{
    const std::string ascii = NumberText(text);
    const char* begin = ascii.c_str();
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    // No digits were consumed, so an empty or wordy box does not count as 0 and gets rewritten.
    if (end == begin)
        return false;
    while (*end == ' ' || *end == '\t')
        end++;
    // "16.0 " reads as 16, while "16x" does not because text is left over. "-0" reads as 0, so
    // that box can keep its typed minus sign.
    return *end == 0 && number == static_cast<double>(value);
}

// One angle from its three boxes: fractional degrees stand alone; else the
// minutes and seconds add to the degrees with the degrees' sign.
double ReadAngle(const CStr& degText, const CStr& minText, const CStr& secText)
{
    // With whole degrees other than 0, signs typed on minutes and seconds are ignored: -16, 30, 0
    // and -16, -30, 0 both give -16.5. Minutes above 59 carry over, so 10°90′ gives 11.5. With
    // 48.5 degrees, the other two boxes do not count.
    const double deg = CCoordsDialog::ParseNumber(degText);
    if (deg != std::trunc(deg))
        return deg;
    const double min = CCoordsDialog::ParseNumber(minText);
    const double sec = CCoordsDialog::ParseNumber(secText);
    // Degrees of 0 take their sign from a typed "-", else from the first
    // part that is not 0 (so that the stored form of -0° 30′ reads back).
    bool negative = deg < 0;
    // A negative zero compares equal to 0, so "-0" arrives here too. A stored 0, -30, 0 takes its
    // sign from the minutes and gives -0.5.
    if (deg == 0)
        negative = TypedNegative(degText) || min < 0 || (min == 0 && sec < 0);
    const double magnitude = std::fabs(deg) + std::fabs(min) / 60.0 + std::fabs(sec) / 3600.0;
    return negative ? -magnitude : magnitude;
}

// Splits an angle to the nearest second, each part with the angle's sign.
void SplitAngle(double angle, i32 parts[3])
{
    // Rounding the whole angle before splitting lets the carry run through: 15.99999° is 57599.96
    // seconds, becomes 57600 and splits into 16, 0, 0, never into 60 seconds. -16.5 gives 59400
    // seconds and the parts -16, -30, 0.
    const double seconds = std::round(std::fabs(angle) * 3600.0);
    // Far beyond any coordinate the variables can hold: clamped.
    const i64 total = seconds > 2.0e9 ? static_cast<i64>(2000000000) : static_cast<i64>(seconds);
    // A zero part cannot hold the sign: -0.5 splits into 0, -30, 0, which is why ReadAngle also
    // looks at minutes and seconds.
    const i32 sign = angle < 0 ? -1 : 1;
    parts[0] = sign * static_cast<i32>(total / 3600);
    parts[1] = sign * static_cast<i32>(total / 60 % 60);
    parts[2] = sign * static_cast<i32>(total % 60);
}

// One angle of the variables in 1/3,600,000 degree: the parts reduced (C
// remainders, keeping the sign), summed in 32.32, rounded through single
// precision, and scaled.
i32 VariablesAngle(i32 deg, i32 min, i32 sec)
{
    // Each part is reduced by itself, without a carry: 370 degrees become 10 and 90 minutes become
    // 30. Parts written by NormalizeFields for an angle in range are not altered by this.
    const i64 raw = static_cast<i64>(deg % 360) * (static_cast<i64>(1) << 32) + (min % 60) * kRawMinute +
                    (sec % 60) * kRawSecond;
    // For 16, 30, 0 the truncated minute constant leaves the sum 8 units below 16.5; the float
    // rounds to exactly 16.5, and the result is 59400000.
    const float degrees = static_cast<float>(static_cast<double>(raw) / 4294967296.0);
    const i64 back = static_cast<i64>(static_cast<double>(degrees) * 4294967296.0);
    // The reduced parts keep the angle within 360 degrees, so the result stays within
    // 1,296,000,000 and fits an i32.
    return static_cast<i32>((static_cast<__int128>(back) * 3600000) >> 32);
}
} // namespace

CCoordsDialog::CCoordsDialog()
{
    SetKeyboardMode(0);
    // OK shares Back's handler: both discard what was typed. Only Next and Save take the boxes
    // over.
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CCoordsDialog::OnOkOrBackButton)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CCoordsDialog::OnOkOrBackButton)));
    KeepConnection(CSignal::Connect(m_nextButton.m_onClicked, MakeDelegate(this, &CCoordsDialog::OnNextButton)));
    KeepConnection(CSignal::Connect(m_saveButton.m_onClicked, MakeDelegate(this, &CCoordsDialog::OnSaveButton)));
    for (i32 i = 0; i < kFieldCount; i++)
    {
        CEdit& edit = m_fields[i];
        edit.m_maximumLength = kMaxFieldLength;
        edit.m_inputMode = kNumberInputMode;
        // The selector points at a box of the same dialog, so both live equally long.
        m_selectors[i].edit = &edit;
        const auto select = MakeDelegate(&m_selectors[i], &FieldSelector::Select);
        KeepConnection(CSignal::Connect(edit.m_onFocusGained, select));
        KeepConnection(CSignal::Connect(edit.m_onFocusLost, select));
        // Connected for changes from anywhere, including this dialog's own writes in
        // NormalizeFields and RestoreSnapshot.
        KeepConnection(CSignal::Connect(kVariables[i]->m_onChanged, MakeDelegate(this, &CCoordsDialog::OnVariableChanged)));
    }
}

CCoordsDialog::~CCoordsDialog() = default;

CControl* CCoordsDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"nextButton")
        return &m_nextButton;
    if (name == u"saveButton")
        return &m_saveButton;
    for (i32 i = 0; i < kFieldCount; i++)
        if (name == kFieldNames[i])
            return &m_fields[i];
    return nullptr;
}

const i32* CCoordsDialog::GetSnapshot()
{
    return g_snapshot;
}

void CCoordsDialog::FieldSelector::Select()
{
    // Moving first to the end and then to 0 with the flag set spans the selection over the whole
    // text, so the next key typed replaces it.
    edit->SetCursorPos(static_cast<i32>(edit->GetText().GetLength()), false);
    edit->SetCursorPos(0, true);
}

void CCoordsDialog::OnShow()
{
    // Taken on every show, before the user can change anything; OK and Back return to these
    // values.
    for (i32 i = 0; i < kFieldCount; i++)
        g_snapshot[i] = kVariables[i]->Get();
    const bool showMap = GetPickLabel() == u"dlg_address_showmap";
    m_nextButton.SetImage(u"_btn_back", showMap ? u"on_map" : u"choose");
    m_nextButton.SetImage(u"_btn_back_p", showMap ? u"on_map_p" : u"choose_p");
    m_nextButton.Invalidate(/*onlyIfShown=*/true);
    if (m_saveButton.IsVisible())
    {
        // The control is hidden by now, so the repaint must not depend on its being shown.
        m_saveButton.SetVisible(false);
        m_saveButton.Invalidate(/*onlyIfShown=*/false);
    }
    // The digits are on the keyboard's second character page.
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard(); keyboard && keyboard->GetShiftLevel() != 1)
    {
        keyboard->SetShiftLevel(1);
        keyboard->UpdateKeys();
    }
    // Clears what the last show left behind: an error look, and typed text that never reached the
    // variables.
    for (i32 i = 0; i < kFieldCount; i++)
        SetErrorLook(i, false);
    UpdateFields(nullptr);
}

bool CCoordsDialog::OnEnterKey()
{
    // On the smartphone layout the key is reported as not handled. Otherwise it counts as handled
    // even when Next refuses the position.
    if (g_bSmartphone)
        return false;
    OnNextButton();
    return true;
}

void CCoordsDialog::OnVariableChanged(CVar& var)
{
    UpdateFields(&var);
}

void CCoordsDialog::UpdateFields(CVar* changed)
{
    for (i32 i = 0; i < kFieldCount; i++)
    {
        // A null pointer selects all six boxes; a variable that is not one of the six rewrites
        // none.
        if (changed && changed != kVariables[i])
            continue;
        CStr text;
        text.Format(u"%d", kVariables[i]->Get());
        m_fields[i].SetText(text);
    }
}

void CCoordsDialog::OnOkOrBackButton()
{
    RestoreSnapshot();
    QueueCommand(u"CloseDialog");
}

void CCoordsDialog::RestoreSnapshot()
{
    for (i32 i = 0; i < kFieldCount; i++)
        SetIfDifferent(*kVariables[i], g_snapshot[i]);
}

double CCoordsDialog::ParseNumber(const CStr& text)
{
    // strtod reads the leading number, so "12abc" gives 12 and an empty box 0. "1e999", "inf" and
    // "nan" would give values that are not finite and count as 0.
    const double value = std::strtod(NumberText(text).c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

bool CCoordsDialog::NormalizeFields()
{
    // Both angles are read before any variable is written, since a write rewrites its box: storing
    // 48 early would turn a typed 48.5 into 48.
    const double latitude =
        ReadAngle(m_fields[kLatDeg].GetText(), m_fields[kLatMin].GetText(), m_fields[kLatSec].GetText());
    const double longitude =
        ReadAngle(m_fields[kLongDeg].GetText(), m_fields[kLongMin].GetText(), m_fields[kLongSec].GetText());
    i32 lat[3];
    i32 lon[3];
    SplitAngle(latitude, lat);
    SplitAngle(longitude, lon);
    SetIfDifferent(g_coordsLatDeg, lat[0]);
    SetIfDifferent(g_coordsLatMin, lat[1]);
    SetIfDifferent(g_coordsLatSec, lat[2]);
    SetIfDifferent(g_coordsLongDeg, lon[0]);
    SetIfDifferent(g_coordsLongMin, lon[1]);
    SetIfDifferent(g_coordsLongSec, lon[2]);
    // A box keeps its text only when it is a number equal to its part
    // ("16.0" for 16); any other text is rewritten, so the title never
    // shows a part that was ignored or read as 0.
    for (i32 i = 0; i < kFieldCount; i++)
        if (!ReadsAs(m_fields[i].GetText(), kVariables[i]->Get()))
            UpdateFields(kVariables[i]);
    // Out of range: kept, shown as an error, handed nowhere.
    const bool latOk = std::fabs(static_cast<double>(lat[0]) + lat[1] / 60.0 + lat[2] / 3600.0) <= 90.0;
    // The limits are tested on the rounded parts, the values actually handed on: 90.0001° rounds
    // to 90°0′0″ and passes, 90°0′1″ does not.
    const bool lonOk = std::fabs(static_cast<double>(lon[0]) + lon[1] / 60.0 + lon[2] / 3600.0) <= 180.0;
    SetErrorLook(kLatDeg, !latOk);
    SetErrorLook(kLongDeg, !lonOk);
    return latOk && lonOk;
}

void CCoordsDialog::SetErrorLook(i32 field, bool error)
{
    CEdit& edit = m_fields[field];
    const CStr look = error ? u"_g_text_err" : u"_g_text";
    if (edit.MapImageName(u"_edt_text") == look)
        return;
    edit.SetImage(u"_edt_text", look);
    edit.Invalidate(/*onlyIfShown=*/true);
}

CGeoPoint CCoordsDialog::VariablesPosition()
{
    return CGeoPoint(VariablesAngle(g_coordsLatDeg.Get(), g_coordsLatMin.Get(), g_coordsLatSec.Get()),
                     VariablesAngle(g_coordsLongDeg.Get(), g_coordsLongMin.Get(), g_coordsLongSec.Get()));
}

CStr CCoordsDialog::MakeTitle() const
{
    // Uses the boxes' texts, so it has to follow NormalizeFields, which makes each text agree with
    // its stored part. Latitude comes first here, although the fields are numbered longitude
    // first.
    CStr t = u"[";
    t += m_fields[kLatDeg].GetText();
    t += u"°";
    t += m_fields[kLatMin].GetText();
    t += u"'";
    t += m_fields[kLatSec].GetText();
    t += u"\u201D, ";
    t += m_fields[kLongDeg].GetText();
    t += u"°";
    t += m_fields[kLongMin].GetText();
    t += u"'";
    t += m_fields[kLongSec].GetText();
    t += u"\u201D]";
    return t;
}

CStr CCoordsDialog::MakeDecimalTitle(const CGeoPoint& point)
{
    CStr d;
    // A point of 174600000, 58800000 gives "[48.500;16.333]".
    d.Format(u"[%0.3lf;%0.3lf]", point.lat / 3600000.0, point.lon / 3600000.0);
    return d;
}

void CCoordsDialog::OnNextButton()
{
    // The normalisation runs first, so the boxes are tidied and errors shown even without a map
    // view.
    if (!NormalizeFields() || !m_mapView)
        return;
    const CGeoPoint point = VariablesPosition();
    const CStr title = MakeTitle();
    // Recorded before the position is routed anywhere, so all three outcomes below leave an entry.
    // The longitude is passed before the latitude, the reverse of CGeoPoint's constructor.
    CRecentDestinations::Instance().Add(title, kIcon, point.lon, point.lat);
    // True means that a pending pick took the position; neither the map nor the route may then
    // receive it as well.
    if (SubmitPickedLocation(kCoordsPickKind, point, kIcon, title, /*closeDialog=*/true))
        return;
    if (!IsDestinationWanted())
    {
        ShowPointOnMap(m_mapView, point, CStr());
        RunCommand(u"CloseMenu");
        return;
    }
    if (!m_destinationChooser)
        RunCommand(u"CloseMenu");
    const CStr decimal = MakeDecimalTitle(point);
    // The route's line is optional, but the dialog result is set in either case.
    if (m_routingDialog)
        m_routingDialog->SetDestinationInfo(kIcon, decimal, CStr());
    SetDialogResult(point, kIcon, decimal);
}

void CCoordsDialog::OnSaveButton()
{
    // Without a target the boxes are not even normalised.
    if (!m_navigationDialog)
        return;
    if (!NormalizeFields())
        return;
    // The point has to be in place before the command runs, because the command carries no
    // position itself.
    m_navigationDialog->SetPopupPoint(VariablesPosition());
    RunCommand(u"PopupSavePoint");
}
