// The hardware key bindings on the shipped skins with a text table of the
// test's own actions and a command recorder: the defaults, binding, the key
// handling's filters and modes, the dialog's buttons and Back.
#include "core/text_convert.h"
#include "dialogs/settings/action_keys_dialog.h"
#include "gui/screen_flags.h"
#include "tests/dialogs/menus/menu_test_env.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

const Entries kActions = {
    {"$keyMapEntry_Center", "Centre the map"},
    {"$keyMapEntry_MainMenu", "Main menu"},
    {"$keyMapEntry_MenuNav back", "Menu back"},
    {"$keyMapEntry_ZoomInNext", "Zoom in"},
    // 30 characters, a blank at index 15 (and one before index 12).
    {"$keyMapEntry_Volume -up", "Speech loudness up by one step"},
    // 20 characters.
    {"$keyMapEntry_Volume -down", "Lower speech volume!"},
    {"$keyMapEntry_", "no command"},
    {"dlg_action_keys_noActionIsMapped", "Nothing on"},
};

constexpr u32 kDown = CActionKeysDialog::kMsgKeyDown;
constexpr u32 kUp = CActionKeysDialog::kMsgKeyUp;

class ActionKeys : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        CActionKeysDialog::ResetKeyMemory();
        g_actionKeys.Clear();
        UseTexts(kActions);
        // A screen under the bindings: keys are taken only while one is open.
        Show(m_messageBox, u"msgbox");
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        if (m_keys)
            m_keys->ClearSkin();
        m_keys.reset();
        MenuScreenTest::TearDown();
        g_actionKeys.Clear();
        g_bSmartphone = 0;
        CActionKeysDialog::ResetKeyMemory();
    }
    static void UseTexts(const Entries& entries)
    {
        MountLocFiles({{"eng/strings.xml", EntriesXml(entries)}});
        ResetTexts();
        g_langID.Set(0);
        SetLanguage(9);
    }
    CActionKeysDialog& Keys()
    {
        if (!m_keys)
        {
            m_keys = std::make_unique<CActionKeysDialog>();
            m_keys->LoadKeyMap();
        }
        return *m_keys;
    }
    i32 Action(const char* command)
    {
        const std::vector<CStr>& commands = Keys().GetCommands();
        for (size_t i = 0; i < commands.size(); i++)
            if (WideToUtf8String(commands[i]) == command)
                return static_cast<i32>(i);
        return -1;
    }
    // A press: down and up, then past the lock-out.
    bool Press(u32 key)
    {
        const bool down = Keys().OnHardwareKey(key, kDown);
        Keys().OnHardwareKey(key, kUp);
        Keys().OnTick(301);
        return down;
    }
    void OpenDialog()
    {
        Keys().SetSkinName(u"action_keys");
        ASSERT_TRUE(ShowDialog(&Keys()));
    }
    std::string Text(const char16_t* name) { return WideToUtf8String(Element<CLabel>(Keys(), name).GetText()); }

    std::unique_ptr<CActionKeysDialog> m_keys;
};
} // namespace

TEST_F(ActionKeys, TheActionsComeFromTheTextsAndDefaultsOnlyOnTheSmartphone)
{
    // Ids in order; the id without a command is left out.
    EXPECT_EQ(Keys().GetCommands().size(), 6u);
    EXPECT_EQ(WideToUtf8String(Keys().GetCommands()[0]), "Center");
    EXPECT_EQ(WideToUtf8String(Keys().GetNames()[0]), "Centre the map");
    EXPECT_EQ(g_actionKeys.Get(), std::vector<i32>(6, -1));
    EXPECT_EQ(Keys().ActionOfKey(112), -1);
    m_keys.reset();

    g_actionKeys.Clear();
    g_bSmartphone = 1;
    // Of the seven defaults, the four whose actions exist.
    EXPECT_EQ(Keys().ActionOfKey(112), Action("ZoomInNext"));
    EXPECT_EQ(Keys().ActionOfKey(27), Action("MenuNav back"));
    EXPECT_EQ(Keys().ActionOfKey(53), Action("Center"));
    EXPECT_EQ(Keys().ActionOfKey(49), Action("MainMenu"));
    EXPECT_EQ(Keys().ActionOfKey(113), -1);
    EXPECT_EQ(g_actionKeys.GetAt(static_cast<u32>(Action("ZoomInNext"))), 112);
    // Reserved keys are never taken.
    ASSERT_TRUE(Keys().BindKey(13, 0));
    EXPECT_FALSE(Press(13));
    EXPECT_TRUE(m_frame.m_executed.empty());
}

TEST_F(ActionKeys, BindingMovesKeysAndRefusesCodesOutsideTheTable)
{
    const u32 zoom = static_cast<u32>(Action("ZoomInNext"));
    const u32 menu = static_cast<u32>(Action("MainMenu"));
    EXPECT_FALSE(Keys().BindKey(7, zoom));
    EXPECT_FALSE(Keys().BindKey(512, zoom));
    EXPECT_TRUE(Keys().BindKey(511, zoom));
    // A second key frees the first.
    EXPECT_TRUE(Keys().BindKey(65, zoom));
    EXPECT_EQ(Keys().ActionOfKey(511), -1);
    EXPECT_EQ(Keys().GetActionKeys()[zoom], 65);
    // A key of another action moves to this one.
    EXPECT_TRUE(Keys().BindKey(65, menu));
    EXPECT_EQ(Keys().GetActionKeys()[zoom], -1);
    EXPECT_EQ(g_actionKeys.GetAt(zoom), -1);
    EXPECT_EQ(g_actionKeys.GetAt(menu), 65);
    EXPECT_EQ(Keys().ActionOfKey(65), static_cast<i32>(menu));

    // The bindings are read back from the variable.
    m_keys.reset();
    EXPECT_EQ(Keys().ActionOfKey(65), static_cast<i32>(menu));
}

TEST_F(ActionKeys, ABoundKeyRunsOnceForDownAndUpAndOnceWithinTheLockOut)
{
    ASSERT_TRUE(Keys().BindKey(116, static_cast<u32>(Action("MainMenu"))));
    EXPECT_TRUE(Keys().OnHardwareKey(116, kDown));
    EXPECT_FALSE(Keys().OnHardwareKey(116, kUp)) << "the lock-out";
    Keys().OnTick(301);
    // The up of the same key acts no more: only the type seen first does.
    EXPECT_FALSE(Keys().OnHardwareKey(116, kUp));
    EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"MainMenu"});

    // Two presses within 300 ms: once.
    m_frame.m_executed.clear();
    EXPECT_TRUE(Keys().OnHardwareKey(116, kDown));
    Keys().OnTick(150);
    EXPECT_FALSE(Keys().OnHardwareKey(116, kUp));
    EXPECT_FALSE(Keys().OnHardwareKey(116, kDown));
    Keys().OnTick(151);
    EXPECT_FALSE(Keys().OnHardwareKey(116, kUp));
    EXPECT_TRUE(Keys().OnHardwareKey(116, kDown));
    EXPECT_EQ(m_frame.m_executed, (std::vector<std::string>{"MainMenu", "MainMenu"}));

    // An unbound key is not taken; nothing without an open dialog.
    Keys().OnTick(301);
    EXPECT_FALSE(Press(117));
    CloseTopDialog();
    EXPECT_FALSE(Press(116));
    EXPECT_EQ(m_frame.m_executed.size(), 2u);
}

TEST_F(ActionKeys, ManyActionsAreBoundAndRunBeyondTheFirst128)
{
    Entries many;
    for (int i = 0; i < 200; i++)
    {
        char id[32];
        std::snprintf(id, sizeof id, "$keyMapEntry_Cmd%03d", i);
        many.push_back({id, "action"});
    }
    UseTexts(many);
    ASSERT_EQ(Keys().GetCommands().size(), 200u);
    ASSERT_TRUE(Keys().BindKey(300, 149));
    EXPECT_TRUE(Press(300));
    EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"Cmd149"});
}

TEST_F(ActionKeys, TheShownDialogSelectsBindsAndRestoresOnBack)
{
    const i32 zoom = Action("ZoomInNext");
    const i32 menu = Action("MainMenu");
    ASSERT_TRUE(Keys().BindKey(116, static_cast<u32>(zoom)));
    OpenDialog();
    EXPECT_TRUE(Keys().IsShowMode());
    EXPECT_EQ(Keys().GetList().GetCount(), 6);

    // A bound key selects its row; an unbound one names itself.
    EXPECT_TRUE(Press(116));
    EXPECT_EQ(Keys().GetList().GetSelectedIndex(), zoom);
    EXPECT_TRUE(Press(65));
    EXPECT_EQ(Text(u"lbShowAction"), "Nothing on KEY_ 65");
    EXPECT_EQ(Keys().GetList().GetSelectedIndex(), -1);
    EXPECT_TRUE(m_frame.m_executed.empty());

    // Set without a row waits for nothing; a key while waiting without a
    // valid row binds nothing and ends the waiting.
    Keys().OnSet();
    EXPECT_FALSE(Keys().IsWaiting());
    Keys().GetList().SelectItem(menu);
    Keys().OnSet();
    ASSERT_TRUE(Keys().IsWaiting());
    Keys().GetList().SelectItem(-1);
    EXPECT_FALSE(Press(118));
    EXPECT_FALSE(Keys().IsWaiting());
    EXPECT_EQ(Keys().ActionOfKey(118), -1);
    Keys().GetList().SelectItem(menu);
    EXPECT_EQ(Text(u"lbShowAction"), "");
    Tap(Element<CButton>(Keys(), u"btnSet"));
    EXPECT_TRUE(Keys().IsWaiting());
    EXPECT_TRUE(Element<CButton>(Keys(), u"popup_waitForPress").IsVisible());
    EXPECT_EQ(Text(u"lbActionName"), "~Main menu");
    EXPECT_EQ(Text(u"lbActionName2"), "");
    EXPECT_TRUE(Press(120));
    EXPECT_FALSE(Keys().IsWaiting());
    EXPECT_FALSE(Element<CButton>(Keys(), u"popup_waitForPress").IsVisible());
    EXPECT_EQ(Keys().ActionOfKey(120), menu);

    // Several changes: a key moved, one cleared; Back restores them all.
    Keys().GetList().SelectItem(menu);
    Keys().OnSet();
    EXPECT_TRUE(Press(116));
    Keys().GetList().SelectItem(zoom);
    Keys().OnReset();
    EXPECT_EQ(Keys().ActionOfKey(116), menu);
    Tap(Element<CButton>(Keys(), u"backButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_FALSE(Keys().IsShowMode());
    EXPECT_EQ(Keys().ActionOfKey(116), zoom);
    EXPECT_EQ(Keys().ActionOfKey(120), -1);
    EXPECT_EQ(g_actionKeys.GetAt(static_cast<u32>(zoom)), 116);
    EXPECT_EQ(g_actionKeys.GetAt(static_cast<u32>(menu)), -1);

    // OK keeps them.
    OpenDialog();
    Keys().GetList().SelectItem(menu);
    Keys().OnSet();
    EXPECT_TRUE(Press(121));
    Tap(Element<CButton>(Keys(), u"okButton"));
    RunPostedCommands();
    EXPECT_EQ(g_actionKeys.GetAt(static_cast<u32>(menu)), 121);
}

TEST_F(ActionKeys, LongNamesAreSplitAtTheFirstBlankFromIndex12)
{
    struct Case
    {
        const char16_t* name;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {u"Speech loudness up by one step", "Speech loudness", " up by one step"},
        {u"Lower speech volume!", "Lower speech volume!", ""},
        {u"Averyveryverylongnamewithoutblanks", "Averyveryverylongnamewithoutblanks", ""},
    };
    for (const Case& c : cases)
    {
        CStr first;
        CStr second;
        CActionKeysDialog::SplitName(CStr(c.name), first, second);
        EXPECT_EQ(WideToUtf8String(first), c.first);
        EXPECT_EQ(WideToUtf8String(second), c.second);
    }
    OpenDialog();
    Keys().GetList().SelectItem(Action("Volume -up"));
    Keys().OnSet();
    EXPECT_EQ(Text(u"lbActionName"), "~Speech loudness");
    EXPECT_EQ(Text(u"lbActionName2"), "~ up by one step");
    Tap(Element<CButton>(Keys(), u"backButton_popup"));
    EXPECT_FALSE(Keys().IsWaiting());
}
