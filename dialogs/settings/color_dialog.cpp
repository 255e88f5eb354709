/*
 * Mixes one colour from three component sliders and stores it in the low or high track colour
 * variable. The arrays of sliders, labels and buttons share one index, 0 red, 1 green, 2 blue, and
 * IndexIn maps the control that sent a signal back to it. Showing the dialog unpacks the variable
 * into the sliders; their changes refresh the label and the colour sample, and OnOk packs the
 * positions again. Which variable is meant must be chosen before the show, since loading and
 * storing both ask Edited.
 */
#include "dialogs/settings/color_dialog.h"

#include "gui/app_hooks.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "shell/dialog_helpers.h"

#include <memory>

CIntCVar g_trackLowColor(u"trackcolordlg.lowColor", 255);
CIntCVar g_trackHighColor(u"trackcolordlg.highColor", 16711680);

namespace
{
// The name tables and kShift must keep the same component order: the index found by name also
// selects the bits.
const char16_t* const kSliderNames[CColorDialog::kComponents] = {u"RScrollBar", u"GScrollBar", u"BScrollBar"};
const char16_t* const kLabelNames[CColorDialog::kComponents] = {u"RLabel", u"GLabel", u"BLabel"};
const char16_t* const kPlusNames[CColorDialog::kComponents] = {u"plusRButton", u"plusGButton", u"plusBButton"};
const char16_t* const kMinusNames[CColorDialog::kComponents] = {u"minusRButton", u"minusGButton", u"minusBButton"};
// Bits of each component in 0x00RRGGBB.
constexpr i32 kShift[CColorDialog::kComponents] = {16, 8, 0};

// Compares addresses, so the control must be an element of the array itself; -1 means it is not,
// and the handlers then do nothing.
template <class T>
i32 IndexIn(const CControl* control, T (&array)[CColorDialog::kComponents])
{
    for (i32 i = 0; i < CColorDialog::kComponents; i++)
    {
        if (control == &array[i])
            return i;
    }
    return -1;
}
} // namespace

CColorDialog::CColorDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CColorDialog::OnOk)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    for (i32 i = 0; i < kComponents; i++)
    {
        m_sliders[i].m_maximum = kSliderMaximum;
        m_sliders[i].m_lineStep = kSliderStep;
        // The slider's value signal carries no sender, so the slider's own address is bound to the
        // handler as its argument.
        KeepConnection(CSignal::Connect(m_sliders[i].m_onValueChanged,
                                        MakeBoundDelegate(MakeDelegate(this, &CColorDialog::OnComponentChanged),
                                                          static_cast<CControl*>(&m_sliders[i]))));
        KeepConnection(
            CSignal::Connect(m_plus[i].m_onClickedSender, MakeDelegate(this, &CColorDialog::OnPlusComponent)));
        KeepConnection(
            CSignal::Connect(m_minus[i].m_onClickedSender, MakeDelegate(this, &CColorDialog::OnMinusComponent)));
    }
}

CColorDialog::~CColorDialog() = default;

CControl* CColorDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"finalColor")
        return &m_finalColor;
    for (i32 i = 0; i < kComponents; i++)
    {
        if (name == kSliderNames[i])
            return &m_sliders[i];
        if (name == kLabelNames[i])
            return &m_labels[i];
        if (name == kPlusNames[i])
            return &m_plus[i];
        if (name == kMinusNames[i])
            return &m_minus[i];
    }
    return nullptr;
}

// Evaluated at each call: switching the flag while the dialog is open would store the sliders'
// colour in the other variable.
CIntCVar& CColorDialog::Edited() const
{
    return m_editsLowColor ? g_trackLowColor : g_trackHighColor;
}

i32 CColorDialog::GetColor() const
{
    // The parts cannot overlap while each slider stays within 0..255. Positions 18, 52 and 86 give
    // 1179648 + 13312 + 86 = 1193046, which is 0x123456.
    return m_sliders[0].m_value * 65536 + m_sliders[1].m_value * 256 + m_sliders[2].m_value;
}

void CColorDialog::SetPositionsFromVariable()
{
    // Unsigned, so the shifts work on plain bits; the mask drops anything above the component.
    // 16711680 (0xFF0000) gives 255, 0 and 0.
    const u32 colour = static_cast<u32>(Edited().Get());
    for (i32 i = 0; i < kComponents; i++)
        m_sliders[i].SetValue(static_cast<i32>((colour >> kShift[i]) & 0xFF));
}

void CColorDialog::ShowComponent(i32 component)
{
    const i32 value = m_sliders[component].m_value;
    CStr text;
    // Decimal, then at least two hex digits: 12 shows as "12 [0C]".
    text.Format(u"%d [%02X]", value, value);
    CLabel& label = m_labels[component];
    if (label.GetText() != text)
        label.SetText(text);
    label.Invalidate(false);
}

void CColorDialog::OnSkinLoaded()
{
    for (CColorScrollBar& slider : m_sliders)
    {
        if (slider.m_maximum != kSliderMaximum)
        {
            slider.m_maximum = kSliderMaximum;
            slider.m_lineStep = kSliderStep;
        }
    }
    SetPositionsFromVariable();
    // The labels are filled directly, because a slider already at its position may report no
    // change.
    for (i32 i = 0; i < kComponents; i++)
        ShowComponent(i);
}

void CColorDialog::OnShow()
{
    SetPositionsFromVariable();
    for (i32 i = 0; i < kComponents; i++)
        ShowComponent(i);
    ShowFinalColor();
}

void CColorDialog::ShowFinalColor()
{
    // The packed colour has an empty top byte; 0xFF there makes the brush opaque.
    CBrush* brush = CGraphics::Instance().CreateBrush(0xFF000000u | static_cast<u32>(GetColor()));
    auto entry = std::make_unique<CImageEntry>();
    // The rectangle takes the picture's size at this moment, so the sample must be rebuilt if that
    // size changes.
    entry->AddPiece(brush, 0, CRect{0, 0, m_finalColor.GetWidth(), m_finalColor.GetHeight()});
    m_finalColor.AddImage(CStr(u"contents"), std::move(entry));
    m_finalColor.Invalidate(false);
}

void CColorDialog::OnComponentChanged(CControl* slider)
{
    const i32 component = IndexIn(slider, m_sliders);
    if (component < 0)
        return;
    ShowComponent(component);
    ShowFinalColor();
}

void CColorDialog::OnPlusComponent(CControl* button)
{
    const i32 component = IndexIn(button, m_plus);
    if (component < 0)
        return;
    // 255 * 0.05 is 12.75, cut to 12, the same as kSliderStep. The minus handler cuts before
    // negating, so both directions move by equal amounts.
    m_sliders[component].StepBy(static_cast<i32>(m_sliders[component].m_maximum * 0.05));
    ShowFinalColor();
}

void CColorDialog::OnMinusComponent(CControl* button)
{
    const i32 component = IndexIn(button, m_minus);
    if (component < 0)
        return;
    m_sliders[component].StepBy(-static_cast<i32>(m_sliders[component].m_maximum * 0.05));
    ShowFinalColor();
}

void CColorDialog::OnOk()
{
    // Stored before the signal goes out, so that its receivers read the new colour.
    Edited().Set(GetColor());
    CSignal::EmitNoArgs(m_onAccepted);
    PostCloseDialog();
}
