/*
 * Turns slider positions into backlight levels, position p standing for level p + 1. The step
 * buttons move the slider, and its value signal leads to OnLevelChanged, the one place that calls
 * the device. m_level holds the last level the device accepted, so it can differ from the slider
 * after a failure until the next show.
 */
#include "dialogs/settings/backlight_dialog.h"

#include "gui/app_hooks.h"
#include "gui/localize.h"
#include "platform/backlight.h"
#include "shell/dialog_helpers.h"

CBacklightDialog::CBacklightDialog()
{
    m_slider.m_maximum = kSliderMaximum;
    m_slider.m_lineStep = 1;
    // At the position of "no level yet", so the first show sends nothing.
    m_slider.m_value = 0;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(&ExecuteCloseDialog)));
    KeepConnection(CSignal::Connect(m_stepDown.m_onClicked, MakeDelegate(this, &CBacklightDialog::OnStepDown)));
    KeepConnection(CSignal::Connect(m_stepUp.m_onClicked, MakeDelegate(this, &CBacklightDialog::OnStepUp)));
    KeepConnection(
        CSignal::Connect(m_slider.m_onValueChanged, MakeDelegate(this, &CBacklightDialog::OnLevelChanged)));
    KeepConnection(CSignal::Connect(m_slider.m_onReleased, MakeDelegate(this, &CBacklightDialog::OnSliderReleased)));
}

CBacklightDialog::~CBacklightDialog() = default;

CControl* CBacklightDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"slide_btn_sub")
        return &m_stepDown;
    if (name == u"slide_btn_add")
        return &m_stepUp;
    if (name == u"backlightLabel")
        return &m_backlightLabel;
    if (name == u"backlightTitle")
        return &m_backlightTitle;
    if (name == u"backlightScrollBar")
        return &m_slider;
    return nullptr;
}

void CBacklightDialog::OnSkinLoaded()
{
    // The mapping needs a maximum of 7 to keep levels within 1..8, so a skin that set another
    // range is overruled.
    if (m_slider.m_maximum != kSliderMaximum)
    {
        m_slider.m_maximum = kSliderMaximum;
        m_slider.m_lineStep = 1;
    }
}

void CBacklightDialog::OnShow()
{
    // With level 5 the slider goes to 4; OnLevelChanged computes 5 again, finds it unchanged and
    // leaves the device alone.
    m_slider.SetValue(m_level - 1);
}

void CBacklightDialog::OnLevelChanged()
{
    const i32 level = m_slider.m_value + 1;
    if (level == m_level)
        return;
    if (plat::SetBacklightLevel(level))
    {
        m_level = level;
        return;
    }
    // m_level is left as it was, so moving back to the earlier position needs no device call. The
    // callback is tested first because calling an empty std::function throws.
    if (m_showNotice)
        m_showNotice(TranslatedText(CStr(u"dlg_backlight_failed")));
}

void CBacklightDialog::OnStepDown()
{
    m_slider.StepBy(-m_slider.m_lineStep);
}

void CBacklightDialog::OnStepUp()
{
    m_slider.StepBy(m_slider.m_lineStep);
}

void CBacklightDialog::OnSliderReleased(const CPoint&)
{
    if (m_slider.m_maximum == 0)
        return;
    m_slider.SetPos();
    m_slider.Invalidate(false);
}
