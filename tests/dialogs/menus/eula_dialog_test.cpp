// The licence-agreement text screen on the shipped skin and English texts:
// which buttons each mode shows, the wrapped text, and what agree, decline
// and OK do.
#include "dialogs/menus/eula_dialog.h"
#include "tests/dialogs/menus/menu_test_env.h"

namespace
{
struct ChangeCounter : public virtual CTrackable
{
    int count = 0;
    void On(CVar&) { ++count; }
};

class LicenceScreen : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        LicenseAcceptedVar().Set(false);
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_licence.ClearSkin();
        LicenseAcceptedVar().Set(false);
        MenuScreenTest::TearDown();
    }

    bool Shown(const char16_t* name) { return Element(m_licence, name).IsVisible(); }

    CEulaDialog m_licence;
};

CStr Translated(const char16_t* id)
{
    CStr text(id);
    TranslateText(text);
    return text;
}
} // namespace

TEST_F(LicenceScreen, ModesShowTheirButtons)
{
    struct Case
    {
        bool showOnly, firstRun, alternate;
        bool agree, ok; // agree also stands for decline and "line2"; OK for the icon
        const char16_t* textId;
    };
    const Case cases[] = {
        {false, false, false, true, false, CEulaDialog::kTextId},          // the "License" command
        {false, true, false, true, true, CEulaDialog::kTextId},            // ... after the language choice
        {true, false, true, false, true, CEulaDialog::kAlternateTextId},   // the about box's reading copy
        {false, false, true, true, false, CEulaDialog::kAlternateTextId},  // the first-run check
        {true, false, false, true, true, CEulaDialog::kTextId},            // show only without the other text
    };
    // One screen through all modes, as the member goes from the about box
    // to the first-run check: nothing hidden by one mode stays hidden.
    for (const Case& c : cases)
    {
        m_licence.SetShowOnly(c.showOnly);
        m_licence.SetFirstRun(c.firstRun);
        m_licence.SetAlternateText(c.alternate);
        Show(m_licence, u"licence");
        Paint();
        EXPECT_EQ(Shown(u"btnAgree"), c.agree) << c.showOnly << c.firstRun << c.alternate;
        EXPECT_EQ(Shown(u"btnDecline"), c.agree);
        EXPECT_EQ(Shown(u"line2"), c.agree);
        EXPECT_EQ(Shown(u"okButton"), c.ok);
        EXPECT_EQ(Shown(u"icon"), c.ok);
        EXPECT_EQ(m_licence.GetText(), Translated(c.textId));
        EXPECT_NE(m_licence.GetText(), CStr(c.textId)); // the kit has the text
        CloseTopDialog();
    }
}

TEST_F(LicenceScreen, TextIsWrappedIntoRows)
{
    Show(m_licence, u"licence");
    const auto& rows = Element<CListBox>(m_licence, u"line1").GetItems();
    ASSERT_GT(rows.size(), 6u); // paragraphs and wrapped lines
    EXPECT_TRUE(rows[0] == CStr(u"Velquor licence"));
    EXPECT_TRUE(rows[1].IsEmpty()); // the blank line after the title
}

TEST_F(LicenceScreen, AgreeSetsTheAcceptedVariableOnce)
{
    ChangeCounter changes;
    CSignal::Connect(LicenseAcceptedVar().m_onChanged, MakeDelegate(&changes, &ChangeCounter::On));
    for (int round = 0; round < 2; round++)
    {
        Show(m_licence, u"licence");
        Tap(Element(m_licence, u"btnAgree"));
        EXPECT_TRUE(LicenseAcceptedVar().Get());
        EXPECT_FALSE(m_licence.IsAgreed()); // the other mode's flag
        EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
        EXPECT_TRUE(m_frame.m_executed.empty());
        EXPECT_TRUE(IsDialogStackEmpty());
    }
    EXPECT_EQ(changes.count, 1);
}

TEST_F(LicenceScreen, AlternateAgreeSetsOnlyTheAgreedFlag)
{
    m_licence.SetAlternateText(true);
    Show(m_licence, u"licence");
    Tap(Element(m_licence, u"btnAgree"));
    EXPECT_TRUE(m_licence.IsAgreed());
    EXPECT_FALSE(LicenseAcceptedVar().Get());
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
}

TEST_F(LicenceScreen, DeclineQuitsInBothModesAndOkOnlyCloses)
{
    for (bool alternate : {false, true})
    {
        m_licence.SetAlternateText(alternate);
        Show(m_licence, u"licence");
        Tap(Element(m_licence, u"btnDecline"));
        EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"Quit"});
        EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
        EXPECT_FALSE(LicenseAcceptedVar().Get());
        EXPECT_FALSE(m_licence.IsAgreed());
        m_frame.m_executed.clear();
    }

    m_licence.SetShowOnly(true);
    Show(m_licence, u"licence");
    Tap(Element(m_licence, u"okButton"));
    EXPECT_TRUE(m_frame.m_executed.empty());
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_FALSE(LicenseAcceptedVar().Get());
    EXPECT_FALSE(m_licence.IsAgreed());
}
