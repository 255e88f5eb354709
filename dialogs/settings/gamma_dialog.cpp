/*
 * Sets the display gamma with a slider and keeps it in a four-byte file. Moving the slider applies
 * the new gamma at once as a preview, while only OK writes the file; Back reads the file again and
 * applies what it finds. Constructing the dialog already loads and applies the stored gamma,
 * before any show. m_gamma is the value in use, m_gammaAtOpening the one it is compared with, and
 * m_readFromFile tells whether the file gave a usable value.
 */
#include "dialogs/settings/gamma_dialog.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "gui/color_tables.h"
#include "gui/dialog_manager.h"
#include "gui/wait_cursor.h"
#include "platform/safe_file.h"
#include "shell/dialog_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const char16_t kGammaFileName[] = u"gamma.cfg";
constexpr size_t kGammaBytes = 4;
} // namespace

CGammaDialog::CGammaDialog() : m_filePath(GetAppFolder() + u"/" + kGammaFileName)
{
    m_slider.m_maximum = kSliderMaximum;
    m_slider.m_lineStep = kSliderStep;
    auto click = [this](CButton& button, void (CGammaDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CGammaDialog::OnOk);
    click(m_backButton, &CGammaDialog::OnBack);
    click(m_resetButton, &CGammaDialog::OnReset);
    click(m_stepDown, &CGammaDialog::OnStepDown);
    click(m_stepUp, &CGammaDialog::OnStepUp);
    KeepConnection(CSignal::Connect(m_slider.m_onValueChanged, MakeDelegate(this, &CGammaDialog::OnSliderChanged)));
    LoadGamma();
    SetDisplayGamma(m_gamma);
}

CGammaDialog::~CGammaDialog() = default;

CControl* CGammaDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"resetButton")
        return &m_resetButton;
    if (name == u"slide_btn_sub")
        return &m_stepDown;
    if (name == u"slide_btn_add")
        return &m_stepUp;
    if (name == u"gammaLabel")
        return &m_gammaLabel;
    if (name == u"gammaTitle")
        return &m_gammaTitle;
    if (name == u"gammaScrollBar")
        return &m_slider;
    return nullptr;
}

// Spreads the slider evenly over 0.5 to 2.5: position 0 gives 0.5, the middle 1.5, the maximum
// 2.5.
float CGammaDialog::GammaFromPosition(i32 position)
{
    return static_cast<float>(static_cast<double>(position) / kSliderMaximum * 2.0 + 0.5);
}

// The inverse of GammaFromPosition with the fraction cut off, held between 0 and the maximum. A
// gamma of 1.0 lies at a quarter of the slider.
i32 CGammaDialog::PositionFromGamma(float gamma)
{
    const double p = (static_cast<double>(gamma) - 0.5) * kSliderMaximum * 0.5;
    // Written as a negation so that a NaN ends here as well and does not reach the integer cast,
    // which is undefined for it.
    if (!(p > 0.0))
        return 0;
    return p >= kSliderMaximum ? kSliderMaximum : static_cast<i32>(p);
}

void CGammaDialog::LoadGamma()
{
    // Set first, so that each early return below leaves the default gamma, marked as not read.
    m_gamma = 1.0f;
    m_readFromFile = false;
    FILE* file = std::fopen(WideToUtf8String(m_filePath).c_str(), "rb");
    if (!file)
        return;
    unsigned char bytes[kGammaBytes];
    const size_t n = std::fread(bytes, 1, kGammaBytes, file);
    std::fclose(file);
    if (n != kGammaBytes)
        return;
    // The lowest byte comes first whatever the machine's own order, as WriteGamma stores it: 1.0
    // is 00 00 80 3F.
    const u32 bits = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 | static_cast<u32>(bytes[2]) << 16 |
                     static_cast<u32>(bytes[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // A value that is no finite number is no value; others are kept in the
    // slider's range.
    if (!std::isfinite(value))
        return;
    m_gamma = std::clamp(value, kMinimumGamma, kMaximumGamma);
    m_readFromFile = true;
}

bool CGammaDialog::WriteGamma() const
{
    u32 bits;
    std::memcpy(&bits, &m_gamma, sizeof bits);
    const unsigned char bytes[kGammaBytes] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                              static_cast<unsigned char>(bits >> 16),
                                              static_cast<unsigned char>(bits >> 24)};
    const std::string path = WideToUtf8String(m_filePath);
    const std::string temporary = path + ".tmp";
    // The old file is replaced only after the new one is completely written; if the first step
    // fails, the second is not tried and the old gamma stays on disk.
    return plat::WriteFileSynced(temporary, bytes, sizeof bytes) && plat::ReplaceFile(temporary, path);
}

void CGammaDialog::ShowGamma(float gamma)
{
    CStr text;
    text.Format(u"%0.2lf", static_cast<double>(gamma));
    if (m_gammaLabel.GetText() != text)
        m_gammaLabel.SetText(text);
    m_gammaLabel.Invalidate(false);
}

void CGammaDialog::ApplyGamma(float gamma)
{
    ShowGamma(gamma);
    SetDisplayGamma(gamma);
    Invalidate(false);
    m_gamma = gamma;
}

void CGammaDialog::SetSliderFromGamma(float gamma)
{
    // The slider may notify, and OnSliderChanged then applies the gamma of the whole position,
    // which can be slightly lower than the one given. A caller that needs the exact value applies
    // it afterwards.
    m_slider.SetValue(PositionFromGamma(gamma));
}

void CGammaDialog::OnSkinLoaded()
{
    // The conversions count on kSliderMaximum, so a different maximum found after loading the skin
    // is put back.
    if (m_slider.m_maximum != kSliderMaximum)
    {
        m_slider.m_maximum = kSliderMaximum;
        m_slider.m_lineStep = kSliderStep;
    }
    ShowGamma(1.0f);
}

void CGammaDialog::OnShow()
{
    {
        CWaitCursor wait;
        LoadGamma();
        m_gammaAtOpening = m_gamma;
    }
    ShowGamma(m_gamma);
    SetSliderFromGamma(m_gamma);
}

void CGammaDialog::OnSliderChanged()
{
    ApplyGamma(GammaFromPosition(m_slider.m_value));
}

void CGammaDialog::OnStepDown()
{
    // A twentieth of the slider, about 0.1 of gamma since the whole range spans 2.0.
    m_slider.StepBy(-static_cast<i32>(m_slider.m_maximum * 0.05));
}

void CGammaDialog::OnStepUp()
{
    m_slider.StepBy(static_cast<i32>(m_slider.m_maximum * 0.05));
}

void CGammaDialog::OnReset()
{
    // The slider's notification applies the gamma of its position (1.0 is
    // not one of them); reset means exactly 1.0.
    m_gamma = 1.0f;
    SetSliderFromGamma(1.0f);
    ApplyGamma(1.0f);
}

// An unchanged gamma is written too when no usable file was read, so that the next load can find
// one.
void CGammaDialog::OnOk()
{
    // A file that cannot be written is passed over: the gamma stays applied
    // for this run.
    if (m_gamma != m_gammaAtOpening || !m_readFromFile)
        WriteGamma();
    if (m_firstRun)
        QueueCommand(CStr(u"License lang"));
    else
        PostCloseDialog();
}

void CGammaDialog::OnBack()
{
    // Holds the gamma now on display for the comparison, because LoadGamma overwrites m_gamma.
    // Without a usable file the display goes to 1.0.
    m_gammaAtOpening = m_gamma;
    LoadGamma();
    if (m_gamma != m_gammaAtOpening)
        ApplyGamma(m_gamma);
    if (m_firstRun && m_readFromFile)
        m_readFromFile = false;
    // Run at once and not posted, since the test below needs this dialog off the stack already; if
    // it was the last one, the program quits.
    RunCommand(CStr(u"CloseDialog"));
    if (IsDialogStackEmpty())
        RunCommand(CStr(u"Quit"));
}
