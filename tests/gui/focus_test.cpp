// Focus moves through a small tree of controls in reading order, and keys
// routed down the focus path and back up.
#include "tests/gui/input_test_doubles.h"

#include <gtest/gtest.h>

namespace
{
// desktop > window > three focusable buttons, attached out of reading order.
struct ThreeButtons
{
    std::vector<std::string> log;
    CDesktop desktop;
    CWrapWindow window{"window", &log, {0, 0, 300, 200}};
    CInputPanel b3{"b3", &log, {10, 50, 60, 70}, true};
    CInputPanel b2{"b2", &log, {100, 10, 150, 30}, true};
    CInputPanel b1{"b1", &log, {10, 10, 60, 30}, true};

    ThreeButtons()
    {
        desktop.SetRectNoRepaint({0, 0, 480, 272});
        window.SetParent(&desktop);
        b3.SetParent(&window);
        b2.SetParent(&window);
        b1.SetParent(&window);
    }
    ~ThreeButtons()
    {
        for (CControl* c : {static_cast<CControl*>(&b1), static_cast<CControl*>(&b2), static_cast<CControl*>(&b3)})
            c->SetParent(nullptr);
        window.SetParent(nullptr);
    }
    std::string Focused() { return static_cast<CInputPanel*>(FocusedLeaf(&desktop))->m_name; }
};
} // namespace

TEST(Focus, TabCyclesInReadingOrderAndShiftTabBackward)
{
    ThreeButtons t;
    ASSERT_TRUE(CControl::SetFocus(&t.window, CControl::kFocusForward));
    EXPECT_EQ(t.Focused(), "b1");
    EXPECT_TRUE(t.window.IsOnFocusPath());
    EXPECT_TRUE(t.b1.IsOnFocusPath());

    const char* forward[] = {"b2", "b3", "b1", "b2"};
    for (const char* expected : forward)
    {
        CControl::DispatchKeyDown(&t.desktop, 9, 0);
        EXPECT_EQ(t.Focused(), expected);
    }
    const char* backward[] = {"b1", "b3", "b2", "b1"};
    for (const char* expected : backward)
    {
        CControl::DispatchKeyDown(&t.desktop, 9, /*modifiers=Shift*/ 1);
        EXPECT_EQ(t.Focused(), expected);
    }
    // Right and down move forward, left and up backward.
    struct Case
    {
        int key;
        const char* expected;
    };
    const Case arrows[] = {{39, "b2"}, {40, "b3"}, {37, "b2"}, {38, "b1"}};
    for (const Case& c : arrows)
    {
        CControl::DispatchKeyDown(&t.desktop, c.key, 0);
        EXPECT_EQ(t.Focused(), c.expected) << "key " << c.key;
    }
    // Only one control is the deepest of the path at a time.
    int onPath = 0;
    for (CControl* b : {&t.b1, &t.b2, &t.b3})
        onPath += b->IsOnFocusPath() ? 1 : 0;
    EXPECT_EQ(onPath, 1);
}

TEST(Focus, EachMoveTellsTheOldLeafItLostAndTheNewOneItGained)
{
    ThreeButtons t;
    CControl::SetFocus(&t.window, CControl::kFocusForward);
    t.log.clear();
    CControl::DispatchKeyDown(&t.desktop, 9, 0);
    std::vector<std::string> focusEvents;
    for (const std::string& e : t.log)
        if (e.find("gained") != std::string::npos || e.find("lost") != std::string::npos)
            focusEvents.push_back(e);
    EXPECT_EQ(focusEvents, (std::vector<std::string>{"b1:lost", "b2:gained"}));
}

TEST(Focus, DisabledButtonIsSkippedByTabButTakesDirectFocus)
{
    ThreeButtons t;
    t.b2.Enable(false);
    CControl::SetFocus(&t.window, CControl::kFocusForward);
    ASSERT_EQ(t.Focused(), "b1");
    CControl::DispatchKeyDown(&t.desktop, 9, 0);
    EXPECT_EQ(t.Focused(), "b3");

    EXPECT_TRUE(CControl::SetFocus(&t.b2, CControl::kFocusNone));
    EXPECT_EQ(t.Focused(), "b2");
    EXPECT_FALSE(t.b3.IsOnFocusPath());
    // With the visible-and-enabled bit the direct request is refused.
    CControl::SetFocus(&t.b1, CControl::kFocusNone);
    EXPECT_FALSE(CControl::SetFocus(&t.b2, CControl::kFocusShownOnly));
    EXPECT_EQ(t.Focused(), "b1");
    // So is a control that is not focusable at all.
    t.b3.SetFlag(CControl::kFlagFocusable, false);
    EXPECT_FALSE(CControl::SetFocus(&t.b3, CControl::kFocusNone));
}

TEST(Focus, NestedContainerMovesInsideItselfFirst)
{
    // window: a at the top, a group below holding g1 and g2 side by side,
    // then c at the bottom.
    std::vector<std::string> log;
    CDesktop desktop;
    desktop.SetRectNoRepaint({0, 0, 480, 272});
    CWrapWindow window{"window", &log, {0, 0, 400, 300}};
    CInputPanel c{"c", &log, {0, 200, 50, 220}, true};
    CInputPanel group{"group", &log, {0, 100, 300, 150}};
    CInputPanel g2{"g2", &log, {100, 0, 150, 20}, true};
    CInputPanel g1{"g1", &log, {0, 0, 50, 20}, true};
    CInputPanel a{"a", &log, {0, 0, 50, 20}, true};
    window.SetParent(&desktop);
    c.SetParent(&window);
    group.SetParent(&window);
    a.SetParent(&window);
    g2.SetParent(&group);
    g1.SetParent(&group);

    CControl::SetFocus(&window, CControl::kFocusForward);
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i)
    {
        order.push_back(static_cast<CInputPanel*>(FocusedLeaf(&desktop))->m_name);
        CControl::DispatchKeyDown(&desktop, 9, 0);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "g1", "g2", "c", "a"}));
    EXPECT_FALSE(group.IsFocusable());

    for (CControl* x : {&g1, &g2, &a, &group, &c})
        x->SetParent(nullptr);
    window.SetParent(nullptr);
}

TEST(Focus, SetFocusedChildSwitchesBetweenDialogs)
{
    // Two dialogs under the desktop, each with one focusable leaf: moving
    // the path from one to the other deactivates the first chain only below
    // the desktop, and activates the second down to its leaf.
    std::vector<std::string> log;
    CDesktop desktop;
    CInputPanel d1{"d1", &log, {0, 0, 100, 100}}, d2{"d2", &log, {0, 0, 100, 100}};
    CInputPanel l1{"l1", &log, {0, 0, 10, 10}, true}, l2{"l2", &log, {0, 0, 10, 10}, true};
    d1.SetParent(&desktop);
    d2.SetParent(&desktop);
    l1.SetParent(&d1);
    l2.SetParent(&d2);

    CControl::SetFocus(&l1, CControl::kFocusNone);
    EXPECT_EQ(FocusedLeaf(&desktop), &l1);
    log.clear();
    CControl::SetFocus(&l2, CControl::kFocusNone);
    EXPECT_EQ(FocusedLeaf(&desktop), &l2);
    EXPECT_EQ(log, (std::vector<std::string>{"l1:lost", "l2:gained"}));
    EXPECT_FALSE(d1.IsOnFocusPath());
    EXPECT_FALSE(l1.IsOnFocusPath());
    EXPECT_TRUE(d2.IsOnFocusPath());
    // d1 still remembers its focused child for when it comes back.
    EXPECT_EQ(d1.GetFocusedChild(), &l1);

    // Asking again for the control that has the focus changes nothing.
    log.clear();
    CControl::SetFocus(&l2, CControl::kFocusNone);
    EXPECT_TRUE(log.empty());

    l1.SetParent(nullptr);
    l2.SetParent(nullptr);
    d1.SetParent(nullptr);
    d2.SetParent(nullptr);
}

TEST(KeyDispatch, PreviewsReachEveryControlThenHandlersRunFromTheLeafUp)
{
    ThreeButtons t;
    t.b3.SetVisible(false); // hidden controls still see previews
    CControl::SetFocus(&t.window, CControl::kFocusForward);
    t.log.clear();
    t.window.m_handledKey = 65;
    CControl::DispatchKeyDown(&t.desktop, 65, 0);
    EXPECT_EQ(t.log, (std::vector<std::string>{"window:preview65", "b3:preview65", "b2:preview65", "b1:preview65",
                                               "b1:key65", "window:key65"}));

    // A key nobody handles travels up to the desktop, which ignores it.
    t.log.clear();
    CControl::DispatchKeyUp(&t.desktop, 65, 0);
    EXPECT_EQ(t.log, (std::vector<std::string>{"window:previewup65", "b3:previewup65", "b2:previewup65",
                                               "b1:previewup65", "b1:up65", "window:up65"}));

    // A character stops at the deepest control: the base OnChar takes it.
    t.log.clear();
    CControl::DispatchChar(&t.desktop, u'x', 0);
    EXPECT_EQ(t.log.back(), "b1:char120");
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "window:char120"), 0);
}

TEST(KeyDispatch, HiddenOrDisabledFocusedControlPassesTheKeyToItsNearestShownAncestor)
{
    struct Case
    {
        const char* what;
        bool hideLeaf, disableLeaf, disableWindow;
        std::vector<std::string> handlers;
    };
    const Case cases[] = {
        {"leaf hidden", true, false, false, {"window:key65"}},
        {"leaf disabled", false, true, false, {"window:key65"}},
        {"leaf and window disabled", false, true, true, {}},
        {"all shown", false, false, false, {"b1:key65", "window:key65"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ThreeButtons t;
        CControl::SetFocus(&t.window, CControl::kFocusForward);
        t.b1.SetVisible(!c.hideLeaf);
        t.b1.Enable(!c.disableLeaf);
        t.window.Enable(!c.disableWindow);
        t.log.clear();
        CControl::DispatchKeyDown(&t.desktop, 65, 0);
        std::vector<std::string> handlers;
        for (const std::string& e : t.log)
            if (e.find(":key") != std::string::npos)
                handlers.push_back(e);
        EXPECT_EQ(handlers, c.handlers);
    }
}
