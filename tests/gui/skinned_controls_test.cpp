// Labels, buttons and pictures read from a compiled skin description into a
// dialog's members, shown through the dialog manager, then drawn: each
// attribute of the description lands where the control reads it.
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "gui/label.h"
#include "gui/picture.h"
#include "tests/gui/skin_test_util.h"
#include "tests/support/app_test_doubles.h"

#include <gtest/gtest.h>

namespace
{
// The name after each control type is the key under which the dialog finds its member. A rect is
// left, top, right, bottom, so ok is 190 wide and 70 high.
const char kSkin[] = R"(dialog {
    rect: 0, 0, 800, 480
    font body size=10
    textstyle _lbl_caption font=body color=#102030
    textstyle _btn_caption font=body color=#FFFFFF
    fill mark color=#00FF00 width=16 height=16
    slot _chb_mark_c mark
    label title {
        rect: 10, 10, 410, 40
        text: dlg_title
        align: right middle
        multiline: true
    }
    checkbox sound {
        rect: 10, 50, 210, 90
        kind: checkbox
        caption: Sound
        spacer: "  "
    }
    radio night {
        rect: 10, 100, 210, 140
        kind: radio
        caption: Night
        click_on_press: 1
    }
    button ok {
        rect: 600, 400, 790, 470
        caption: OK
        center: false
        beside: true
        keep_aspect: true
        enabled: false
    }
    picture logo {
        rect: 700, 10, 790, 60
        align: center bottom keep_ar
    }
}
)";

class CSkinnedDialog : public CTestDialog
{
public:
    // The map has to be filled before the dialog is shown, because GetControlByName answers from
    // it and gives null for a name it lacks.
    CSkinnedDialog()
    {
        SetSkinName(u"skinned");
        m_members[u"title"] = &title;
        m_members[u"sound"] = &sound;
        m_members[u"night"] = &night;
        m_members[u"ok"] = &ok;
        m_members[u"logo"] = &logo;
    }
    ~CSkinnedDialog() override { ClearSkin(); } // detach the members before they go

    CLabel title;
    CButton sound, night, ok;
    CPicture logo;
};
} // namespace

TEST(SkinnedControls, DescriptionReachesTheControls)
{
    CTestAppFrame app;
    // Declared before the dialog so that it is destroyed after it: the dialog's ClearSkin must run
    // first, since the host's destructor expects each fake image to be back at one reference.
    CTestSkinHost host;
    host.AddSkin(u"skinned", kSkin);
    CSkinnedDialog dialog;
    ASSERT_TRUE(ShowDialog(&dialog));

    EXPECT_EQ(dialog.title.GetParent(), &dialog);
    EXPECT_EQ(dialog.title.GetText(), u"dlg_title");
    // "right middle" gives 3 + 8 = 11; multiline is not part of this value and is asked for
    // separately.
    EXPECT_EQ(dialog.title.GetAlignment(), 3 | 8);
    EXPECT_TRUE(dialog.title.IsMultiline());

    EXPECT_EQ(dialog.sound.GetKind(), CButton::kCheckBox);
    EXPECT_EQ(dialog.sound.GetCaption(), u"Sound");
    EXPECT_EQ(dialog.sound.GetSpacerText(), u"  ");
    // The description of sound sets neither of these by an attribute of its own.
    EXPECT_FALSE(dialog.sound.HasFrame());
    EXPECT_TRUE(dialog.sound.IsBeside());

    EXPECT_EQ(dialog.night.GetKind(), CButton::kRadio);
    EXPECT_EQ(dialog.night.GetLayoutFlags(), CButton::kLayoutClickOnPress);

    EXPECT_EQ(dialog.ok.GetKind(), CButton::kPush);
    // Compared for equality, so no other layout flag may be set: "center: false" must leave none
    // behind, and beside is read through its own getter.
    EXPECT_EQ(dialog.ok.GetLayoutFlags(), CButton::kLayoutKeepAspect);
    EXPECT_TRUE(dialog.ok.IsBeside());
    EXPECT_FALSE(dialog.ok.IsEnabled());
    EXPECT_EQ(dialog.ok.GetRect(), (CRect{600, 400, 790, 470}));

    // "center bottom keep_ar" adds up to 2 + 12 + 32 = 46.
    EXPECT_EQ(dialog.logo.GetAlignment(), 2 | 12 | 32);

    // Drawn: the checked check box takes its mark from the dialog's slot and
    // the label its caption style.
    dialog.sound.SetChecked(true);
    host.m_desktop.Reset();
    host.m_desktop.Draw({0, 0, 800, 480});
    bool markDrawn = false;
    for (const auto& call : host.m_desktop.m_images)
        markDrawn |= call.entry == dialog.FindImage(u"mark");
    EXPECT_TRUE(markDrawn);
    bool titleDrawn = false;
    for (const auto& call : host.m_desktop.m_texts)
    {
        if (call.text == u"dlg_title")
        {
            titleDrawn = true;
            ASSERT_NE(call.style, nullptr);
            // The description's #102030 has no alpha; the style holds it as opaque, with 0xFF in
            // front.
            EXPECT_EQ(call.style->colour, 0xFF102030u);
            EXPECT_EQ(call.flags, 3 | 8 | 48);
        }
    }
    EXPECT_TRUE(titleDrawn);
    // The dialog is a local of this test, so it is closed before it goes out of scope.
    CloseTopDialog();
}
