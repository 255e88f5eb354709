// The alert detail form (skin "poi_advance_set") in its two kinds:
// CFavAlertDetailDialog edits the favourites set selected in the favourites
// alert list, CPoiAlertDetailDialog the category selected in the category
// list. The form shows the entry's name and icon, the shown and audible
// check boxes, the alert range (stepped by 10, at least 50) and the alert
// sound (stepped through the 37 names, played by "testButton"). Nothing is
// stored until OK, which writes through the owner list; back leaves it all.
//
// The favourites form writes the range held to 0 to 1,000 and shows its
// numbers after a blank; the category form writes the range as it is. A
// sound number outside the names (a damaged configuration) is shown and
// stored as the nearest valid one.
//
// Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/picture.h"

class CFavAlertListDialog;
class CPoiAlertListDialog;

class CAlertDetailDialog : public CDialog
{
public:
    static constexpr i32 kRangeStep = 10;
    static constexpr i32 kMinimumRange = 50;

    CAlertDetailDialog();
    ~CAlertDetailDialog() override = default;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;

    // "range_up" or "range_down": the edit's number plus or minus 10 (not
    // below 50) becomes the range.
    void OnRangeStep(CControl* button);
    // A typed range of 50 or more is taken.
    void OnRangeEdited();
    // "voice_up" or "voice_down", held at both ends of the names.
    void OnVoiceStep(CControl* button);
    // Plays the sound: "VoiceCommand *" + its name.
    void OnTestSound();

    i32 GetRange() const { return m_range; }
    i32 GetSound() const { return m_sound; }

    CButton m_okButton;
    CButton m_backButton;
    CEdit m_rangeEdit;
    CEdit m_soundEdit;
    CButton m_rangeUp;
    CButton m_rangeDown;
    CButton m_voiceUp;
    CButton m_voiceDown;
    CButton m_testButton;
    CButton m_audibleCheckBox;
    CButton m_visibleCheckBox;
    CPicture m_icon;
    CLabel m_nameLabel;

protected:
    virtual void OnOk() = 0;
    // The favourites form writes its numbers after a blank.
    virtual bool LeadingBlank() const = 0;
    void ShowRange();
    void ShowSound();
    void ShowSwitches();

    CStr m_name;
    u32 m_bits = 0;
    u32 m_code = 0;
    i32 m_sound = 0;
    i32 m_range = 0;
    i32 m_rangeStep = kRangeStep;

private:
    void OnBack();
};

class CFavAlertDetailDialog : public CAlertDetailDialog
{
public:
    void SetOwner(CFavAlertListDialog* owner) { m_owner = owner; }
    void OnShow() override;

protected:
    void OnOk() override;
    bool LeadingBlank() const override { return true; }

private:
    CFavAlertListDialog* m_owner = nullptr;
};

class CPoiAlertDetailDialog : public CAlertDetailDialog
{
public:
    void SetOwner(CPoiAlertListDialog* owner) { m_owner = owner; }
    void OnShow() override;

protected:
    void OnOk() override;
    bool LeadingBlank() const override { return false; }

private:
    CPoiAlertListDialog* m_owner = nullptr;
};
