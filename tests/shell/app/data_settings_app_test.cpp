// The map data folders and the adjustment values in the application,
// in-process on the shipped packs with synthetic map data: the folders found
// at start-up, a folder added and one removed through the data manager with
// the reload, the list kept across a restart, "AdjSet onchange", and a
// hardware key bound through the key settings.
#include "core/text_convert.h"
#include "dialogs/settings/file_chooser_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "shell/app_frame.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tests/support/map_services.h"
#include "tools/mapwrite/synthetic_map.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Fixture for tests that change settings living outside the application object: two process-wide
// lists and several files under the test root. What a test leaves in them would be read by the
// next start-up, so the fixture clears them.
class AppDataSettings : public AppTest
{
protected:
    // The base class finishes first, then the map folders and the saved files go. The global lists
    // and the key memory outlive an application and would otherwise carry folders and bindings
    // into the next test.
    void TearDown() override
    {
        AppTest::TearDown();
        std::filesystem::remove_all(RootPath("vqdb_data"));
        std::filesystem::remove_all(RootPath("more_maps"));
        plat::RemoveFile(RootPath("adj.set"));
        plat::RemoveFile(RootPath("app/cvars.bin"));
        g_dataFolders.Clear();
        g_actionKeys.Clear();
        CActionKeysDialog::ResetKeyMemory();
    }
    static void WriteRegion(const std::string& folder, const char16_t* code, i32 eastShift)
    {
        SyntheticRegionSpec spec;
        spec.code = spec.stem = code;
        // One degree is 3,600,000 units, so the shift is given in degrees: 4 moves the region
        // 14,400,000 units east and keeps it apart from one written with 0.
        spec.originX += eastShift * 3600000;
        SyntheticRegion region;
        std::string error;
        ASSERT_TRUE(WriteSyntheticRegion(spec, folder, region, error)) << error;
    }
    // Sorted, so the tests compare which countries are loaded without depending on the order of
    // the list. DataPaths below keeps its order, which is part of what is checked.
    std::vector<std::string> Codes()
    {
        std::vector<CStr> codes;
        app->GetCountryList().GetCountryCodes(codes);
        std::vector<std::string> out;
        for (const CStr& code : codes)
            out.push_back(WideToUtf8String(code));
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> DataPaths()
    {
        std::vector<std::string> out;
        for (const CStr& path : app->GetCountryList().GetDataPaths())
            out.push_back(WideToUtf8String(path));
        return out;
    }
    // A press on a button of the data manager, as the user's.
    void Tap(const char16_t* name)
    {
        auto* button = dynamic_cast<CButton*>(app->GetDataManagerDialog().GetControlByName(CStr(name)));
        ASSERT_NE(button, nullptr);
        // Emits the button's clicked signal directly, so the dialog's connected handler runs
        // within this call and no mouse position is needed.
        CSignal::EmitNoArgs(button->m_onClicked);
    }
};
} // namespace

TEST_F(AppDataSettings, FoldersAddedAndRemovedReloadTheMapsAndStayAcrossARestart)
{
    Utf8MapData utf8;
    // Of the two folders, start-up finds this one by itself because of its place beside the
    // program. The other is written now but stays unknown until it is added through the dialog.
    WriteRegion(RootPath("vqdb_data"), u"aut", 0);
    WriteRegion(RootPath("more_maps"), u"che", 4);
    const std::string beside = RootPath("vqdb_data") + "/";
    SetMaxFrames(12);
    CDataManagerDialog& manager = app->GetDataManagerDialog();
    // Takes the place of the modal run, so OnAdd gets its answer without waiting for a user: the
    // folder is set, the chooser confirmed and closed. The cast holds because the dialog run this
    // way in the test is the file chooser.
    manager.m_runModal = [&](CDialog& dialog) {
        auto& chooser = static_cast<CFileChooserDialog&>(dialog);
        chooser.SetCurrentFolder(Utf8ToWide(RootPath("more_maps").c_str(), RootPath("more_maps").size()));
        ASSERT_TRUE(ShowDialog(&chooser));
        chooser.OnOk();
        CloseTopDialog();
    };
    // Each step runs in a frame of its own; what a step posts runs at the
    // start of the next frames.
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
            // Start-up found the folder beside the program and stored it.
            ASSERT_EQ(g_dataFolders.GetSize(), 1u);
            EXPECT_EQ(WideToUtf8String(g_dataFolders.GetAt(0)), beside);
            EXPECT_EQ(DataPaths(), std::vector<std::string>{beside});
            EXPECT_EQ(Codes(), std::vector<std::string>{"aut"});
            ExecuteCommand(u"DataManager");
            ASSERT_EQ(GetTopDialog(), &manager);
            {
                // Compares the depth of the dialog stack, since a second copy on top would not
                // show in GetTopDialog alone.
                const size_t open = OpenDialogStack().size();
                ExecuteCommand(u"DataManager");
                EXPECT_EQ(OpenDialogStack().size(), open) << "not shown again while on top";
            }
            // The list of folders grows at once, but the loaded maps follow later: the countries
            // are checked in frame 3, after the back button has closed the dialog.
            manager.OnAdd();
            ASSERT_EQ(g_dataFolders.GetSize(), 2u);
            Tap(u"backButton");
            break;
        case 3:
            EXPECT_NE(GetTopDialog(), &manager);
            // The added folder comes after the found one, and its path has a slash at the end
            // here, whereas the stored entry is without one, as the check after the restart shows.
            EXPECT_EQ(DataPaths(), (std::vector<std::string>{beside, RootPath("more_maps") + "/"}));
            EXPECT_EQ(Codes(), (std::vector<std::string>{"aut", "che"}));
            // The first folder removed: only the other one's country remains.
            ExecuteCommand(u"DataManager");
            // Row 0 is the folder found at start-up, the first in the list, so "aut" must
            // disappear and "che" stay.
            manager.GetList().SelectItem(0);
            manager.OnRemove();
            Tap(u"backButton");
            break;
        case 6:
            EXPECT_EQ(Codes(), std::vector<std::string>{"che"});
            // Writes the list to the configuration; the second application below can know it from
            // there alone.
            ExecuteCommand(u"SaveCVars");
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // `manager` belongs to the first application, so the hook is taken out here, before NewApp
    // puts another in its place.
    manager.m_runModal = nullptr;

    // A new start reads the list back: the folder beside the program is not
    // searched while the listed one exists.
    g_dataFolders.Clear();
    NewApp(/*keepConfiguration=*/true);
    app->script = [&](int f) {
        if (f != 0)
            return;
        ASSERT_EQ(g_dataFolders.GetSize(), 1u);
        EXPECT_EQ(WideToUtf8String(g_dataFolders.GetAt(0)), RootPath("more_maps"));
        // Both map folders are still on disk. "aut" would show up again if the folder beside the
        // program were searched.
        EXPECT_EQ(Codes(), std::vector<std::string>{"che"});
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppDataSettings, AdjustmentValuesReachTheControllerAndTheApplication)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // Start-up applied the defaults once.
        navcon::CNavController* controller = app->GetNavController();
        ASSERT_NE(controller, nullptr);
        const auto thresholds = controller->GetAnnouncementThresholds();
        // The six thresholds come in the same order as the first six numbers of adj.set below.
        // They are compared as raw fixed-point values, so there is no tolerance.
        const double defaults[] = {25.0, 22.0, 12.0, 3.0, 6.0, 3.0};
        for (size_t i = 0; i < thresholds.size(); i++)
            EXPECT_EQ(thresholds[i].raw, CFixed(defaults[i]).raw) << i;
        EXPECT_EQ(app->m_adjustValues.zoomFactor.raw, CFixed(0.75).raw);
        EXPECT_EQ(app->m_adjustValues.zoomSpeedCap.raw, CFixed(33.34).raw);
        EXPECT_EQ(app->m_adjustValues.rerouteThreshold, 5);

        CAdjustDialog& adjust = app->GetAdjustDialog();
        // Indexes are places in the dialog's list of values: 1 is the second threshold, 7 the zoom
        // speed cap and 8 the reroute threshold.
        adjust.SetValue(1, 30.5);
        // In 32.32 the small excess is about 3006 raw units. A 32-bit float near 25 has steps of
        // about 0.0000019 and would round it away, so the check below shows that the value keeps
        // its full precision on the way.
        adjust.SetValue(7, 25.0000007);
        // The fraction is cut off, not rounded: 7.9 arrives as 7.
        adjust.SetValue(8, 7.9);
        ExecuteCommand(u"AdjSet onchange");
        // 30.5 x 2^32 = 130,996,502,528. The same value has to reach the announcer's far lead as
        // well, checked on the next line.
        EXPECT_EQ(controller->GetAnnouncementThresholds()[1].raw, static_cast<i64>(30.5 * 4294967296.0));
        EXPECT_EQ(controller->GetAnnouncer().m_farLead.raw, static_cast<i64>(30.5 * 4294967296.0));
        EXPECT_EQ(app->m_adjustValues.zoomSpeedCap.raw, static_cast<i64>(25.0000007 * 4294967296.0));
        EXPECT_EQ(app->m_adjustValues.rerouteThreshold, 7);
        // A threshold of 0 is ignored.
        adjust.SetValue(8, 0.0);
        ExecuteCommand(u"AdjSet onchange");
        EXPECT_EQ(app->m_adjustValues.rerouteThreshold, 7);

        // "AdjSet" shows the dialog; OK writes the file beside the program.
        ExecuteCommand(u"AdjSet");
        ASSERT_EQ(GetTopDialog(), &adjust);
        adjust.OnOk();
        std::string bytes;
        ASSERT_TRUE(plat::ReadWholeFile(RootPath("adj.set"), bytes, 1000));
        std::string expected;
        // The file holds UTF-16 with the low byte first and no byte order mark. Values have two
        // decimals, so 25.0000007 is written as 25.00. The last is 0.00 because the dialog keeps
        // the 0 that the application ignored.
        for (char c : std::string("25.00;30.50;12.00;3.00;6.00;3.00;0.75;25.00;0.00;\n"))
            expected += std::string{c, '\0'};
        EXPECT_EQ(bytes, expected);
        adjust.Load();
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppDataSettings, AKeyBoundInTheDialogOpensTheMenuAndStaysBoundAfterARestart)
{
    constexpr u64 kF5 = 116;
    // Starts with no bindings, so a match found later was made by this test.
    g_actionKeys.Clear();
    SetMaxFrames(14);
    CActionKeysDialog& keys = app->GetActionKeysDialog();
    i32 menuAction = -1;
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
        {
            // The action is the row number in the command list, and the same number selects the
            // row in the dialog. It stays -1 if the name is not found, which the ASSERT catches.
            const std::vector<CStr>& commands = keys.GetCommands();
            for (size_t i = 0; i < commands.size(); i++)
                if (commands[i] == u"MainMenu")
                    menuAction = static_cast<i32>(i);
            ASSERT_GE(menuAction, 0) << "the kit's texts name the main menu's action";
            ExecuteCommand(u"KeySettings");
            ASSERT_EQ(GetTopDialog(), &keys);
            keys.GetList().SelectItem(menuAction);
            // The dialog now waits for a key, so the press must be posted after this call. The
            // messages are handled in a later frame, which is why the result is looked at in frame
            // 2.
            keys.OnSet();
            PostAppMessage(plat::kMsgKeyDown, kF5, 0);
            PostAppMessage(plat::kMsgKeyUp, kF5, 0);
            break;
        }
        case 2:
            EXPECT_EQ(keys.ActionOfKey(static_cast<u32>(kF5)), menuAction);
            EXPECT_FALSE(keys.IsWaiting());
            // With the dialog open, F5 selects its row instead of running it.
            keys.OnTick(400);
            // Moves the selection away first, so that the menu's row selected in frame 4 must come
            // from the key press.
            keys.GetList().SelectItem(0);
            PostAppMessage(plat::kMsgKeyDown, kF5, 0);
            break;
        case 4:
            EXPECT_EQ(keys.GetList().GetSelectedIndex(), menuAction);
            EXPECT_EQ(GetTopDialog(), &keys);
            keys.OnOk();
            break;
        case 6:
            EXPECT_NE(GetTopDialog(), &keys);
            // Closes the main menu if it is already on top. Otherwise frame 8 could find it open
            // without the key having done anything.
            while (GetTopDialog() == &app->GetMainMenu())
                CloseTopDialog();
            keys.OnTick(400);
            PostAppMessage(plat::kMsgKeyUp, kF5, 0);
            PostAppMessage(plat::kMsgKeyDown, kF5, 0);
            break;
        case 8:
            EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
            ExecuteCommand(u"SaveCVars");
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);

    // Cleared as in the folder test, so the binding must come back from the saved configuration.
    // It is then checked both ways: from the key to the action and from the action to the key.
    g_actionKeys.Clear();
    NewApp(/*keepConfiguration=*/true);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(app->GetActionKeysDialog().ActionOfKey(static_cast<u32>(kF5)), menuAction);
        EXPECT_EQ(g_actionKeys.GetAt(static_cast<u32>(menuAction)), static_cast<i32>(kF5));
    };
    EXPECT_EQ(app->RunApp(), 0);
}
