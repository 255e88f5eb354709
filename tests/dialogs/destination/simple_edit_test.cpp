// The one-line edit dialog in the running application: texts set before its
// skin was read, OK with and without a listener, back, and Enter on the
// smartphone layout.
#include "core/text_convert.h"
#include "dialogs/destination/simple_edit_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_dialog.h"
#include "gui/screen_flags.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
struct CountingListener : public ISimpleEditListener
{
    void OnEditConfirmed() override { confirmed++; }
    int confirmed = 0;
};

struct SignalCounter : public CTrackable
{
    void Ok() { ok++; }
    void Cancel() { cancel++; }
    int ok = 0;
    int cancel = 0;
};

class SimpleEdit : public AppTest
{
protected:
    void TearDown() override
    {
        g_bSmartphone = 0;
        AppTest::TearDown();
    }
    CSimpleEditDialog& Dialog() { return app->GetSimpleEditDialog(); }

    // Runs the steps one per frame; fails when the frames run out first.
    void RunSteps(std::vector<std::function<void()>> steps)
    {
        SetMaxFrames(static_cast<i32>(steps.size()) + 3);
        app->script = [&](int f) {
            if (static_cast<size_t>(f) < steps.size())
                steps[static_cast<size_t>(f)]();
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
};
} // namespace

TEST_F(SimpleEdit, TitleSetBeforeTheSkinReachesTheLabels)
{
    RunSteps({
        [&] {
            ASSERT_TRUE(Dialog().GetTitleLabel().GetText().IsEmpty());
            // Text ids, translated at once; an unknown id stays as it is.
            Dialog().SetTitle(CStr(u"btn_back"));
            Dialog().SetLabelText(CStr(u"no_such_text"));
            EXPECT_EQ(Dialog().GetTitleText(), u"Back");
            Dialog().GetEdit().SetText(CStr(u"gpsd.local"));
            ShowDialog(&Dialog());
            ASSERT_EQ(GetTopDialog(), &Dialog());
            EXPECT_EQ(Dialog().GetTitleLabel().GetText(), u"Back");
            EXPECT_EQ(Dialog().GetPromptLabel().GetText(), u"no_such_text");
            // The whole text selected, the caret at its start, the box focused.
            EXPECT_EQ(Dialog().GetEdit().GetCaret(), 0);
            EXPECT_EQ(std::abs(Dialog().GetEdit().GetSelectionLength()), 10);
            EXPECT_TRUE(Dialog().GetEdit().IsOnFocusPath());
            // Set while shown: the label follows.
            Dialog().SetTitle(CStr(u"btn_ok"));
            EXPECT_EQ(Dialog().GetTitleLabel().GetText(), u"OK");
        },
    });
}

TEST_F(SimpleEdit, ShowTurnsTheKeyboardToItsFirstPage)
{
    RunSteps({
        [&] {
            CKeyboardDialog& keyboard = *app->GetKeyboardDialog();
            keyboard.SetShiftLevel(1);
            ShowDialog(&Dialog());
            EXPECT_EQ(keyboard.GetShiftLevel(), 0);
        },
    });
}

TEST_F(SimpleEdit, OkAndBackReportAndClose)
{
    // listener installed, button: what the listener and the signals heard,
    // and whether the dialog closed in the next frame.
    const struct
    {
        bool listener;
        const char16_t* button;
        int confirmed, ok, cancel;
    } cases[] = {
        {true, u"okButton", 1, 1, 0},
        {false, u"okButton", 0, 1, 0},
        {true, u"backButton", 0, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(CStr(c.button)) + (c.listener ? " with listener" : " without"));
        NewApp();
        CountingListener listener;
        SignalCounter counter;
        RunSteps({
            [&] {
                Dialog().SetListener(c.listener ? &listener : nullptr);
                CSignal::Connect(Dialog().m_okPressed, MakeDelegate(&counter, &SignalCounter::Ok));
                CSignal::Connect(Dialog().m_cancelPressed, MakeDelegate(&counter, &SignalCounter::Cancel));
                ShowDialog(&Dialog());
                Dialog().GetEdit().SetText(CStr(u"Home run"));
                dynamic_cast<CButton*>(Dialog().GetControlByName(CStr(c.button)))->OnClick();
                EXPECT_EQ(GetTopDialog(), &Dialog()); // the close is posted
            },
            [&] {
                EXPECT_NE(GetTopDialog(), &Dialog());
                // The box keeps the text for its user.
                EXPECT_EQ(Dialog().GetEdit().GetText(), u"Home run");
            },
        });
        EXPECT_EQ(listener.confirmed, c.confirmed);
        EXPECT_EQ(counter.ok, c.ok);
        EXPECT_EQ(counter.cancel, c.cancel);
        Dialog().SetListener(nullptr);
    }
}

TEST_F(SimpleEdit, EnterOnTheSmartphoneLayoutConfirmsOnlyFromTheBox)
{
    CountingListener listener;
    RunSteps({
        [&] {
            Dialog().SetListener(&listener);
            ShowDialog(&Dialog());
            g_bSmartphone = 1;
            auto* ok = dynamic_cast<CButton*>(Dialog().GetControlByName(CStr(u"okButton")));
            ok->SetFlag(CControl::kFlagFocusable, true);
            CControl::SetFocus(ok, CControl::kFocusNone);
            EXPECT_FALSE(Dialog().OnEnterKey());
            EXPECT_EQ(listener.confirmed, 0);
            CControl::SetFocus(&Dialog().GetEdit(), CControl::kFocusNone);
            EXPECT_TRUE(Dialog().OnEnterKey());
            EXPECT_EQ(listener.confirmed, 1);
            // Elsewhere Enter confirms wherever the focus is.
            g_bSmartphone = 0;
            CControl::SetFocus(ok, CControl::kFocusNone);
            EXPECT_TRUE(Dialog().OnEnterKey());
            EXPECT_EQ(listener.confirmed, 2);
            Dialog().SetListener(nullptr);
        },
    });
}
