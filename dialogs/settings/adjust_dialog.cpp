/*
 * Edits a set of numeric settings kept in adj.set as UTF-16LE text, each number ended by a
 * semicolon. The constructor loads the file over the defaults, OnSkinLoaded puts some of the
 * values into the edits, and OnOk reads these back, runs a command, saves and closes. Numbers from
 * the file and from the edits pass the same two checks, ReadNumber and IsAcceptable, and one that
 * fails leaves the earlier value in place.
 */
#include "dialogs/settings/adjust_dialog.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "gui/keyboard_dialog.h"
#include "gui/named_controls.h"
#include "platform/safe_file.h"
#include "shell/dialog_helpers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace
{
const char16_t kFileName[] = u"adj.set";
// Values 0..7 become 32.32 fixed point; a wide margin below its limit.
constexpr double kLargest = 100000.0;

locale_t CLocale()
{
    // Made once and kept for the whole run. The process locale might expect a decimal comma, and
    // "1.50" would then read as 1.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// "%.2lf" in the C locale.
std::string FormatTwoDecimals(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0.00");
}
} // namespace

namespace adjset
{
bool IsAcceptable(size_t index, double value)
{
    // strtod also reads "nan" and "inf"; they are stopped here.
    if (!std::isfinite(value) || index >= kValueCount)
        return false;
    if (index == kRerouteThreshold)
        return value >= -kLargest && value <= kLargest;
    return value >= 0.0 && value <= kLargest;
}

bool ReadNumber(const std::string& text, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const double read = strtod_l(start, &end, CLocale());
    // end stays at start when no number could be read, and value is then left untouched. Text
    // after a number is ignored: "12x" gives 12.
    if (end == start)
        return false;
    value = read;
    return true;
}

// A field's position decides which value it sets, so a bad field is still counted: "1.00;x;3.00;"
// sets values 0 and 2, leaves value 1 as it was and returns 3.
size_t Parse(const u8* bytes, size_t size, Values& values)
{
    size_t fields = 0;
    std::string field;
    for (size_t i = 0; i + 1 < size && fields < kValueCount; i += 2)
    {
        const u32 unit = static_cast<u32>(bytes[i]) | static_cast<u32>(bytes[i + 1]) << 8;
        // Skips what is not plain ASCII, a byte order mark (0xFEFF) included.
        if (unit >= 127)
            continue;
        if (unit != u';')
        {
            field += static_cast<char>(unit);
            continue;
        }
        double value = 0.0;
        if (ReadNumber(field, value) && IsAcceptable(fields, value))
            values[fields] = value;
        fields++;
        field.clear();
    }
    return fields;
}

std::string Format(const Values& values)
{
    std::string text;
    // The last number needs its semicolon too, since Parse takes a field only when it meets one.
    // The newline added below falls into a field that is not ended and so is dropped.
    for (double value : values)
        text += FormatTwoDecimals(value) + ";";
    text += "\n";
    // UTF-16LE, two bytes per character.
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char c : text)
    {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}
} // namespace adjset

CAdjustDialog::CAdjustDialog() : m_filePath(GetAppFolder() + u"/" + kFileName)
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CAdjustDialog::OnOk)));
    Load();
}

CAdjustDialog::~CAdjustDialog() = default;

CControl* CAdjustDialog::GetControlByName(const CStr& name)
{
    return FindNamedControl(name, {
                                      {u"eAutoZoom", &m_autoZoom},
                                      {u"eCmdPreThres", &m_preThreshold},
                                      {u"eCmdShort", &m_short},
                                      {u"eCmdFull", &m_full},
                                      {u"eAZoomMaxSpd", &m_zoomTopSpeed},
                                      {u"eReroutingThreshold", &m_rerouteThreshold},
                                      {u"okButton", &m_okButton},
                                  });
}

void CAdjustDialog::SetDefaults()
{
    m_values = adjset::kDefaults;
}

void CAdjustDialog::Load()
{
    // The defaults come first, so that an unreadable file leaves them all and a short one leaves
    // those it does not reach.
    SetDefaults();
    std::string bytes;
    if (!plat::ReadWholeFile(WideToUtf8String(m_filePath), bytes, adjset::kMaxFileBytes))
        return;
    adjset::Parse(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), m_values);
}

bool CAdjustDialog::Save() const
{
    const std::string bytes = adjset::Format(m_values);
    const std::string path = WideToUtf8String(m_filePath);
    const std::string temporary = path + ".tmp";
    // The old file is replaced only after the temporary one was written successfully, so a failed
    // write leaves the old settings in place.
    return plat::WriteFileSynced(temporary, bytes.data(), bytes.size()) && plat::ReplaceFile(temporary, path);
}

void CAdjustDialog::OnSkinLoaded()
{
    auto show = [](CEdit& edit, double value) {
        const std::string text = FormatTwoDecimals(value);
        edit.SetText(Utf8ToWide(text.c_str(), text.size()));
    };
    show(m_autoZoom, m_values[6]);
    show(m_preThreshold, m_values[5]);
    show(m_short, m_values[3]);
    show(m_full, m_values[1]);
    // Held in metres per second but shown in km/h: 25 appears as 90.00. OnOk converts back with
    // kKmhToMs.
    show(m_zoomTopSpeed, m_values[adjset::kZoomTopSpeed] * 3.6);
    CStr threshold;
    threshold.Format(u"%d", static_cast<i32>(m_values[adjset::kRerouteThreshold]));
    m_rerouteThreshold.SetText(threshold);
}

void CAdjustDialog::OnShow()
{
    // The numbers are on the keyboard's second character page.
    IAppFrameHooks* app = GetAppFrameHooks();
    auto* keyboard = app ? dynamic_cast<CKeyboardDialog*>(app->GetKeyboardDialog()) : nullptr;
    if (keyboard && keyboard->GetShiftLevel() != 1)
    {
        keyboard->SetShiftLevel(1);
        keyboard->UpdateKeys();
    }
}

void CAdjustDialog::ReadEdit(CEdit& edit, size_t index, double factor)
{
    double value = 0.0;
    if (!adjset::ReadNumber(WideToUtf8String(edit.GetText()), value))
        return;
    // Scaled before the check, so the limits apply to the stored unit and not to the typed one.
    value *= factor;
    if (adjset::IsAcceptable(index, value))
        m_values[index] = value;
}

void CAdjustDialog::OnOk()
{
    // The edits are read before the command runs and the file is written, so that neither works
    // with the old values.
    ReadEdit(m_autoZoom, 6, 1.0);
    ReadEdit(m_preThreshold, 5, 1.0);
    ReadEdit(m_full, 1, 1.0);
    ReadEdit(m_short, 3, 1.0);
    ReadEdit(m_zoomTopSpeed, adjset::kZoomTopSpeed, adjset::kKmhToMs);
    ReadEdit(m_rerouteThreshold, adjset::kRerouteThreshold, 1.0);
    RunCommand(CStr(u"AdjSet onchange"));
    // A file that cannot be written is passed over: the values are applied.
    Save();
    PostCloseDialog();
}

bool CAdjustDialog::OnEnterKey()
{
    OnOk();
    return true;
}
