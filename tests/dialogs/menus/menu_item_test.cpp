// Menu items and nodes: the "_d" icon rule, ownership, change propagation up
// to the root, and choice items bound to an integer variable.
#include "core/cvar.h"
#include "dialogs/menus/menu_item.h"
#include "gui/dialog.h"
#include "gui/dialog_manager.h"
#include "tests/gui/skin_test_util.h"
#include "tests/support/app_test_doubles.h"

#include <gtest/gtest.h>

namespace
{
// Counts a signal's emissions.
struct Counter : public virtual CTrackable
{
    int count = 0;
    void Count() { ++count; }
};

// An item that reports its own destruction.
class CWatchedItem : public CMenuItem
{
public:
    CWatchedItem(const char16_t* title, int& deaths) : CMenuItem(CStr(u"ico"), CStr(title), CStr()), m_deaths(deaths)
    {
    }
    ~CWatchedItem() override { ++m_deaths; }

private:
    int& m_deaths;
};

CMenuItem* Item(const char16_t* icon)
{
    return new CMenuItem(CStr(icon), CStr(u"title"), CStr(u"text"));
}
} // namespace

TEST(MenuIconRule, DisabledAndEnabledNames)
{
    struct Case
    {
        const char16_t* icon;
        bool enabled;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"ico_trackend", false, u"ico_trackend_d"},
        {u"ico_trackend_d", true, u"ico_trackend"},
        {u"ico_altRoute", false, u"ico_altRoute_d"},
        {u"ico_trackpause_sp", false, u"ico_trackpause_sp"}, // third-last "_": unchanged
        {u"ico_xdz", false, u"ico__dxdz"},                   // second-last "d": "_d" before the last three
        {u"ico_d_x", false, u"ico_d_x_d"},                   // only the last three characters count
        {u"ab_dz", false, u"ab_dz"},                         // second-last "d", third-last "_": unchanged
        {u"ab", false, u"ab"},                               // two characters or fewer
        {u"", false, u""},
        {u"ico_home_d_p", true, u"ico_home_p"},              // "_d", "_" and one more character
        {u"ico_d_home", true, u"ico_d_home"},                // "_d" elsewhere: unchanged
        {u"ico_search", true, u"ico_search"},                // no "_d"
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CTestAppFrame::Narrow(CStr(c.icon)) << (c.enabled ? " on" : " off"));
        EXPECT_EQ(MenuIconForState(CStr(c.icon), c.enabled), CStr(c.result));
    }
}

TEST(MenuItem, SetEnabledSwitchesTheIconOnlyWithTheIconOption)
{
    CMenuNode root;
    Counter changes;
    CConnectionPtr connection(CSignal::Connect(root.m_onChanged, MakeDelegate(&changes, &Counter::Count)));
    CMenuItem* item = Item(u"ico_trackend");
    root.AddChild(item); // adding notifies nothing
    EXPECT_EQ(changes.count, 0);

    item->SetEnabled(false, 1);
    EXPECT_EQ(item->GetIcon(), CStr(u"ico_trackend_d"));
    EXPECT_EQ(changes.count, 1);
    item->SetEnabled(false, 1); // no change of the flag, nothing more
    EXPECT_EQ(changes.count, 1);
    item->SetEnabled(true, 1);
    EXPECT_EQ(item->GetIcon(), CStr(u"ico_trackend"));
    EXPECT_EQ(changes.count, 2);

    // Without the icon option only the flag changes, silently.
    item->SetEnabled(false, 0);
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_EQ(item->GetIcon(), CStr(u"ico_trackend"));
    // Enabling an icon without "_d" changes nothing to see.
    item->SetEnabled(true, 1);
    EXPECT_TRUE(item->IsEnabled());
    EXPECT_EQ(changes.count, 2);

    item->SetVisible(false);
    item->SetVisible(false);
    item->SetTexts(CStr(u"ico_trackend"), CStr(u"title"), CStr(u"text")); // all the same
    EXPECT_EQ(changes.count, 3);
    item->SetTexts(CStr(u"ico_x"), CStr(u"title"), CStr(u"other"));
    EXPECT_EQ(changes.count, 4);
    connection.Disconnect();
}

TEST(MenuItem, ChangesClimbEveryLevelToTheRoot)
{
    CMenuNode root;
    CMenuItem* top = Item(u"a");
    root.AddChild(top);
    CMenuItem* middle = Item(u"b");
    top->GetChildren().AddChild(middle);
    CMenuItem* leaf = Item(u"c");
    middle->GetChildren().AddChild(leaf);

    Counter atRoot, atTop, atMiddleNode;
    std::vector<CConnectionPtr> connections;
    connections.emplace_back(CSignal::Connect(root.m_onChanged, MakeDelegate(&atRoot, &Counter::Count)));
    connections.emplace_back(CSignal::Connect(top->m_onChanged, MakeDelegate(&atTop, &Counter::Count)));
    connections.emplace_back(
        CSignal::Connect(middle->GetChildren().m_onChanged, MakeDelegate(&atMiddleNode, &Counter::Count)));
    leaf->SetVisible(false);
    EXPECT_EQ(atRoot.count, 1);
    EXPECT_EQ(atTop.count, 1);
    EXPECT_EQ(atMiddleNode.count, 1);
    EXPECT_EQ(leaf->GetParent(), &middle->GetChildren());
    EXPECT_EQ(middle->GetChildren().GetOwner(), middle);
    EXPECT_EQ(root.GetOwner(), nullptr);
    for (CConnectionPtr& c : connections)
        c.Disconnect();
}

TEST(MenuNode, OwnsItsChildrenAndTheirSubTrees)
{
    int deaths = 0;
    {
        CMenuNode root;
        auto* a = new CWatchedItem(u"a", deaths);
        auto* b = new CWatchedItem(u"b", deaths);
        root.AddChild(a);
        root.AddChild(b);
        a->GetChildren().AddChild(new CWatchedItem(u"a1", deaths));
        root.AddChild(nullptr); // ignored
        EXPECT_EQ(root.GetChildCount(), 2u);
        EXPECT_EQ(root.GetChild(2), nullptr);

        // An item that already has a parent is destroyed, not added.
        CMenuNode other;
        other.AddChild(b);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(root.GetChildCount(), 1u);
        EXPECT_EQ(other.GetChildCount(), 0u);

        // Removing destroys the item and its sub-tree; a stranger still notifies.
        Counter changes;
        CConnectionPtr connection(CSignal::Connect(root.m_onChanged, MakeDelegate(&changes, &Counter::Count)));
        CMenuItem stranger(CStr(u"s"), CStr(), CStr());
        root.RemoveChild(&stranger);
        EXPECT_EQ(changes.count, 1);
        root.RemoveChild(a);
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(root.GetChildCount(), 0u);
        EXPECT_EQ(changes.count, 2);
        connection.Disconnect();

        root.AddChild(new CWatchedItem(u"c", deaths));
        root.AddChild(new CWatchedItem(u"d", deaths));
    }
    EXPECT_EQ(deaths, 5); // the root's destruction clears it
}

// Moving an item used to take it out of its old node with RemoveChild, which
// destroys what it removes.
TEST(MenuItem, SetParentMovesTheItemWithoutDestroyingIt)
{
    int deaths = 0;
    CMenuNode first;
    CMenuNode second;
    Counter leftBehind;
    CConnectionPtr connection(CSignal::Connect(first.m_onChanged, MakeDelegate(&leftBehind, &Counter::Count)));
    auto* item = new CWatchedItem(u"moved", deaths);
    item->GetChildren().AddChild(new CWatchedItem(u"child", deaths));
    item->SetParent(&first);
    item->SetParent(&first); // the same node: nothing
    item->SetParent(&second);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(first.GetChildCount(), 0u);
    EXPECT_EQ(second.GetChild(0), item);
    EXPECT_EQ(item->GetParent(), &second);
    EXPECT_EQ(item->GetChildren().GetChildCount(), 1u);
    EXPECT_EQ(leftBehind.count, 1); // the old node announces its loss
    item->SetParent(nullptr);
    EXPECT_EQ(second.GetChildCount(), 0u);
    delete item;
    EXPECT_EQ(deaths, 2);
    connection.Disconnect();
}

class ChoiceItems : public testing::Test
{
protected:
    // A choice item with options for the values 0 and 1, under a root.
    void SetUp() override
    {
        m_choice = new CMenuItem(CStr(u"ico_test"), CStr(), CStr());
        m_choice->SetChoice(true);
        m_root.AddChild(m_choice);
        const char16_t* icons[] = {u"ico_viewnight", u"ico_viewday"};
        for (i32 value = 0; value < 2; value++)
        {
            auto* option = new CMenuItem(CStr(icons[value]), CStr(icons[value]) + u"_title", CStr());
            option->SetOptionValue(value);
            option->BindCVar(&m_var);
            m_choice->GetChildren().AddChild(option);
        }
    }

    CTestAppFrame m_frame;
    CTestSkinHost m_host; // the desktop the dialogs are shown on
    CIntCVar m_var{CStr(u"test.choice"), 0};
    CMenuNode m_root;
    CMenuItem* m_choice = nullptr;
};

TEST_F(ChoiceItems, ShowTheCurrentOptionAndFollowTheVariable)
{
    m_choice->UpdateChoiceDisplay();
    EXPECT_EQ(m_choice->GetIcon(), CStr(u"ico_viewnight"));
    EXPECT_EQ(m_choice->GetTitleId(), CStr(u"ico_viewnight_title"));

    // The variable's changes reach the root through the bound options.
    Counter changes;
    CConnectionPtr connection(CSignal::Connect(m_root.m_onChanged, MakeDelegate(&changes, &Counter::Count)));
    m_var.Set(1);
    EXPECT_EQ(changes.count, 2); // once per bound option
    m_choice->UpdateChoiceDisplay();
    EXPECT_EQ(m_choice->GetIcon(), CStr(u"ico_viewday"));

    // No option matches: the display stays.
    m_var.Set(7);
    m_choice->UpdateChoiceDisplay();
    EXPECT_EQ(m_choice->GetIcon(), CStr(u"ico_viewday"));
    connection.Disconnect();
}

TEST_F(ChoiceItems, CycleStepsToTheNextOptionWritesItsValueAndClosesTheTopDialog)
{
    struct Listener : public virtual CTrackable
    {
        std::vector<i32> seen;
        void OnVar(CVar& var) { seen.push_back(static_cast<CIntCVar&>(var).Get()); }
    } listener;
    CConnectionPtr connection(CSignal::Connect(m_var.m_onChanged, MakeDelegate(&listener, &Listener::OnVar)));

    struct Top : public CDialog
    {
        CControl* GetControlByName(const CStr&) override { return nullptr; }
    } top;
    top.SetSkinLoadPending(false);
    ASSERT_TRUE(ShowDialog(&top));

    m_choice->CycleChoice(); // 0 -> 1
    EXPECT_EQ(m_var.Get(), 1);
    EXPECT_EQ(m_choice->GetIcon(), CStr(u"ico_viewday"));
    EXPECT_TRUE(IsDialogStackEmpty());

    ASSERT_TRUE(ShowDialog(&top));
    m_choice->CycleChoice(); // wraps: 1 -> 0
    EXPECT_EQ(m_var.Get(), 0);
    EXPECT_EQ(m_choice->GetIcon(), CStr(u"ico_viewnight"));
    EXPECT_EQ(listener.seen, (std::vector<i32>{1, 0}));
    EXPECT_TRUE(IsDialogStackEmpty());

    // No option matches the value: activation is ignored, nothing closes.
    m_var.Set(5);
    ASSERT_TRUE(ShowDialog(&top));
    m_choice->CycleChoice();
    EXPECT_EQ(m_var.Get(), 5);
    EXPECT_FALSE(IsDialogStackEmpty());
    CloseTopDialog();
    connection.Disconnect();
}

TEST_F(ChoiceItems, BindsOnlyOnceAndOnlyToIntegerVariables)
{
    CMenuItem item(CStr(u"i"), CStr(), CStr());
    CBoolCVar flag(CStr(u"test.flag"), false);
    item.BindCVar(&flag);
    EXPECT_EQ(item.GetBoundVar(), nullptr);
    item.BindCVar(nullptr);
    EXPECT_EQ(item.GetBoundVar(), nullptr);
    item.BindCVar(&m_var);
    CIntCVar other(CStr(u"test.other"), 0);
    item.BindCVar(&other);
    EXPECT_EQ(item.GetBoundVar(), &m_var);
}
