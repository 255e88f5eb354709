// CHouseNumDialog (skin "house_num", "houseNumDlg"): the question asked after
// a street is chosen: how is the destination on it given? By a house number,
// by a junction with another street, or as the street itself. Each of the
// three answers, and the back button, closes the dialog first (at once) and
// then reports through a signal. The owner enables the house-number and the
// junction button before each show by what the street has; the dialog never
// changes the enabled state of its buttons. Main thread only.
//
// Here: CHouseNumDialog (house_num_dialog.*; "houseNumDlg", skin "house_num"):
// after a street, how the destination on it is given: house number, junction,
// the street itself, or back; each button closes the question at once and then
// emits choiceMade (0, 1, 2) or backPressed. Its owner enables the two lookups
// by what the street has; it never changes them itself.
#pragma once

#include "core/signal.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"

// The answer of the house-number dialog.
enum HouseNumberChoice : i32
{
    kHouseNumberChoiceNumber = 0,
    kHouseNumberChoiceJunction = 1,
    kHouseNumberChoiceStreet = 2,
};

class CHouseNumDialog : public CDialog
{
public:
    CHouseNumDialog();
    ~CHouseNumDialog() override = default;

    CControl* GetControlByName(const CStr& name) override;

    CButton& GetNumberButton() { return m_hnButton; }
    CButton& GetJunctionButton() { return m_jcButton; }
    CButton& GetStreetButton() { return m_dontCareButton; }
    CButton& GetBackButton() { return m_backButton; }

    CLabel m_title;
    CButton m_backButton;
    CButton m_hnButton;
    CButton m_jcButton;
    CButton m_dontCareButton;
    CSignalPtr<void(i32)> m_choiceMade;
    CSignalPtr<void()> m_backPressed;

private:
    void Choose(i32 choice);
    void OnNumber() { Choose(kHouseNumberChoiceNumber); }
    void OnJunction() { Choose(kHouseNumberChoiceJunction); }
    void OnStreet() { Choose(kHouseNumberChoiceStreet); }
    void OnBack();
};
