// The route dialogs on the shipped skins, with a frame that records what
// they post and run: the route type question and preferences, the route file
// lists (new and rename through the real simple edit dialog), and the route
// type and toll road dialogs.
#include "dialogs/destination/simple_edit_dialog.h"
#include "dialogs/route/route_file_dialogs.h"
#include "dialogs/route/route_option_dialogs.h"
#include "dialogs/route/routing_dialog.h"
#include "gui/list_box.h"
#include "gui/screen_flags.h"
#include "shell/want_destination.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/routeplan/route_test_env.h"

#include <sys/stat.h>

namespace
{
using Strings = std::vector<std::string>;

// Owns one instance of the dialogs under test, plus the shared state they touch. The route
// variables are process-wide and the route files are on disk, so both outlive a test. SetUp
// therefore resets both, and TearDown resets the variables again for whatever runs next.
class RouteDialogs : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        RouteTestRoot();
        ResetRouteFolder();
        MenuScreenTest::SetUp();
        ResetVars();
        // The save dialog asks for names through m_edit, which it borrows, so this link must be
        // made before a test taps new or edit. Those tests then drive m_edit directly.
        m_save.SetNameDialog(&m_edit);
    }
    void TearDown() override
    {
        // Dialogs that a test left open are closed first, so none is still on the stack when its
        // skin is cleared below.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        for (CDialog* d : std::initializer_list<CDialog*>{&m_routing, &m_routingSet, &m_load, &m_save, &m_edit,
                                                           &m_comp, &m_sel, &m_speedways, &m_countries})
            d->ClearSkin();
        MenuScreenTest::TearDown();
        ResetVars();
        // ResetVars does not cover the layout flag, which the smartphone test sets. Left at 1, it
        // would carry over to later tests.
        g_bSmartphone = 0;
    }
    // Puts the options at a known start: no tolls, ferries allowed, fastest type. The default type
    // -1 means nothing is remembered, so the route type dialog asks.
    static void ResetVars()
    {
        g_routeCharged.Set(false);
        g_routeEnableFerries.Set(true);
        g_routeType.Set(0);
        g_routeDefaultType.Set(-1);
        g_routeCompOptimize.Set(false);
        g_speedways.Set(0);
    }
    CButton& Button(CDialog& dialog, const char16_t* name) { return Element<CButton>(dialog, name); }
    // Returns the commands recorded since the last call and forgets them, so each check sees only
    // its own step. Executed commands come before posted ones whatever their real order, so a test
    // that must tell the two apart reads the frame's lists itself.
    Strings Take()
    {
        Strings all = m_frame.m_executed;
        all.insert(all.end(), m_frame.m_posted.begin(), m_frame.m_posted.end());
        m_frame.m_executed.clear();
        m_frame.m_posted.clear();
        return all;
    }
    // Reads the rows as displayed. The lists show upper-cased names in their usual mode, so this
    // is not the spelling on disk.
    static Strings Rows(CDialog& dialog)
    {
        Strings rows;
        for (const CStr& row : Element<CListBox>(dialog, u"listBox").GetItems())
            rows.push_back(CTestAppFrame::Narrow(row));
        return rows;
    }
    // The content of the file is its own name, which lets a test see after a rename whose data a
    // file holds. The temporary stream is closed at the end of its statement, so the mode is set
    // only after the write, and even a read-only file gets its content.
    static void MakeFile(const std::string& name, mode_t mode = 0644)
    {
        std::ofstream(RoutesPath(name), std::ios::binary) << name;
        chmod(RoutesPath(name).c_str(), mode);
    }
    // A file that cannot be opened reads as an empty string, so a missing file fails a comparison
    // with its expected content.
    static std::string ReadFile(const std::string& name)
    {
        std::ifstream in(RoutesPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    CRoutingDialog m_routing;
    CRoutingSetDialog m_routingSet;
    CRouteLoadDialog m_load;
    CRouteSaveDialog m_save;
    CSimpleEditDialog m_edit;
    CRouteCompDialog m_comp;
    CRouteSelDialog m_sel;
    CSpeedwaysDialog m_speedways;
    CCountriesDialog m_countries;
};

// Keeps the codes sent by m_routeTypeChosen in order of arrival, so tests can check both the last
// code and how many were sent.
struct CodeRecorder : CTrackable
{
    std::vector<i32> codes;
    void On(i32 code) { codes.push_back(code); }
};
} // namespace

// The code is a sum: 1 for toll roads allowed, 2 for the shortest type and 4 for ferries switched
// off.
TEST_F(RouteDialogs, RouteOptionsCodes)
{
    struct Case
    {
        i32 type;
        bool charged, ferries;
        i32 code;
    };
    // Type 1 with tolls and without ferries gives 2 + 1 + 4 = 7. A type other than 0 or 1 drops
    // the toll part as well as the type part: type 5 with tolls and no ferries gives only 4, and
    // type -1 with tolls and ferries gives 0.
    const Case cases[] = {
        {1, true, false, 7}, {0, false, true, 0}, {0, true, true, 1},
        {1, false, true, 2}, {5, true, false, 4}, {-1, true, true, 0},
    };
    for (const Case& c : cases)
    {
        g_routeType.Set(c.type);
        g_routeCharged.Set(c.charged);
        g_routeEnableFerries.Set(c.ferries);
        EXPECT_EQ(CRoutingDialog::GetRouteOptionsCode(), c.code) << c.type << c.charged << c.ferries;
    }
}

TEST_F(RouteDialogs, RememberedTypeAnswersWithoutATouch)
{
    CodeRecorder recorder;
    CSignal::Connect(m_routing.m_routeTypeChosen, MakeDelegate(&recorder, &CodeRecorder::On));
    g_routeDefaultType.Set(1);
    Show(m_routing, u"routing");
    EXPECT_EQ(Take(), Strings{"CloseDialog"}); // run at once, from OnShow
    // Type 1 without tolls and with ferries gives code 2.
    EXPECT_EQ(recorder.codes, std::vector<i32>{2});
    EXPECT_EQ(g_routeType.Get(), 1);
    // The frame only records CloseDialog, so the dialog is still on the stack and has to be closed
    // by hand before it is shown again.
    CloseTopDialog();

    // Asked: remember + fastest makes fastest the default.
    g_routeDefaultType.Set(-1);
    // Starts from the shortest type, so that code 0 below can only come from the tap on fastest
    // having stored type 0. Otherwise the code would be 2.
    g_routeType.Set(1);
    Show(m_routing, u"routing");
    // With no default remembered, showing the dialog runs nothing and it waits for a tap.
    EXPECT_TRUE(Take().empty());
    Tap(Button(m_routing, u"rememberCheckBox"));
    Tap(Button(m_routing, u"fastButton"));
    EXPECT_EQ(Take(), Strings{"CloseDialog"});
    EXPECT_EQ(g_routeDefaultType.Get(), 0);
    EXPECT_EQ(recorder.codes.back(), 0);
    // Answers from the default just remembered and sends its code again. That makes three codes in
    // all: 2 from the first showing, 0 from the tap and 0 from this call.
    EXPECT_EQ(m_routing.ChooseRouteType(), 0);
    EXPECT_EQ(recorder.codes.size(), 3u);
}

// In this dialog the check boxes write to the variables at once, and both buttons then return them
// to their values from before the showing.
TEST_F(RouteDialogs, OkAndBackPutTheOptionsBack)
{
    CodeRecorder recorder;
    CSignal::Connect(m_routing.m_routeTypeChosen, MakeDelegate(&recorder, &CodeRecorder::On));
    for (const char16_t* button : {u"okButton", u"backButton"})
    {
        Show(m_routing, u"routing");
        EXPECT_EQ(Button(m_routing, u"chargedCheckBox").GetKind(), CButton::kCheckBox);
        // The box is inverted: ticking it clears g_routeEnableFerries.
        Tap(Button(m_routing, u"dis_ferriesCheckBox"));
        Tap(Button(m_routing, u"chargedCheckBox"));
        EXPECT_FALSE(g_routeEnableFerries.Get());
        EXPECT_TRUE(g_routeCharged.Get());
        // A change made elsewhere shows in the box at once.
        g_routeCharged.Set(false);
        EXPECT_FALSE(Button(m_routing, u"chargedCheckBox").IsChecked());
        // Set to true again so that the variable differs from its value at the showing. Otherwise
        // the restore checked below would prove nothing.
        g_routeCharged.Set(true);
        Take();
        Tap(Button(m_routing, button));
        EXPECT_TRUE(g_routeEnableFerries.Get());
        EXPECT_FALSE(g_routeCharged.Get());
        EXPECT_EQ(Take(), (Strings{"CloseDialog", "PushPoiLookup"}));
        CloseTopDialog();
    }
    // Neither button picks a route type, so no code may reach the listener.
    EXPECT_TRUE(recorder.codes.empty());
}

TEST_F(RouteDialogs, DestinationIconHidesWhenEmpty)
{
    CPicture& icon = Element<CPicture>(m_routing, u"typeIcon");
    m_routing.SetDestinationInfo(u"", u"Rudower Chaussee", u"Berlin");
    Show(m_routing, u"routing");
    EXPECT_FALSE(icon.IsVisible());
    EXPECT_EQ(Element<CLabel>(m_routing, u"lbInfo_1").GetText(), CStr(u"Rudower Chaussee"));
    CloseTopDialog();
    // Closing drops the destination lines, so SetDestinationInfo has to be called before each
    // showing that should display them.
    EXPECT_TRUE(m_routing.GetLine1().IsEmpty());
    m_routing.SetDestinationInfo(u"icon_coord", u"52.43;13.53", u"");
    Show(m_routing, u"routing");
    EXPECT_TRUE(icon.IsVisible());
}

TEST_F(RouteDialogs, PreferencesStoreOnOkOnly)
{
    Show(m_routingSet, u"routing_set");
    // The rb_ radios are hidden in this layout but still follow the choice, as rb_shortest shows
    // after the tap on the picture button below.
    EXPECT_FALSE(Button(m_routingSet, u"rb_fastest").IsVisible());
    EXPECT_TRUE(Button(m_routingSet, u"alwaysAskButton").IsPressed());
    Tap(Button(m_routingSet, u"shortButton"));
    EXPECT_TRUE(Button(m_routingSet, u"shortButton").IsPressed());
    EXPECT_FALSE(Button(m_routingSet, u"alwaysAskButton").IsPressed());
    EXPECT_TRUE(Button(m_routingSet, u"rb_shortest").IsChecked());
    Tap(Button(m_routingSet, u"chargedCheckBox"));
    Tap(Button(m_routingSet, u"dis_ferriesCheckBox"));
    Tap(Button(m_routingSet, u"backButton"));
    // Unlike Take, RunPostedCommands also carries out the close, so the dialog can be shown again
    // without CloseTopDialog.
    EXPECT_EQ(RunPostedCommands(), Strings{"CloseDialog"});
    // Until OK the choices live only in the dialog. Back leaves all three variables as they were,
    // although each had been changed on screen.
    EXPECT_EQ(g_routeDefaultType.Get(), -1);
    EXPECT_FALSE(g_routeCharged.Get());
    EXPECT_TRUE(g_routeEnableFerries.Get());

    Show(m_routingSet, u"routing_set");
    // The new showing starts from the stored -1 and not from the shortest type tapped before back.
    EXPECT_TRUE(Button(m_routingSet, u"alwaysAskButton").IsPressed());
    Tap(Button(m_routingSet, u"fastButton"));
    Tap(Button(m_routingSet, u"chargedCheckBox"));
    Tap(Button(m_routingSet, u"okButton"));
    EXPECT_EQ(RunPostedCommands(), Strings{"CloseDialog"});
    EXPECT_EQ(g_routeDefaultType.Get(), 0);
    EXPECT_TRUE(g_routeCharged.Get());
    // The ferry box was ticked only in the showing that was left with back, so that tick must not
    // reach the variable now.
    EXPECT_TRUE(g_routeEnableFerries.Get());
}

TEST_F(RouteDialogs, FileListsShowNamesUpperCasedAndActOnRealNames)
{
    // The names cover the filter and the order: mixed case, an .xml file, a hidden file, and a
    // plain file called xml, which has no extension and must stay in the lists. The folder made
    // below must not be listed.
    for (const char* name : {"b", "A", "c", "a.xml", ".hidden", "xml"})
        MakeFile(name);
    std::filesystem::create_directories(RoutesPath("folder"));

    Show(m_load, u"route_load");
    // Sorting ignores case, so A comes before b. The load list leaves out a.xml, while the save
    // list below shows it.
    EXPECT_EQ(Rows(m_load), (Strings{"A", "B", "C", "XML"}));
    Show(m_save, u"route_save");
    EXPECT_EQ(Rows(m_save), (Strings{"A", "A.XML", "B", "C", "XML"}));
    // The save dialog was shown on top of the load dialog, so two dialogs have to go.
    CloseTopDialog();
    CloseTopDialog();

    // Route-destination mode in XML mode: a.xml alone, unchanged.
    m_load.SetModes(/*routeDestination=*/true, /*xml=*/true);
    Show(m_load, u"route_load");
    EXPECT_EQ(Rows(m_load), Strings{"a.xml"});
    CloseTopDialog();
    // Closing ends the mode, so SetModes is needed before every showing that wants it.
    EXPECT_FALSE(m_load.IsRouteDestinationMode());

    // Route-destination OK: the real name, then navigation; the dialog stays.
    m_load.SetModes(true, false);
    Show(m_load, u"route_load");
    // Row 1 reads B, but the command below must carry b, the name on disk.
    Element<CListBox>(m_load, u"listBox").SelectItem(1);
    Take();
    Tap(Button(m_load, u"okButton"));
    EXPECT_EQ(Take(), (Strings{"LoadRoute b", "FeedNavCore"}));
    // The mode lasts as long as the dialog stays open. OK leaves it set, and back clears it.
    EXPECT_TRUE(m_load.IsRouteDestinationMode());
    Tap(Button(m_load, u"backButton"));
    EXPECT_FALSE(m_load.IsRouteDestinationMode());
    EXPECT_EQ(Take(), Strings{"CloseDialog"});
    CloseTopDialog();

    // Normal mode: closes, then loads.
    Show(m_load, u"route_load");
    Element<CListBox>(m_load, u"listBox").SelectItem(0);
    Tap(Button(m_load, u"okButton"));
    EXPECT_EQ(Take(), (Strings{"CloseDialog", "LoadRoute A"}));
}

TEST_F(RouteDialogs, EmptyFolderShowsThePlaceholderAndOkOnlyCloses)
{
    Show(m_load, u"route_load");
    EXPECT_TRUE(Element<CListBox>(m_load, u"listBox").IsPlaceholderShown());
    // With no files there is no name behind row 0, so OK must not send a LoadRoute command.
    Element<CListBox>(m_load, u"listBox").SelectItem(0);
    Tap(Button(m_load, u"okButton"));
    EXPECT_EQ(Take(), Strings{"CloseDialog"});
}

TEST_F(RouteDialogs, SaveDialogSavesRenamesAndRemoves)
{
    // A name of three blanks is a valid file name and sorts before the letters, which makes it row
    // 0.
    MakeFile("   ");
    MakeFile("b");
    // Read-only, so that the removal further down shows that the mode does not stop it.
    MakeFile("c", 0444);
    SetDestinationWanted(true);
    Show(m_save, u"route_save");
    CListBox& list = Element<CListBox>(m_save, u"listBox");
    ASSERT_EQ(Rows(m_save), (Strings{"   ", "B", "C"}));

    // A row of blanks is not saved, but the dialog closes.
    list.SelectItem(0);
    Tap(Button(m_save, u"okButton"));
    EXPECT_EQ(Take(), Strings{"CloseDialog"});
    // OK clears the wanted destination even when the blank name means that nothing is saved.
    EXPECT_FALSE(IsDestinationWanted());
    list.SelectItem(1);
    Tap(Button(m_save, u"okButton"));
    EXPECT_EQ(Take(), (Strings{"SaveRoute b", "CloseDialog"}));

    // Rename onto an existing file: refused, both intact.
    list.SelectItem(1);
    Tap(Button(m_save, u"editButton"));
    ASSERT_EQ(GetTopDialog(), &m_edit);
    // The name dialog starts with the name on disk, b, and not with the B shown in the row.
    EXPECT_EQ(m_edit.GetEdit().GetText(), CStr(u"b"));
    EXPECT_EQ(m_edit.GetTitleText(), CStr(u"Rename the route"));
    m_edit.GetEdit().SetText(u"c");
    m_edit.OnOkButton();
    EXPECT_EQ(RunPostedCommands(), Strings{"CloseDialog"});
    // A refused rename also ends the wait for a name, so the next edit or new can start afresh.
    EXPECT_FALSE(m_save.IsWaitingForName());
    EXPECT_EQ(ReadFile("b"), "b");
    EXPECT_EQ(ReadFile("c"), "c");
    // Onto a free name: moved.
    list.SelectItem(1);
    Tap(Button(m_save, u"editButton"));
    m_edit.GetEdit().SetText(u"d");
    m_edit.OnOkButton();
    RunPostedCommands();
    // The list is read again after the move, so D now stands behind C and row 1 has become c.
    EXPECT_EQ(Rows(m_save), (Strings{"   ", "C", "D"}));
    // The old content under the new name shows that the file was moved and not created anew.
    EXPECT_EQ(ReadFile("d"), "b");

    // Remove: the read-only file goes at once.
    list.SelectItem(1);
    Tap(Button(m_save, u"removeButton"));
    EXPECT_FALSE(plat::FileExists(RoutesPath("c")));
    EXPECT_EQ(Rows(m_save), (Strings{"   ", "D"}));

    // New: the name typed is saved at once and the dialog closes after the
    // name dialog; cancel only lets go of the name dialog.
    Take();
    Tap(Button(m_save, u"newButton"));
    EXPECT_EQ(m_edit.GetTitleText(), CStr(u"New route"));
    m_edit.OnBackButton();
    EXPECT_FALSE(m_save.IsWaitingForName());
    EXPECT_EQ(RunPostedCommands(), Strings{"CloseDialog"});
    Tap(Button(m_save, u"newButton"));
    m_edit.GetEdit().SetText(u"tour");
    m_edit.OnOkButton();
    // The two lists are read directly because Take would merge them. The save has already run
    // while both closes are still posted, the first for the name dialog and the second for the
    // save dialog.
    EXPECT_EQ(m_frame.m_executed, Strings{"SaveRoute tour"});
    EXPECT_EQ(m_frame.m_posted, (Strings{"CloseDialog", "CloseDialog"}));
}

TEST_F(RouteDialogs, RouteTypeComparisonDialogs)
{
    g_routeCompOptimize.Set(true);
    Show(m_comp, u"route_comp");
    CButton& box = Button(m_comp, u"optimalCheckbox");
    EXPECT_EQ(box.GetKind(), CButton::kCheckBox);
    EXPECT_TRUE(box.IsChecked()); // shows the stored value
    // This box has no OK step: each tap writes the variable straight away.
    Tap(box);
    EXPECT_FALSE(g_routeCompOptimize.Get());
    Tap(box);
    EXPECT_TRUE(g_routeCompOptimize.Get());
    Take();
    Tap(Button(m_comp, u"selectButton"));
    EXPECT_EQ(Take(), (Strings{"CloseDialog", "RouteCompSelection"}));

    Show(m_sel, u"route_sel");
    EXPECT_EQ(Button(m_sel, u"quickButton").GetCaption(), CStr(u"Quick route"));
    EXPECT_EQ(Button(m_sel, u"shortButton").GetCaption(), CStr(u"Short route"));
}

// The choice is stored as 0 to 3, and only 3, the custom choice, enables the next button.
TEST_F(RouteDialogs, TollRoadChoices)
{
    struct Case
    {
        i32 stored;
        const char16_t* checked;
        bool next;
        i32 after; // the variable once shown
    };
    // The value 7 is out of range: showing the dialog falls back to ask and also corrects the
    // variable itself to 0.
    const Case cases[] = {
        {0, u"askButton", false, 0},        {1, u"usefreeButton", false, 1}, {2, u"usechargedButton", false, 2},
        {3, u"customButton", true, 3},      {7, u"askButton", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        // A fresh dialog for each case, so no checked state carries over. It is a local, so it has
        // to be closed and its skin cleared before the round ends.
        CSpeedwaysDialog dialog;
        g_speedways.Set(c.stored);
        Show(dialog, u"speedways");
        EXPECT_TRUE(Button(dialog, c.checked).IsChecked());
        EXPECT_EQ(Button(dialog, u"nextButton").IsEnabled(), c.next);
        EXPECT_EQ(g_speedways.Get(), c.after);
        CloseTopDialog();
        dialog.ClearSkin();
    }
    g_speedways.Set(0);
    Show(m_speedways, u"speedways");
    Tap(Button(m_speedways, u"usechargedButton"));
    EXPECT_EQ(g_speedways.Get(), 2);
    EXPECT_FALSE(Button(m_speedways, u"askButton").IsChecked());
    Tap(Button(m_speedways, u"customButton"));
    EXPECT_TRUE(Button(m_speedways, u"nextButton").IsEnabled());
    Take();
    Tap(Button(m_speedways, u"nextButton"));
    EXPECT_EQ(Take(), Strings{"CustomSpeedwaysSettings"});
    Tap(Button(m_speedways, u"backButton"));
    EXPECT_EQ(Take(), Strings{"CloseDialog"});
    EXPECT_EQ(g_speedways.Get(), 3); // back keeps the choice
    Tap(Button(m_speedways, u"okButton"));
    // A tap changes the variable at once, and OK adds the command that saves it. Back only closes.
    EXPECT_EQ(Take(), (Strings{"CloseDialog", "SaveCVars"}));

    Show(m_countries, u"countries");
    EXPECT_EQ(m_countries.GetList().GetCount(), 0);
    Tap(Button(m_countries, u"okButton"));
    EXPECT_EQ(Take(), (Strings{"CloseDialog", "SaveCVars"}));
}

TEST_F(RouteDialogs, SmartphoneLayoutUsesRadiosAndEnter)
{
    g_bSmartphone = 1;
    g_routeDefaultType.Set(1);
    Show(m_routingSet, u"routing_set");
    // The reverse of the normal layout: here the radios are visible and carry the choice, and the
    // picture button stays unpressed even though its type is the one chosen.
    EXPECT_TRUE(Button(m_routingSet, u"rb_shortest").IsVisible());
    EXPECT_TRUE(Button(m_routingSet, u"rb_shortest").IsChecked());
    EXPECT_FALSE(Button(m_routingSet, u"shortButton").IsPressed());
    Tap(Button(m_routingSet, u"rb_alwaysAsk"));
    EXPECT_EQ(m_routingSet.GetChoice(), -1);
    EXPECT_FALSE(Button(m_routingSet, u"rb_shortest").IsChecked());
    CloseTopDialog();

    MakeFile("tour");
    Show(m_load, u"route_load");
    Element<CListBox>(m_load, u"listBox").SelectItem(0);
    Take();
    // 13 is the Enter key. It takes the same path as the OK button: the dialog closes, then the
    // selected file is loaded under its real name.
    EXPECT_TRUE(m_load.OnKeyDown(13, 0));
    EXPECT_EQ(Take(), (Strings{"CloseDialog", "LoadRoute tour"}));
}
