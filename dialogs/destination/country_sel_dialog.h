// CCountrySelDialog (skin "countrysel"): the installed countries of the
// address database as pages of up to twelve buttons (nine on the small
// layouts), with page buttons when they do not all fit. A tap makes that
// country's address database the current one and closes the dialog; the
// close of a showing in which a country was chosen emits countryChosen,
// any other close (back, or a "CloseDialog" from elsewhere) emits nothing.
//
// The application gives it the geocoder at start-up; without one it shows
// no buttons and choosing does nothing. Country buttons show the entry's
// key in capitals with the picture "ico_" + the key. Main thread only.
//
// Here: CCountrySelDialog (country_sel_dialog.*; "countrySelDlg", skin
// "countrysel"): pages of 12 (9 on the small layouts) country buttons ("DEU"
// beside "ico_deu"), page buttons that wrap; a tap makes the country current
// and closes; only a choice of that showing emits countryChosen, on which the
// address screen forgets its point and takes the country's most recent
// municipality and street.
#pragma once

#include "core/signal.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "mapdata/country_list.h"

class CGeocoder;

class CCountrySelDialog : public CDialog
{
public:
    static constexpr i32 kButtonCount = 12;

    CCountrySelDialog();
    ~CCountrySelDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Counts the countries, starts at page 0, sizes the pages by the
    // screen class and fills the first.
    void OnShow() override;
    void OnClose() override;

    void SetGeocoder(CGeocoder* geocoder) { m_geocoder = geocoder; }

    // The page buttons, wrapping round at either end.
    void OnPrevPage();
    void OnNextPage();
    // The country button k of the page.
    void SelectCountry(i32 k);
    void OnBackButton();
    void FillPage();

    CButton& GetCountryButton(i32 k) { return m_countryButtons[k >= 0 && k < kButtonCount ? k : 0]; }
    CButton& GetPrevButton() { return m_navL; }
    CButton& GetNextButton() { return m_navR; }
    CLabel& GetPageLabel() { return m_pageLabel; }

    u8 m_cancelled = 0;
    i32 m_countriesPerPage = 0;
    i32 m_countryPage = 0;
    i32 m_countryPageCount = 0;
    i32 m_countryCount = 0;
    CountryEntry m_selectedCountry;
    i32 m_selectedCountryIndex = 0;
    CSignalPtr<void()> m_countryChosen;

private:
    void OnCountryClicked(CControl* sender);

    CButton m_backButton;
    CButton m_countryButtons[kButtonCount];
    CButton m_navL;
    CButton m_navR;
    CLabel m_pageLabel;
    CGeocoder* m_geocoder = nullptr;
};
