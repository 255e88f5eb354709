// The display settings on the shipped skins: pages, what OK runs and posts
// for which switches, Back, and the boxes the dialogs hide.
#include "core/text_convert.h"
#include "dialogs/settings/display_dialog.h"
#include "tests/dialogs/menus/menu_test_env.h"

#include <map>

namespace
{
// Counts the change notifications of switches.
struct Notifications : public virtual CTrackable
{
    // Keyed by the variable's address. Reading a missing key with [] adds it with a count of 0, so
    // a switch that never notified fails the comparison with 2.
    std::map<const CVar*, int> count;
    void On(CVar& var) { ++count[&var]; }
};

// The switches of both dialogs. One that is missing here is neither reset between tests nor
// watched by BackRestoresEveryChangedValueOnce, so a new switch has to be added.
std::vector<CBoolCVar*> AllSwitches()
{
    return {&g_displayStreetsInNav,     &g_displayPoiInNav,         &g_displayRoadName,
            &g_displayNextRoadName,     &g_displayCityName,         &g_displayElevation,
            &g_displayRuler,            &g_displayRoadNamesOnOneLine, &g_displayClickStreet,
            &g_displayDrivingBans,      &g_displayDirections,       &g_displayDrivingBansInMap,
            &g_displayDirectionsInMap,  &g_displayBatteryStatus,    &g_displaySpeedInMapMode,
            &g_displayShowLicenceText,  &g_tourismElevation,        &g_tourismSpeed,
            &g_tourismRuler,            &g_tourismDrivingBansInMap, &g_tourismDirectionsInMap};
}

class DisplaySettings : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        ResetSwitches();
    }
    void TearDown() override
    {
        // More than one dialog can be open: PagesWrapAndEveryShowStartsOnTheFirst leaves the
        // tourism dialog on top of the display dialog.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_display.ClearSkin();
        m_tourism.ClearSkin();
        MenuScreenTest::TearDown();
        ResetSwitches();
    }
    static void ResetSwitches()
    {
        for (CBoolCVar* var : AllSwitches())
        {
            // Three switches start off and the others on. They are picked by the variable's own
            // name, so a renamed one would silently start on and upset the tests that expect its
            // box unchecked.
            const CStr name = var->GetName();
            var->Set(!(name == u"displaydlg.showLicenceText" || name == u"displaytourismdlg.drivingBansInMap" ||
                       name == u"displaytourismdlg.directionsInMap"));
        }
    }
    void ShowDisplay() { Show(m_display, u"display"); }
    void ShowTourism() { Show(m_tourism, u"display_tourism"); }
    // Taps a box on whatever page holds it.
    void Toggle(CDialog& dialog, const char16_t* name)
    {
        // A box on a hidden page cannot be tapped, so the pages are turned until it is shown. The
        // pages wrap, so up to four steps to the right reach any of the display dialog's four
        // pages from wherever the previous Toggle stopped.
        CButton& box = Element<CButton>(dialog, name);
        for (int i = 0; i < 4 && !box.IsShown(); i++)
            Tap(Element<CButton>(dialog, u"rightButton"));
        Tap(box);
    }
    std::string Pager(CDialog& dialog) { return CTestAppFrame::Narrow(Element<CLabel>(dialog, u"pager").GetText()); }
    std::string Pages(CDialog& dialog)
    {
        std::string pages;
        // One digit for each page element, so "0100" means that only the second page is visible.
        // This also catches two pages shown at once, which the pager text would not reveal.
        for (const char16_t* page : {u"page_01", u"page_02", u"page_03", u"page_04"})
            pages += Element<CControl>(dialog, page).IsVisible() ? '1' : '0';
        return pages;
    }

    CDisplayDialog m_display;
    CDisplayTourismDialog m_tourism;
};
} // namespace

TEST_F(DisplaySettings, PagesWrapAndEveryShowStartsOnTheFirst)
{
    ShowDisplay();
    EXPECT_EQ(Pager(m_display), "1/4");
    EXPECT_EQ(Pages(m_display), "1000");
    Tap(Element<CButton>(m_display, u"leftButton"));
    EXPECT_EQ(Pager(m_display), "4/4");
    EXPECT_EQ(Pages(m_display), "0001");
    Tap(Element<CButton>(m_display, u"rightButton"));
    EXPECT_EQ(Pager(m_display), "1/4");
    Tap(Element<CButton>(m_display, u"rightButton"));
    EXPECT_EQ(Pages(m_display), "0100");
    // Closed on the second page on purpose, so that the 1/4 after the next show proves the return
    // to the first.
    CloseTopDialog();
    ShowDisplay();
    EXPECT_EQ(Pager(m_display), "1/4");

    ShowTourism();
    // With two pages, leftButton alone visits both: from 1/2 it wraps to 2/2, then goes back to
    // 1/2. Pages still gives four digits, because the tourism skin has all four page elements.
    for (const char* expected : {"1/2", "2/2", "1/2"})
    {
        EXPECT_EQ(Pager(m_tourism), expected);
        EXPECT_EQ(Pages(m_tourism), std::string(expected) == "1/2" ? "1000" : "0100");
        Tap(Element<CButton>(m_tourism, u"leftButton"));
    }
}

TEST_F(DisplaySettings, OkSavesAndPostsOnlyForWhatChanged)
{
    struct Case
    {
        std::vector<const char16_t*> toggles;
        // Posted commands wait in the frame until RunPostedCommands; the executed ones have
        // already run by the time the tap on OK returns.
        std::vector<std::string> posted;
        std::vector<std::string> executed;
    };
    // Some switches only need the save, others also need a command that makes the program take up
    // the change. cityName and nextRoadName share SetDispStreetName, which is posted once for
    // both. The order is the dialog's and not that of the taps: in the last row poiCheckBox is
    // tapped first, yet OnNavModeChange runs before POIStatusChanged.
    const Case cases[] = {
        {{}, {"CloseDialog"}, {}},
        {{u"rulerCheckBox", u"rulerCheckBox"}, {"CloseDialog"}, {}},
        {{u"rulerCheckBox"}, {"CloseDialog", "SaveCVars"}, {}},
        {{u"clickStreet"}, {"CloseDialog", "SaveCVars"}, {}},
        {{u"showStreetsInNav"}, {"CloseDialog", "SaveCVars"}, {"OnNavModeChange"}},
        {{u"showDirectionsInMap", u"showDrivingBanInNav"},
         {"CloseDialog", "SaveCVars", "ShowDirectionsChange", "ShowDrivingBansChange"},
         {}},
        {{u"cityName", u"nextRoadName"}, {"CloseDialog", "SaveCVars", "SetDispStreetName"}, {}},
        {{u"poiCheckBox", u"showStreetsInNav"}, {"CloseDialog", "SaveCVars"}, {"OnNavModeChange", "POIStatusChanged"}},
    };
    for (const Case& c : cases)
    {
        ShowDisplay();
        m_frame.m_posted.clear();
        m_frame.m_executed.clear();
        for (const char16_t* box : c.toggles)
            Toggle(m_display, box);
        Tap(Element<CButton>(m_display, u"okButton"));
        // Both lists are compared before RunPostedCommands, so they hold only what the tap on OK
        // did itself.
        EXPECT_EQ(m_frame.m_posted, c.posted) << c.posted.size();
        EXPECT_EQ(m_frame.m_executed, c.executed) << c.posted.size();
        RunPostedCommands();
        // OK keeps the changed values, so they are reset after the close. The next show then
        // starts from the same state as the first one.
        ResetSwitches();
    }
}

TEST_F(DisplaySettings, BackRestoresEveryChangedValueOnce)
{
    ShowDisplay();
    Notifications seen;
    // Connected after the show, so that only the taps and Back are counted.
    for (CBoolCVar* var : AllSwitches())
        CSignal::Connect(var->m_onChanged, MakeDelegate(&seen, &Notifications::On));
    for (const char16_t* box : {u"showStreetsInNav", u"roadName", u"showDrivingBanInMap", u"showBatteryStatus"})
        Toggle(m_display, box);
    // The switches already change at the tap, before OK. That is why Back has something to restore
    // and why each variable notifies twice.
    EXPECT_FALSE(g_displayStreetsInNav.Get());
    EXPECT_FALSE(g_displayBatteryStatus.Get());
    m_frame.m_posted.clear();
    Tap(Element<CButton>(m_display, u"backButton"));
    for (CBoolCVar* var : {&g_displayStreetsInNav, &g_displayRoadName, &g_displayDrivingBansInMap,
                           &g_displayBatteryStatus})
    {
        EXPECT_TRUE(var->Get()) << WideToUtf8String(var->GetName());
        EXPECT_EQ(seen.count[var], 2) << WideToUtf8String(var->GetName()); // the click and the restore
    }
    // The loop above asked only for the four tapped switches. A fifth entry would mean that Back
    // had also notified for a switch nobody changed.
    EXPECT_EQ(seen.count.size(), 4u);
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
}

TEST_F(DisplaySettings, HiddenBoxesAndTheLicenceOption)
{
    ShowDisplay();
    for (const char16_t* box : {u"check_4_2", u"check_4_3", u"check_4_4"})
        EXPECT_FALSE(Element<CControl>(m_display, box).IsVisible()) << WideToUtf8String(CStr(box));
    for (const char16_t* box : {u"showStreetsInNav", u"poiCheckBox", u"rulerCheckBox"})
        EXPECT_EQ(Element<CButton>(m_display, box).GetKind(), CButton::kCheckBox);
    CloseTopDialog();

    // A dialog of its own, because the option is set before the skin is shown. The box check_4_2,
    // hidden in the plain dialog above, becomes the licence switch here.
    CDisplayDialog licensed;
    licensed.SetLicenceOption(true);
    Show(licensed, u"display");
    CButton& licence = Element<CButton>(licensed, u"check_4_2");
    EXPECT_TRUE(licence.IsVisible());
    EXPECT_EQ(licence.GetCaption(), u"dlg_display_showlicence");
    EXPECT_FALSE(licence.IsChecked());
    Toggle(licensed, u"check_4_2");
    EXPECT_TRUE(g_displayShowLicenceText.Get());
    CloseTopDialog();
    // TearDown clears only the two member dialogs, so this local one is closed and cleared by hand
    // before it goes out of scope.
    licensed.ClearSkin();

    ShowTourism();
    EXPECT_FALSE(Element<CControl>(m_tourism, u"check_2_4").IsVisible());
    EXPECT_FALSE(Element<CControl>(m_tourism, u"page_03").IsVisible());
    EXPECT_FALSE(Element<CControl>(m_tourism, u"page_04").IsVisible());
}

TEST_F(DisplaySettings, TourismSharesTwoSwitchesAndSavesOnly)
{
    ShowTourism();
    // Tourism has its own variable behind this box. ResetSwitches turns that one off and the
    // display dialog's on, so an unchecked box shows that the right one is used.
    EXPECT_FALSE(Element<CButton>(m_tourism, u"showDrivingBanInMap").IsChecked());
    EXPECT_TRUE(Element<CButton>(m_tourism, u"speedInfo").IsChecked());
    m_frame.m_posted.clear();
    // These two boxes write the same variables as the display dialog's. Both start on, so finding
    // them unchecked there proves the sharing.
    Toggle(m_tourism, u"showBatteryStatus");
    Toggle(m_tourism, u"clickStreet");
    Tap(Element<CButton>(m_tourism, u"okButton"));
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"CloseDialog", "SaveCVars"}));
    EXPECT_TRUE(m_frame.m_executed.empty());
    RunPostedCommands();
    // The display dialog shows them at its next show.
    ShowDisplay();
    EXPECT_FALSE(Element<CButton>(m_display, u"showBatteryStatus").IsChecked());
    EXPECT_FALSE(Element<CButton>(m_display, u"clickStreet").IsChecked());
    // Elevation and speed of the normal type are never changed here.
    EXPECT_TRUE(g_displayElevation.Get());
    EXPECT_TRUE(g_displaySpeedInMapMode.Get());
}
