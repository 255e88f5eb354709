// The help viewer on the shipped skin with help folders of the test's own:
// which language and file is read, what the reader keeps of a file, the
// paging, the pictures and the gallery, and the kit's own manual.
#include "core/text_convert.h"
#include "dialogs/menus/help_dialog.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>

namespace
{

// The temporary folder and the literals here are UTF-8 std::string, while the help book takes
// CStr, so paths go through this on the way in and Narrow brings results back for comparison. The
// byte count is passed along, so the length comes from the string and not from a search for its
// end.
CStr Wide(const std::string& text)
{
    return Utf8ToWide(text.c_str(), text.size());
}

std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}

// A picture from the kit's own manual in the source tree. The picture tests copy its bytes under
// several names, so only the reported path tells which file was opened.
const std::string kPicture = std::string(VQ_SOURCE_DIR) + "/data/help/eng/ico_viewday.png";

// Gives each test its own help root and a dialog that reads from it. The tests write their files
// first, then call Open, and drive the pages by tapping the skin's buttons.
class HelpViewer : public MenuScreenTest
{
protected:
    void TearDown() override
    {
        // Several tests end with the viewer still shown, so whatever is open is closed before the
        // skin is cleared, and the base teardown runs last.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_help.ClearSkin();
        MenuScreenTest::TearDown();
    }

    void Open()
    {
        // The root is set before the show, because the show is what displays a page from it.
        m_help.GetBook().SetHelpRoot(Wide(m_dir.Root()));
        Show(m_help, u"help");
    }

    std::string Label(const char16_t* name) { return Narrow(Element<CLabel>(m_help, name).GetText()); }
    bool Shown(const char16_t* name) { return Element(m_help, name).IsVisible(); }
    void Press(const char16_t* name) { Tap(Element(m_help, name)); }

    TempDir m_dir;
    // Declared after m_dir, so it is destroyed first and the folder object outlives the dialog
    // that reads from it.
    CHelpDialog m_help;
};

// Wraps page markup in a complete document titled "Book", the title the dialog's "title" label is
// checked against. The markup goes in unescaped, so callers write it as it should appear in the
// file.
std::string Book(const std::string& pages)
{
    return "<?xml version=\"1.0\"?>\n<help title=\"Book\">" + pages + "</help>\n";
}
} // namespace

TEST_F(HelpViewer, LanguageAndFileChoice)
{
    // No folder for the interface language (English): the first by name.
    ASSERT_TRUE(m_dir.WriteFile("fra/help.xml", Book("<page title=\"fr\"><text>f</text></page>")));
    // The "deu" folder is written after "fra" but sorts before it, so creation order cannot
    // produce the expected choice.
    ASSERT_TRUE(m_dir.WriteFile("deu/a.xml", Book("<page title=\"de a\"><text>a</text></page>")));
    ASSERT_TRUE(m_dir.WriteFile("deu/b.xml", Book("<page title=\"de b\"><text>b</text></page>")));
    ASSERT_TRUE(m_dir.WriteFile("deu/notes.txt", "not help"));
    // By name "empty" falls between "deu" and "fra", but it holds no XML file and so does not
    // count as a language: three folders give two languages below.
    ASSERT_TRUE(m_dir.WriteFile("empty/readme.txt", "no xml here"));
    Open();
    EXPECT_EQ(Narrow(m_help.GetBook().GetLanguage()), "deu");
    EXPECT_EQ(Label(u"pageTitle"), "de b"); // the last file listed
    std::vector<CStr> languages;
    EXPECT_EQ(m_help.GetBook().ListLanguages(languages), 2u);
    CloseTopDialog();

    // With the interface's own folder, that one.
    ASSERT_TRUE(m_dir.WriteFile("eng/help.xml", Book("<page title=\"en\"><text>e</text></page>")));
    // The book has already settled on "deu", so the folders are scanned again after "eng" appears
    // and before the next show.
    m_help.GetBook().ScanLanguages();
    Show(m_help, u"help");
    EXPECT_EQ(Label(u"pageTitle"), "en");
    EXPECT_EQ(Label(u"title"), "Book");
}

TEST_F(HelpViewer, ReaderKeepsTextPagesAndStopsAtAnError)
{
    struct Case
    {
        const char* xml;
        std::vector<std::string> texts; // one per page
    };
    // In the first case the characters are collected in document order through the nested tags: a,
    // c, x, y, d. In the second, page "3" counts although an unknown tag encloses it, because
    // "help" is still further out. In the fourth, the mismatched end tag falls inside the third
    // page, so that unfinished page is dropped.
    const Case cases[] = {
        // Markup inside "text" adds its character data; the text before and after stays.
        {"<help><page><text>a<b>c<i>x</i>y</b>d</text></page></help>", {"acxyd"}},
        // Two "text" elements join; "text" outside a page and unknown tags are ignored.
        {"<help><text>zz</text><page><text>1</text><note>n</note><text>2</text></page><x><page><text>3</text></page></x></help>",
         {"12", "3"}},
        // "page" outside "help" does not count.
        {"<book><page><text>q</text></page></book>", {}},
        // A parse error after page 2 keeps two pages.
        {"<help><page><text>1</text></page><page><text>2</text></page><page><text>3</oops></page></help>", {"1", "2"}},
        // Entities and white space are kept.
        {"<help><page><text> a &amp; b\n c </text></page></help>", {" a & b\n c "}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "case" + std::to_string(n++) + ".xml";
        ASSERT_TRUE(m_dir.WriteFile(name, c.xml));
        // A new book for each case, so pages from an earlier case cannot add to the count.
        CHelpBook book;
        EXPECT_EQ(book.LoadFile(Wide(m_dir.Path(name))), c.texts.size()) << c.xml;
        std::vector<std::string> texts;
        for (const HelpPage& page : book.GetPages())
            texts.push_back(Narrow(page.text));
        EXPECT_EQ(texts, c.texts) << c.xml;
    }

    // The same path is not read twice.
    ASSERT_TRUE(m_dir.WriteFile("same.xml", Book("<page><text>old</text></page>")));
    CHelpBook book;
    EXPECT_EQ(book.LoadFile(Wide(m_dir.Path("same.xml"))), 1u);
    // The rewritten file has two pages and a different text, so a second read would show both in
    // the returned count, 2 instead of 1, and in the text "new".
    ASSERT_TRUE(m_dir.WriteFile("same.xml", Book("<page><text>new</text></page><page/>")));
    EXPECT_EQ(book.LoadFile(Wide(m_dir.Path("same.xml"))), 1u);
    EXPECT_EQ(Narrow(book.GetPages()[0].text), "old");
}

TEST_F(HelpViewer, PagingGoesRound)
{
    ASSERT_TRUE(m_dir.WriteFile(
        "eng/help.xml", Book("<page title=\"one\"><text>1</text></page><page title=\"two\"><text>2</text></page>"
                             "<page title=\"three\"><text>3</text></page>")));
    Open();
    EXPECT_EQ(Label(u"ipager"), "1/3");
    // Left from the first page wraps to the last, and right from the last wraps to the first.
    Press(u"left");
    EXPECT_EQ(Label(u"ipager"), "3/3");
    EXPECT_EQ(Label(u"pageTitle"), "three");
    Press(u"right");
    EXPECT_EQ(Label(u"ipager"), "1/3");
    // Three steps over three pages make a full round: 2/3, 3/3, then 1/3 again.
    Press(u"right");
    Press(u"right");
    Press(u"right");
    EXPECT_EQ(Label(u"ipager"), "1/3");
    EXPECT_EQ(Label(u"pageTitle"), "one");
    EXPECT_TRUE(Shown(u"multiTextPage"));
    EXPECT_FALSE(Shown(u"imagePage"));
    EXPECT_FALSE(Shown(u"imageBtn"));
    EXPECT_EQ(Element<CListBox>(m_help, u"multiTextPage").GetItems().size(), 1u);
    // Back in the text view closes.
    Press(u"backButton");
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
}

TEST_F(HelpViewer, PicturePagesPreferThePaletteCopy)
{
    const std::string png = ReadFileBytes(kPicture);
    // Stops here if the source picture could not be read, since the files written below would then
    // be empty and prove nothing.
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(m_dir.WriteFile("eng/help.xml",
                                Book("<page title=\"T\"><image href=\"a.png\"/></page>"
                                     "<page title=\"U\"><image title=\"only png\" href=\"b.png\"/></page>"
                                     "<page title=\"V\"><image href=\"../x.png\"/></page>"
                                     "<page title=\"W\"><image href=\"\\etc\\x.png\"/><image href=\"/etc/x.png\"/></page>"
                                     "<page title=\"empty\"></page>")));
    ASSERT_TRUE(m_dir.WriteFile("eng/a.png", png));
    // The page's href names a.png and both files exist, so the path checked below shows that the
    // .api file beside it wins. Picture b has no such copy and falls back to the .png itself.
    ASSERT_TRUE(m_dir.WriteFile("eng/a.api", png)); // decoded by its content
    ASSERT_TRUE(m_dir.WriteFile("eng/b.png", png));
    // A real picture directly in the help root, where "../x.png" from the "eng" folder leads. The
    // href is therefore refused for where it points and not because the file is absent.
    ASSERT_TRUE(m_dir.WriteFile("x.png", png));
    Open();
    EXPECT_EQ(Label(u"pageTitle"), "T");
    EXPECT_TRUE(Shown(u"imagePage"));
    EXPECT_FALSE(Shown(u"multiTextPage"));
    EXPECT_EQ(Narrow(m_help.GetShownPictureFile()), m_dir.Path("eng/a.api"));
    EXPECT_FALSE(Shown(u"imageBtn")); // its one picture is on the page
    EXPECT_NE(Element(m_help, u"imagePage").FindImage(CStr(u"contents")), nullptr);

    Press(u"right");
    // This page is titled "U", but the label shows the title of the picture on display. The first
    // page's picture has no title, so the page title "T" stayed.
    EXPECT_EQ(Label(u"pageTitle"), "only png");
    EXPECT_EQ(Narrow(m_help.GetShownPictureFile()), m_dir.Path("eng/b.png"));

    // Hrefs that leave the language folder are not opened: the picture stays.
    for (const char* title : {"V", "W"})
    {
        // Neither V nor W yields a picture that may be opened, so the path reported is still the
        // one from page U.
        Press(u"right");
        EXPECT_EQ(Label(u"pageTitle"), title);
        EXPECT_EQ(Narrow(m_help.GetShownPictureFile()), m_dir.Path("eng/b.png"));
    }
    EXPECT_TRUE(Shown(u"imageBtn")); // two pictures: the gallery shows the second

    // A page with neither text nor pictures shows its title alone.
    Press(u"right");
    EXPECT_EQ(Label(u"pageTitle"), "empty");
    EXPECT_FALSE(Shown(u"imagePage"));
    EXPECT_FALSE(Shown(u"multiTextPage"));
    EXPECT_EQ(Label(u"ipager"), "5/5");
}

TEST_F(HelpViewer, TextPageWithPicturesOpensTheGallery)
{
    const std::string png = ReadFileBytes(kPicture);
    ASSERT_TRUE(m_dir.WriteFile("eng/help.xml",
                                Book("<page title=\"P\"><text>see the pictures</text>"
                                     "<image href=\"a.png\" title=\"first\"/><image href=\"b.png\" title=\"second\"/></page>"
                                     "<page title=\"Q\"><text>none</text></page>")));
    ASSERT_TRUE(m_dir.WriteFile("eng/a.png", png));
    ASSERT_TRUE(m_dir.WriteFile("eng/b.png", png));
    Open();
    ASSERT_TRUE(Shown(u"imageBtn"));
    Press(u"imageBtn");
    EXPECT_EQ(m_help.GetViewMode(), CHelpDialog::kGallery);
    EXPECT_TRUE(Shown(u"imagePanel"));
    EXPECT_FALSE(Shown(u"textPanel"));
    EXPECT_EQ(Label(u"imagePager"), "1/2");
    EXPECT_EQ(Label(u"imageTitle"), "first");
    EXPECT_TRUE(Element(m_help, u"imageRight").IsEnabled());
    Press(u"imageRight");
    EXPECT_EQ(Label(u"imagePager"), "2/2");
    // The same getter reports the gallery's current picture. With no .api copies written in this
    // test, it is the .png.
    EXPECT_EQ(Narrow(m_help.GetShownPictureFile()), m_dir.Path("eng/b.png"));
    Press(u"imageRight");
    EXPECT_EQ(Label(u"imagePager"), "1/2");
    // The gallery wraps like the pages do: right from 2/2 gave 1/2, and left from there returns to
    // the second picture.
    Press(u"imageLeft");
    EXPECT_EQ(Label(u"imageTitle"), "second");

    // Back leaves the gallery, not the dialog.
    Press(u"backButton");
    // In the text view the same button posts CloseDialog, so an empty queue shows that this press
    // only changed the view. The page stays the one the gallery was opened from.
    EXPECT_TRUE(m_frame.m_posted.empty());
    EXPECT_EQ(m_help.GetViewMode(), CHelpDialog::kTextView);
    EXPECT_TRUE(Shown(u"textPanel"));
    EXPECT_EQ(Label(u"pageTitle"), "P");
    Press(u"right");
    EXPECT_FALSE(Shown(u"imageBtn"));
}

TEST(HelpKit, ManualIsWellFormedAndItsPicturesExist)
{
    const std::string folder = std::string(VQ_SOURCE_DIR) + "/data/help/eng/";
    const std::string command = "xmllint --noout " + folder + "help.xml";
    // The reader keeps the pages before a parse error, so a page count alone could hide a broken
    // manual. The external xmllint checks the whole file, and it must be installed, since a
    // command that cannot be run also returns nonzero.
    EXPECT_EQ(std::system(command.c_str()), 0);
    CHelpBook book;
    ASSERT_GE(book.LoadFile(Wide(folder + "help.xml")), 10u);
    EXPECT_EQ(Narrow(book.GetTitle()), "Velquor user manual");
    int picturePages = 0;
    for (const HelpPage& page : book.GetPages())
    {
        EXPECT_FALSE(page.title.IsEmpty());
        // A page without text is counted as a picture page, and the manual must have at least two
        // of them.
        if (page.text.IsEmpty())
            picturePages++;
        // Hrefs are relative to the language folder, so each is joined to it and opened. On
        // failure the message names the href.
        for (const HelpImage& image : page.images)
            EXPECT_TRUE(std::ifstream(folder + Narrow(image.href)).good()) << Narrow(image.href);
    }
    EXPECT_GE(picturePages, 2);
}
