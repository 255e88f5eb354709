/*
 * Shows the geocoder's countries page by page on a fixed set of twelve buttons and makes the
 * tapped one current. OnShow computes the page layout and FillPage maps the current page onto the
 * buttons; SelectCountry uses the same page arithmetic to turn a button back into a country index.
 * The m_cancelled flag links choice and close: it is set on every show, cleared only by a valid
 * choice, and read in OnClose to decide whether m_countryChosen is emitted.
 */
#include "dialogs/destination/country_sel_dialog.h"

#include "addressdb/geocoder.h"
#include "gui/app_hooks.h"
#include "shell/screen_metrics.h"

#include <algorithm>

namespace
{
// Shows or hides a control, repainting it only when that changes.
void ShowControl(CControl& control, bool visible)
{
    // FillPage hides all buttons on each call; this test spares those already hidden a repaint.
    // After a change the repaint is unconditional, because a control that has just vanished must
    // still be painted over.
    if (control.IsVisible() == visible)
        return;
    control.SetVisible(visible);
    control.Invalidate(/*onlyIfShown=*/false);
}

// Countries per page by screen class; 0 for a class that keeps the value.
i32 CountriesPerPageForClass(i32 screenClass)
{
    // A result of 0 makes OnShow keep the earlier page size. No result may exceed kButtonCount, or
    // the countries beyond the twelfth button would appear on no page.
    switch (screenClass)
    {
    case 0:
    case 1:
    case 4:
    case 16:
    case 32:
    case 64:
    case 256:
        return 12;
    case 2:
    case 128:
        return 9;
    default:
        return 0;
    }
}
} // namespace

CCountrySelDialog::CCountrySelDialog()
{
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CCountrySelDialog::OnBackButton)));
    KeepConnection(CSignal::Connect(m_navL.m_onClicked, MakeDelegate(this, &CCountrySelDialog::OnPrevPage)));
    KeepConnection(CSignal::Connect(m_navR.m_onClicked, MakeDelegate(this, &CCountrySelDialog::OnNextPage)));
    // All country buttons share one handler, which finds the button by its sender.
    for (CButton& button : m_countryButtons)
        KeepConnection(
            CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, &CCountrySelDialog::OnCountryClicked)));
}

CCountrySelDialog::~CCountrySelDialog() = default;

CControl* CCountrySelDialog::GetControlByName(const CStr& name)
{
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"navL")
        return &m_navL;
    if (name == u"navR")
        return &m_navR;
    if (name == u"pageLabel")
        return &m_pageLabel;
    for (i32 k = 0; k < kButtonCount; k++)
    {
        CStr buttonName;
        // Matches "countryButton0" to "countryButton11"; any other name falls through to null.
        buttonName.Format(u"countryButton%d", k);
        if (name == buttonName)
            return &m_countryButtons[k];
    }
    return nullptr;
}

void CCountrySelDialog::OnShow()
{
    // Only a choice made in this showing reports when it closes.
    m_cancelled = 1;
    // Without a geocoder the count keeps its earlier value, but FillPage and SelectCountry then
    // return at once.
    if (m_geocoder)
        m_countryCount = static_cast<i32>(m_geocoder->GetCountryCount());
    m_countryPage = 0;
    if (const i32 perPage = CountriesPerPageForClass(GetScreenClass()); perPage > 0)
        m_countriesPerPage = perPage;
    // A full last page is the last one; no countries still make one page.
    m_countryPageCount = m_countriesPerPage > 0 ? (m_countryCount - 1) / m_countriesPerPage + 1 : 1;
    // With 12 per page, 24 countries give 23 / 12 + 1 = 2 pages and 25 give 3. Zero countries give
    // -1 / 12 + 1 = 1, since the division truncates towards zero; only a page size of 1 would
    // reach 0 and need this correction.
    if (m_countryPageCount < 1)
        m_countryPageCount = 1;
    ShowControl(m_navL, m_countryPageCount > 1);
    ShowControl(m_navR, m_countryPageCount > 1);
    FillPage();
}

void CCountrySelDialog::OnClose()
{
    // Runs for every way of closing, so the flag alone tells a choice from a dismissal.
    if (!m_cancelled)
        CSignal::EmitNoArgs(m_countryChosen);
}

void CCountrySelDialog::OnPrevPage()
{
    // From page 0 it goes to the last page; OnNextPage wraps the other way. The page count is at
    // least 1 after OnShow, so the result is a valid page.
    m_countryPage = m_countryPage > 0 ? m_countryPage - 1 : m_countryPageCount - 1;
    FillPage();
}

void CCountrySelDialog::OnNextPage()
{
    m_countryPage = m_countryPage + 1 < m_countryPageCount ? m_countryPage + 1 : 0;
    FillPage();
}

void CCountrySelDialog::SelectCountry(i32 k)
{
    if (!m_geocoder)
        return;
    // With 12 per page, button 3 on page 1 is country 15. An index past the end changes nothing,
    // and the showing still counts as cancelled.
    const i32 index = k + m_countryPage * m_countriesPerPage;
    if (index < 0 || index >= m_countryCount)
        return;
    m_cancelled = 0;
    m_selectedCountry = m_geocoder->GetCountryEntry(static_cast<u32>(index));
    m_geocoder->SelectCountryByName(m_selectedCountry.code);
    // Read back after SelectCountryByName so that it is the geocoder's own index for the new
    // selection. All fields are set before the close is queued, ready for whoever receives
    // m_countryChosen.
    m_selectedCountryIndex = m_geocoder->GetSelectedCountryIndex();
    QueueCommand(u"CloseDialog");
}

void CCountrySelDialog::OnCountryClicked(CControl* sender)
{
    for (i32 k = 0; k < kButtonCount; k++)
        if (sender == &m_countryButtons[k])
            SelectCountry(k);
}

void CCountrySelDialog::OnBackButton()
{
    // Also withdraws a choice made earlier in the same showing if the dialog has not closed yet.
    m_cancelled = 1;
    QueueCommand(u"CloseDialog");
}

void CCountrySelDialog::FillPage()
{
    if (!m_geocoder)
        return;
    // Hiding all buttons first keeps a short last page from showing leftovers of the page before.
    for (CButton& button : m_countryButtons)
        ShowControl(button, false);
    const i32 first = m_countryPage * m_countriesPerPage;
    // With 25 countries and 12 per page, page 2 starts at 24 and uses min(12, 1) = 1 button. The
    // loop's second limit keeps the index inside the button array whatever the page size.
    const i32 used = std::min(m_countriesPerPage, m_countryCount - first);
    for (i32 i = 0; i < used && i < kButtonCount; i++)
    {
        const CountryEntry entry = m_geocoder->GetCountryEntry(static_cast<u32>(first + i));
        CButton& button = m_countryButtons[i];
        CStr caption = entry.code;
        caption.MakeUpper();
        button.SetCaption(caption);
        // Built from the code as stored, not from the capitals of the caption: "deu" shows "DEU"
        // beside "ico_deu".
        const CStr image = CStr(u"ico_") + entry.code;
        button.SetImage(CStr(u"btn_contents"), image);
        button.SetImage(CStr(u"btn_contents_p"), image);
        button.SetVisible(true);
        button.Invalidate(/*onlyIfShown=*/false);
    }
    if (m_countryPageCount < 2)
    {
        ShowControl(m_pageLabel, false);
        return;
    }
    ShowControl(m_pageLabel, true);
    CStr text;
    // Pages count from 0 inside and from 1 on screen: page 1 of 3 reads "(2/3)".
    text.Format(u"(%d/%d)", m_countryPage + 1, m_countryPageCount);
    if (m_pageLabel.GetText() != text)
        m_pageLabel.SetText(text);
}
