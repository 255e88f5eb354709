/*
 * Keeps the track colouring in three configuration variables and shows it with radio buttons and
 * painted buttons. The variables are the only live state: a radio click goes through ChooseType
 * straight into its variable, the colour buttons only queue a command, and OK merely closes.
 * OnShow must run before OnBack, because it takes the snapshot that OnBack writes back. The colour
 * buttons show images painted earlier, so after a colour variable changes RebuildColorButtons has
 * to run before the new colour is seen.
 */
#include "tracks/track_color_dialog.h"

#include "dialogs/settings/color_dialog.h"
#include "gui/app_hooks.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"

#include <algorithm>
#include <memory>

CIntCVar g_trackColorType(u"trackcolordlg.trackColorType", 1);

namespace
{
// The values the dialog was last shown with.
struct SavedColors
{
    i32 type = 1;
    i32 high = 0;
    i32 low = 0;
};
// One snapshot serves every instance of the dialog, so a second OnShow replaces the first one's
// values.
SavedColors& Saved()
{
    static SavedColors saved;
    return saved;
}

void SetIfChanged(CIntCVar& var, i32 value)
{
    if (var.Get() != value)
        var.Set(value);
}

void SetCheckedIfChanged(CButton& radio, bool on)
{
    if (radio.IsChecked() != on)
        radio.SetChecked(on);
}

// A solid fill of the button's rectangle as one of its images.
void FillImage(CButton& button, const char16_t* image, u32 colour)
{
    // The stored colour has no alpha, so the top byte is replaced by FF: 0x00123456 becomes
    // 0xFF123456.
    CBrush* brush = CGraphics::Instance().CreateBrush(0xFF000000u | (colour & 0xFFFFFFu));
    auto entry = std::make_unique<CImageEntry>();
    // The fill takes the button's size at this moment; a later resize needs another rebuild.
    entry->AddPiece(brush, 0, CRect{0, 0, button.GetWidth(), button.GetHeight()});
    button.AddImage(CStr(image), std::move(entry));
}
} // namespace

// With 0xC86414 the brightest channel is 200, so 90 comes off each: 110, 10 and 20 - 90 held at 0,
// giving 0x6E0A00. With 0x204060 the brightest is 96 and 50 is added, giving 0x527292.
u32 PressedShade(u32 colour)
{
    const i32 r = static_cast<i32>((colour >> 16) & 0xFF);
    const i32 g = static_cast<i32>((colour >> 8) & 0xFF);
    const i32 b = static_cast<i32>(colour & 0xFF);
    const i32 delta = std::max({r, g, b}) >= 128 ? -90 : 50;
    // Without the clamp a negative channel would turn into a huge unsigned value and spill over
    // its neighbours.
    const auto shade = [delta](i32 c) { return static_cast<u32>(std::clamp(c + delta, 0, 255)); };
    return (shade(r) << 16) | (shade(g) << 8) | shade(b);
}

CTrackColorDialog::CTrackColorDialog()
{
    for (CButton* radio : {&m_segmentRadio, &m_speedRadio, &m_highRadio})
        radio->SetKindName(CStr(u"radio"));
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_color1Button.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnLowColor)));
    KeepConnection(
        CSignal::Connect(m_color2Button.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnHighColor)));
    KeepConnection(CSignal::Connect(m_segmentRadio.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnSegment)));
    KeepConnection(CSignal::Connect(m_speedRadio.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnSpeed)));
    KeepConnection(CSignal::Connect(m_highRadio.m_onClicked, MakeDelegate(this, &CTrackColorDialog::OnAltitude)));
}

CControl* CTrackColorDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"color1Button")
        return &m_color1Button;
    if (name == u"color2Button")
        return &m_color2Button;
    if (name == u"segmentRadio")
        return &m_segmentRadio;
    if (name == u"speedRadio")
        return &m_speedRadio;
    if (name == u"highRadio")
        return &m_highRadio;
    if (name == u"color1Label")
        return &m_color1Label;
    if (name == u"color2Label")
        return &m_color2Label;
    return nullptr;
}

void CTrackColorDialog::OnSkinLoaded()
{
    // The skin may have given them another kind.
    for (CButton* radio : {&m_segmentRadio, &m_speedRadio, &m_highRadio})
        radio->SetKindName(CStr(u"radio"));
    // The fills are cut to the buttons' sizes, so they are painted once the skin is in.
    RebuildColorButtons();
}

void CTrackColorDialog::OnShow()
{
    // Filled by position, in the field order type, high, low; all are i32, so a swap would compile
    // unnoticed.
    Saved() = SavedColors{g_trackColorType.Get(), g_trackHighColor.Get(), g_trackLowColor.Get()};
    ShowType();
}

// A stored type other than 1, 2 or 4 leaves all three radios unchecked.
void CTrackColorDialog::ShowType()
{
    const i32 type = g_trackColorType.Get();
    SetCheckedIfChanged(m_segmentRadio, type == 1);
    SetCheckedIfChanged(m_speedRadio, type == 2);
    SetCheckedIfChanged(m_highRadio, type == 4);
}

void CTrackColorDialog::ChooseType(i32 type)
{
    SetIfChanged(g_trackColorType, type);
    SetCheckedIfChanged(m_segmentRadio, type == 1);
    SetCheckedIfChanged(m_speedRadio, type == 2);
    SetCheckedIfChanged(m_highRadio, type == 4);
}

void CTrackColorDialog::RebuildColorButtons()
{
    const u32 low = static_cast<u32>(g_trackLowColor.Get());
    const u32 high = static_cast<u32>(g_trackHighColor.Get());
    FillImage(m_color1Button, u"_btn_back", low);
    FillImage(m_color1Button, u"_btn_back_p", PressedShade(low));
    FillImage(m_color2Button, u"_btn_back", high);
    FillImage(m_color2Button, u"_btn_back_p", PressedShade(high));
    m_color1Button.Invalidate(false);
    m_color2Button.Invalidate(false);
    m_rebuilds++;
}

void CTrackColorDialog::OnOk()
{
    QueueCommand(CStr(u"CloseDialog"));
}

void CTrackColorDialog::OnBack()
{
    const SavedColors saved = Saved();
    // Compared before the restore: afterwards the variables equal the snapshot and the test would
    // always be false.
    const bool colourChanged = g_trackLowColor.Get() != saved.low || g_trackHighColor.Get() != saved.high;
    SetIfChanged(g_trackLowColor, saved.low);
    SetIfChanged(g_trackHighColor, saved.high);
    SetIfChanged(g_trackColorType, saved.type);
    if (colourChanged)
        RebuildColorButtons();
    QueueCommand(CStr(u"CloseDialog"));
}

void CTrackColorDialog::OnLowColor()
{
    QueueCommand(CStr(u"ColorSettings lowColor"));
}

void CTrackColorDialog::OnHighColor()
{
    QueueCommand(CStr(u"ColorSettings highColor"));
}
