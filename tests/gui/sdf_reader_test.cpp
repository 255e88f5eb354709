/*
 * Feeds skin descriptions to the SDF reader and checks the controls, resources and error codes
 * that come out. Well-formed input is mostly skin text run through the skin compiler, so compiler
 * and reader are tested as a pair; damaged or unusual input is put together byte by byte. A test
 * host stands in for images, fonts, skins and the control factory and records what it was asked
 * for, which lets the tests check lookup order as well as the resulting tree. Right-to-left mode
 * and the universal keyboard state are globals, so tests that touch them depend on restore and
 * load order.
 */
#include "gui/sdf_reader.h"

#include "gui/image_entry.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"
#include "tests/gui/skin_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Raw file bytes, for what the compiler would never write.
class Bytes
{
public:
    // Takes ints so that byte lists can be written without casts. Values are meant to be 0 to 255,
    // as the cast keeps only the low eight bits: 256 would be stored as 0.
    Bytes& Raw(std::initializer_list<int> values)
    {
        for (int v : values)
            m_bytes.push_back(static_cast<u8>(v));
        // The reference lets calls chain from a temporary Bytes(). The end of the chain has to be
        // copied into a Bytes within the same expression, as the tests do; a reference kept longer
        // would dangle.
        return *this;
    }
    Bytes& Str(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        // The terminating zero counts towards record lengths, so Str("img") takes four bytes.
        m_bytes.push_back(0);
        return *this;
    }
    // Adds no terminating zero. This suits the three magic letters and strings that are meant to
    // run off the end of the data.
    Bytes& Text(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    const std::vector<u8>& Get() const { return m_bytes; }

private:
    std::vector<u8> m_bytes;
};

CAttributePanel* AsPanel(CControl* c)
{
    // Gives null for a null pointer as well as for a control of another class.
    return dynamic_cast<CAttributePanel*>(c);
}

std::u16string U(const CStr& s)
{
    // Copies by length rather than up to the first zero, so a stray zero inside the string would
    // show up as a difference.
    return std::u16string(s.GetString(), s.GetLength());
}

// Hands the bytes straight to the reader, without looking a skin up by name. An empty vector
// arrives as size 0, and its data pointer must then not be read.
SdfResult ReadDialog(const std::vector<u8>& bytes, CWindow& window, CTestSkinHost& host)
{
    return ReadSkinDialogBytes(bytes.data(), bytes.size(), window, host);
}

struct ScopedRightToLeft
{
    // The initialiser saves the old value before the body overwrites the global; the order matters
    // for the restore.
    explicit ScopedRightToLeft(bool on) : m_saved(g_bRightToLeft) { g_bRightToLeft = on ? 1 : 0; }
    // Runs on early returns too, so a failing ASSERT inside a test cannot leave the mode switched
    // on for the tests after it.
    ~ScopedRightToLeft() { g_bRightToLeft = m_saved; }
    u8 m_saved;
};
} // namespace

TEST(SdfReader, CompiledDescriptionBuildsTheTree)
{
    // Declared before the dialog and so destroyed after it: the dialog's image pieces and fonts
    // point at objects that the host owns.
    CTestSkinHost host;
    host.AddImage(u"ok", 32, 16);
    host.AddImage(u"big", 64, 48);
    CTestDialog dialog;
    CAttributePanel okButton("member");
    // Registers the name under which the dialog offers its own control. The name has to match the
    // one in the description, and has to be there before reading starts.
    dialog.m_members[u"okButton"] = &okButton;
    const std::vector<u8> sdf = CompileOrFail(R"(dialog {
    rect: 0, 0, 800, 480
    font title face=Tahoma size=20 bold italic
    font small size=9 flag3 flag4
    fill back color=#102030 alpha=128 width=4 height=2
    textstyle _lbl_caption font=title color=#FFFFFF
    textstyle custom color=#00FF00 alpha=7
    slot _dlg_back back
    image icon {
        piece ok mode=96 rect=1,2,3,4
        piece big
    }
    label title {
        rect: 10, 10, 790, 60
        text: Hello
        slot _lbl_back back
    }
    panel body {
        rect: 0, 60, 800, 480
        button okButton {
            rect: 10, 10, 110, 50
        }
        picture logo {}
    }
}
)");
    ASSERT_EQ(ReadDialog(sdf, dialog, host), SdfResult::Ok);

    EXPECT_EQ(dialog.GetRect(), (CRect{0, 0, 800, 480}));
    // ASSERT rather than EXPECT, because the lines below index the list and would run past its end
    // if a font were missing.
    ASSERT_EQ(host.m_graphics.m_fontCalls.size(), 2u);
    const auto& f0 = host.m_graphics.m_fontCalls[0];
    EXPECT_EQ(f0.face, u"Tahoma");
    EXPECT_EQ(f0.size, 20);
    EXPECT_EQ((std::vector<int>{f0.bold, f0.italic, f0.flag3, f0.flag4}), (std::vector<int>{1, 1, 0, 0}));
    const auto& f1 = host.m_graphics.m_fontCalls[1];
    // A font record without a face still reaches the graphics, with an empty face name.
    EXPECT_EQ(f1.face, u"");
    EXPECT_EQ(f1.size, 9);
    EXPECT_EQ((std::vector<int>{f1.bold, f1.italic, f1.flag3, f1.flag4}), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(dialog.FindFont(u"title"), host.m_graphics.m_fonts[0].get());

    const CImageEntry* back = dialog.FindImage(u"back");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Pieces().size(), 1u);
    const auto* brush = dynamic_cast<const CBrush*>(back->Pieces()[0].drawable);
    ASSERT_NE(brush, nullptr);
    // Alpha goes into the top byte above the RGB value: 128 is 0x80, which with #102030 gives
    // 0x80102030.
    EXPECT_EQ(brush->GetColour(), 0x80102030u);
    // A fill has no image to measure, so its source rectangle comes from the width and height
    // fields, 4 by 2.
    EXPECT_EQ(back->Pieces()[0].source, (CRect{0, 0, 4, 2}));
    EXPECT_EQ(dialog.FindImage(u"_dlg_back"), back); // through the slot map

    const CTextStyle* caption = dialog.FindTextStyle(u"_lbl_caption");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(U(caption->fontName), u"title");
    EXPECT_EQ(caption->colour, 0xFFFFFFFFu);
    EXPECT_EQ(caption->scale, 0x10000);
    EXPECT_EQ(caption->oneShot, 0);
    EXPECT_EQ(caption->font, nullptr); // bound when resources are resolved
    ASSERT_NE(dialog.FindTextStyle(u"custom"), nullptr);
    EXPECT_EQ(dialog.FindTextStyle(u"custom")->colour, 0x0700FF00u);

    const CImageEntry* icon = dialog.FindImage(u"icon");
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->Pieces().size(), 2u);
    // Pieces keep the order of the description and point at the host's own image object, not at a
    // copy.
    EXPECT_EQ(icon->Pieces()[0].drawable, host.m_images[u"ok"].get());
    EXPECT_EQ(icon->Pieces()[0].mode, 96);
    EXPECT_EQ(icon->Pieces()[0].source, (CRect{1, 2, 3, 4}));
    EXPECT_EQ(icon->Pieces()[1].drawable, host.m_images[u"big"].get());
    // This piece gives no rectangle, so it covers the full 64 by 48 image.
    EXPECT_EQ(icon->Pieces()[1].source, (CRect{0, 0, 64, 48}));

    // The tree: title and body below the dialog, the member and a picture below body.
    ASSERT_EQ(dialog.GetChildren().size(), 2u);
    CAttributePanel* title = AsPanel(dialog.GetChildren()[0]);
    CAttributePanel* body = AsPanel(dialog.GetChildren()[1]);
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->m_type, "label");
    EXPECT_FALSE(title->IsMember());
    EXPECT_EQ(title->GetRect(), (CRect{10, 10, 790, 60}));
    // Attributes arrive as id and unparsed text, in the order written. Here 9 carries the
    // rectangle and 1 the text; the slot line is a resource and does not appear among them.
    EXPECT_EQ(title->m_attributes,
              (std::vector<std::pair<u8, std::u16string>>{{9, u"10, 10, 790, 60"}, {1, u"Hello"}}));
    EXPECT_EQ(title->FindImage(u"_lbl_back"), back); // the label's slot, the dialog's entry
    EXPECT_EQ(body->m_type, "panel");
    ASSERT_EQ(body->GetChildren().size(), 2u);
    EXPECT_EQ(body->GetChildren()[0], &okButton);
    EXPECT_TRUE(okButton.IsMember());
    EXPECT_EQ(okButton.GetRect(), (CRect{10, 10, 110, 50}));
    EXPECT_EQ(AsPanel(body->GetChildren()[1])->m_type, "picture");
    // There is no request for "button": okButton was found among the dialog's members, so the
    // factory was not needed. The rest follow in description order.
    EXPECT_EQ(host.m_createRequests, (std::vector<std::u16string>{u"label", u"panel", u"picture"}));

    // Clearing the skin deletes what the factory made and only detaches the member.
    dialog.ClearSkin();
    EXPECT_TRUE(dialog.GetChildren().empty());
    EXPECT_EQ(okButton.GetParent(), nullptr);
    EXPECT_EQ(dialog.FindImage(u"icon"), nullptr);
}

TEST(SdfReader, ScreenSkinServesEveryDialog)
{
    CTestSkinHost host;
    host.AddSkin(u"screen", "screen {\n  font normal size=12\n  textstyle _lbl_caption font=normal color=#FF0000\n}\n");
    host.AddSkin(u"menu", "dialog {\n  label title\n}\n");
    // The style goes to the desktop, not to a dialog. The label below has no such style, and
    // neither does its dialog, so the lookup has to climb all the way up to find it.
    ASSERT_EQ(LoadScreenSkin(u"screen", host.m_desktop, host), SdfResult::Ok);
    CTestDialog dialog;
    ASSERT_TRUE(dialog.LoadSkin(u"menu", /*asTemplate=*/false, nullptr));
    ASSERT_EQ(dialog.GetChildren().size(), 1u);
    const CTextStyle* style = dialog.GetChildren()[0]->FindTextStyle(u"_lbl_caption");
    ASSERT_NE(style, nullptr);
    // The style sets no alpha, which reads as fully opaque: #FF0000 becomes 0xFFFF0000.
    EXPECT_EQ(style->colour, 0xFFFF0000u);

    // Each loader takes only its own kind of file.
    EXPECT_EQ(LoadScreenSkin(u"menu", host.m_desktop, host), SdfResult::BadHeader);
    EXPECT_EQ(LoadSkinDialog(u"screen", dialog, host), SdfResult::BadHeader);
    EXPECT_EQ(LoadSkinDialog(u"absent", dialog, host), SdfResult::NotFound);
}

// The leading byte of each slot record is its length without that byte itself. The first is 5, one
// for the id and four for "img" with its zero; the second is 8, for the id, "mine" and "x" with
// their zeros. An id with no table entry still yields a usable slot name instead of an error.
TEST(SdfReader, ElementIdsOutsideTheTableReadAsUnknown)
{
    CTestSkinHost host;
    CTestDialog dialog;
    const Bytes file = Bytes()
                           .Text("SDF")
                           .Raw({0, 0})    // version, no attributes
                           .Raw({0x08, 2}) // two image slots
                           .Raw({5, 90})   // id 90: "unknown_id_name"
                           .Str("img")
                           .Raw({8, 255}) // id 255: the name follows
                           .Str("mine")
                           .Str("x")
                           .Raw({0}); // no bindings
    ASSERT_EQ(ReadDialog(file.Get(), dialog, host), SdfResult::Ok);
    EXPECT_EQ(dialog.ImageNames(), (std::map<CStr, CStr>{{u"unknown_id_name", u"img"}, {u"mine", u"x"}}));
}

TEST(SdfReader, ResourceRecordsWithDefaults)
{
    CTestSkinHost host;
    host.AddImage(u"pic", 20, 10);
    CTestDialog dialog;
    const std::vector<u8> sdf = CompileOrFail(R"(dialog {
    fill plain
    image none {}
    image failing {
        piece missing
        piece ""
    }
    image whole {
        piece pic
        piece pic rect=10,10,5,5
        piece pic rect=2,3,4,5
    }
}
)");
    ASSERT_EQ(ReadDialog(sdf, dialog, host), SdfResult::Ok);

    // A fill without fields: opaque black, no size.
    const CImageEntry* plain = dialog.FindImage(u"plain");
    ASSERT_TRUE(plain && plain->Pieces().size() == 1);
    EXPECT_EQ(static_cast<const CBrush*>(plain->Pieces()[0].drawable)->GetColour(), 0xFF000000u);
    EXPECT_EQ(plain->Pieces()[0].source, (CRect{0, 0, 0, 0}));
    // No pieces: nothing stored. Only failing pieces: an empty entry.
    EXPECT_EQ(dialog.FindImage(u"none"), nullptr);
    // "missing" was never added to the host. An image that cannot be had drops its piece but does
    // not make the read fail.
    ASSERT_NE(dialog.FindImage(u"failing"), nullptr);
    EXPECT_TRUE(dialog.FindImage(u"failing")->IsEmpty());
    // An empty name is not even asked for.
    EXPECT_EQ(std::count(host.m_imageRequests.begin(), host.m_imageRequests.end(), u""), 0);
    // Empty source rectangles take the image's size from their own corner.
    const CImageEntry* whole = dialog.FindImage(u"whole");
    ASSERT_TRUE(whole && whole->Pieces().size() == 3);
    EXPECT_EQ(whole->Pieces()[0].source, (CRect{0, 0, 20, 10}));
    // The rectangle 10,10,5,5 is empty because its right edge lies left of its left edge. Right
    // and bottom are then set to the image's 20 and 10, not added to the corner, which would give
    // 30 and 20. The next piece, 2,3,4,5, is not empty and stays as written.
    EXPECT_EQ(whole->Pieces()[1].source, (CRect{10, 10, 20, 10}));
    EXPECT_EQ(whole->Pieces()[2].source, (CRect{2, 3, 4, 5}));

    // No font from the graphics: nothing stored.
    host.m_graphics.m_refuseFonts = true;
    CTestDialog other;
    ASSERT_EQ(ReadDialog(CompileOrFail("dialog {\n  font f size=3\n}\n"), other, host), SdfResult::Ok);
    EXPECT_EQ(other.FindFont(u"f"), nullptr);
}

TEST(SdfReader, MirroredImagesOnlyInRightToLeftMode)
{
    struct Case
    {
        bool rightToLeft;
        bool mirrorable;
        bool haveMirrored;
        const char16_t* expect;
        // Whether "arrow_r" is requested at all. It separates a fallback after a failed request,
        // as in the second case, from a lookup that never tried the mirrored name.
        bool asksMirrored;
    };
    const Case cases[] = {
        {true, true, true, u"arrow_r", true},
        {true, true, false, u"arrow", true},
        {true, false, true, u"arrow", false},
        {false, true, true, u"arrow", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rightToLeft << c.mirrorable << c.haveMirrored);
        // Lives for one pass of the loop, so each case starts from the value the global had before
        // the test.
        ScopedRightToLeft rtl(c.rightToLeft);
        CTestSkinHost host;
        host.AddImage(u"arrow", 8, 8);
        if (c.haveMirrored)
            host.AddImage(u"arrow_r", 8, 8);
        CTestDialog dialog;
        // Has to be set before reading, since the choice between the plain and the mirrored image
        // is made while the pieces are read.
        dialog.SetFlag(CControl::kFlagMirrorable, c.mirrorable);
        ASSERT_EQ(ReadDialog(CompileOrFail("dialog {\n  image a {\n    piece arrow\n  }\n}\n"), dialog, host),
                  SdfResult::Ok);
        ASSERT_TRUE(dialog.FindImage(u"a") && dialog.FindImage(u"a")->Pieces().size() == 1);
        EXPECT_EQ(dialog.FindImage(u"a")->Pieces()[0].drawable, host.m_images[c.expect].get());
        const bool asked = std::count(host.m_imageRequests.begin(), host.m_imageRequests.end(), u"arrow_r") > 0;
        EXPECT_EQ(asked, c.asksMirrored);
    }
}

// Both skins have the same text, so only the skin's name can account for a difference. Loading the
// universal one first also shows that the next load resets the global state.
TEST(SdfReader, UniversalKeyboardControlsAreNotMirrored)
{
    CTestSkinHost host;
    const std::string text = "dialog {\n  button a {}\n  button b {\n    mirror: 1\n  }\n}\n";
    host.AddSkin(u"keyb_uni", text);
    host.AddSkin(u"keyb", text);

    CTestDialog uni;
    ASSERT_EQ(LoadSkinDialog(u"keyb_uni", uni, host), SdfResult::Ok);
    EXPECT_TRUE(IsUniversalKeyboardSkin());
    EXPECT_FALSE(uni.GetFlags() & CControl::kFlagMirrorable);
    ASSERT_EQ(uni.GetChildren().size(), 2u);
    EXPECT_FALSE(uni.GetChildren()[0]->GetFlags() & CControl::kFlagMirrorable);
    EXPECT_TRUE(uni.GetChildren()[1]->GetFlags() & CControl::kFlagMirrorable); // its own attribute

    CTestDialog plain;
    ASSERT_EQ(LoadSkinDialog(u"keyb", plain, host), SdfResult::Ok);
    EXPECT_FALSE(IsUniversalKeyboardSkin());
    ASSERT_EQ(plain.GetChildren().size(), 2u);
    EXPECT_TRUE(plain.GetChildren()[0]->GetFlags() & CControl::kFlagMirrorable);
}

// A member is looked up by name before its type matters, and in the dialog itself however deep the
// description nests it.
TEST(SdfReader, DeclaredMembersBindWhateverTheTypeId)
{
    CTestSkinHost host;
    CTestDialog dialog;
    CAttributePanel deep("member");
    dialog.m_members[u"deep"] = &deep;
    // The member sits three levels down and is described as a scroll bar.
    ASSERT_EQ(ReadDialog(CompileOrFail(R"(dialog {
    panel a {
        panel b {
            scrollbar deep {
                rect: 1, 2, 3, 4
            }
        }
    }
}
)"),
                         dialog, host),
              SdfResult::Ok);
    EXPECT_EQ(deep.GetParent()->GetParent()->GetParent(), &dialog);
    EXPECT_TRUE(deep.IsMember());
    EXPECT_EQ(deep.GetRect(), (CRect{1, 2, 3, 4}));
    // A request would mean that the factory was tried before the member, and a second control
    // could then take its place.
    EXPECT_EQ(std::count(host.m_createRequests.begin(), host.m_createRequests.end(), u"scrollbar"), 0);
    dialog.ClearSkin();
    EXPECT_EQ(deep.GetParent(), nullptr); // detached, never deleted
}

TEST(SdfReader, ProgressBarTypeFindsTheFactorysProgress)
{
    CTestSkinHost host;
    CTestDialog dialog;
    ASSERT_EQ(ReadDialog(CompileOrFail("dialog {\n  progressbar bar\n}\n"), dialog, host), SdfResult::Ok);
    ASSERT_EQ(dialog.GetChildren().size(), 1u);
    EXPECT_EQ(AsPanel(dialog.GetChildren()[0])->m_type, "progress");
    // The order matters: the name from the description is tried first, and "progress" only once
    // the factory has turned that down.
    EXPECT_EQ(host.m_createRequests, (std::vector<std::u16string>{u"progressbar", u"progress"}));
}

TEST(SdfReader, UnboundElementsAreSkippedWhole)
{
    CTestSkinHost host;
    CTestDialog dialog;
    // Neither the dialog nor the factory knows these two; their descriptions,
    // nested controls included, must not be read as the next records.
    ASSERT_EQ(ReadDialog(CompileOrFail(R"(dialog {
    control 13 ghost {
        rect: 1, 1, 2, 2
        font f size=1
        label inner {
            text: never
        }
    }
    combobox unknownType {
        label inner2
    }
    label real {
        rect: 5, 6, 7, 8
    }
}
)"),
                         dialog, host),
              SdfResult::Ok);
    ASSERT_EQ(dialog.GetChildren().size(), 1u);
    EXPECT_EQ(dialog.GetChildren()[0]->GetRect(), (CRect{5, 6, 7, 8}));
    // The ghost's rectangle would end up here if its attributes were applied to the enclosing
    // control instead of being skipped.
    EXPECT_EQ(dialog.GetRect(), (CRect{}));
    EXPECT_TRUE(host.m_graphics.m_fontCalls.empty());
    // The "control 13" element causes no request, while the combobox is asked for and refused. The
    // single "label" belongs to the real one, so neither inner label got as far as the factory.
    EXPECT_EQ(host.m_createRequests, (std::vector<std::u16string>{u"combobox", u"label"}));
}

TEST(SdfReader, AMemberCannotBecomeItsOwnAncestor)
{
    CTestSkinHost host;
    CTestDialog dialog;
    CAttributePanel loop("member");
    dialog.m_members[u"loop"] = &loop;
    // Makes the dialog its own member, so that the description can try to hang it below one of its
    // descendants.
    dialog.m_members[u"self"] = &dialog;
    ASSERT_EQ(ReadDialog(CompileOrFail(R"(dialog {
    panel loop {
        panel loop {
            rect: 9, 9, 9, 9
        }
        panel self
    }
}
)"),
                         dialog, host),
              SdfResult::Ok);
    // The outer use of the name wins. The inner one is dropped along with its description, which
    // is why the rectangle 9,9,9,9 does not reach the control.
    EXPECT_EQ(loop.GetParent(), &dialog);
    EXPECT_EQ(dialog.GetParent(), nullptr);
    EXPECT_EQ(loop.GetRect(), (CRect{}));
    // Detaches loop while it still exists; being declared after the dialog, it is destroyed before
    // it.
    dialog.ClearSkin();
}

TEST(SdfReader, ImageEntryCountIsSixteenBits)
{
    CTestSkinHost host;
    host.AddImage(u"p", 1, 1);
    skinc::Description d;
    // 300 does not fit in one byte. Cut down to eight bits it would be 44, and the entries from
    // e44 on would be lost, so finding e299 proves that the wide count was used.
    for (int i = 0; i < 300; ++i)
        d.window.images.push_back({"e" + std::to_string(i), {skinc::Piece{"p", {}, {}}}});
    std::vector<u8> sdf;
    std::string error;
    ASSERT_TRUE(skinc::WriteSdf(d, sdf, error)) << error;
    CTestDialog dialog;
    ASSERT_EQ(ReadDialog(sdf, dialog, host), SdfResult::Ok);
    EXPECT_NE(dialog.FindImage(u"e0"), nullptr);
    EXPECT_NE(dialog.FindImage(u"e299"), nullptr);
}

TEST(SdfReader, MalformedFilesAreRefusedWithoutACrash)
{
    const std::string s256(256, 's');
    const std::string s257(257, 's');
    // Each level writes a binding count of 1, a type, a name and two zeros for no attributes and
    // no resources. The level's own binding count is the first byte of the next level, and the
    // last zero closes the innermost one.
    auto nested = [](int depth) {
        Bytes b;
        b.Text("SDF").Raw({0, 0, 0});
        for (int i = 0; i < depth; ++i)
            b.Raw({1, 2}).Str("p").Raw({0, 0}); // one panel, then its own sections
        b.Raw({0});
        return b;
    };
    struct Case
    {
        const char* what;
        // Held by value, which copies the chained temporary before it goes away.
        Bytes file;
        SdfResult expect;
    };
    // The cases follow the file layout: header, attributes, resource records, bindings, depth.
    // Truncated means the data ended where a count or string still needed bytes; RecordOverrun
    // means a record is longer than the data left, or a field crosses its record's end. In "fields
    // past the record" the length 2 is used up by "a" and its zero, so the 0x20 after it is
    // already outside. Image entries use two bytes, high byte first, for both count and length: 0,
    // 1 is one entry.
    const Case cases[] = {
        {"empty", Bytes(), SdfResult::BadHeader},
        {"short", Bytes().Text("SDF"), SdfResult::BadHeader},
        {"wrong magic", Bytes().Text("SDX").Raw({0}), SdfResult::BadHeader},
        {"screen version", Bytes().Text("SDF").Raw({1}), SdfResult::BadHeader},
        {"header only", Bytes().Text("SDF").Raw({0}), SdfResult::Ok},
        {"all sections empty", Bytes().Text("SDF").Raw({0, 0, 0, 0}), SdfResult::Ok},
        {"attribute count too big", Bytes().Text("SDF").Raw({0, 2, 9}).Str("1"), SdfResult::Truncated},
        {"attribute without zero", Bytes().Text("SDF").Raw({0, 1, 9}).Text("1, 2"), SdfResult::Truncated},
        {"string of 256", Bytes().Text("SDF").Raw({0, 1, 1}).Str(s256).Raw({0, 0}), SdfResult::Ok},
        {"string of 257", Bytes().Text("SDF").Raw({0, 1, 1}).Str(s257).Raw({0, 0}), SdfResult::StringTooLong},
        {"flags without counts", Bytes().Text("SDF").Raw({0, 0, 0x1F, 1}), SdfResult::Truncated},
        {"record past the data", Bytes().Text("SDF").Raw({0, 0, 0x01, 1, 10}).Str("ab"), SdfResult::RecordOverrun},
        {"fields past the record", Bytes().Text("SDF").Raw({0, 0, 0x01, 1, 2}).Str("a").Raw({0x20}).Str("face"),
         SdfResult::RecordOverrun},
        {"fill colour past the record", Bytes().Text("SDF").Raw({0, 0, 0x02, 1, 3}).Str("a").Raw({0x01, 7, 7}),
         SdfResult::RecordOverrun},
        {"slot name past the record", Bytes().Text("SDF").Raw({0, 0, 0x08, 1, 1, 255, 'x', 0}),
         SdfResult::RecordOverrun},
        {"wide record past the data", Bytes().Text("SDF").Raw({0, 0, 0x10, 0, 1, 0xFF, 0xFF, 3, 0}),
         SdfResult::RecordOverrun},
        {"entry count too big", Bytes().Text("SDF").Raw({0, 0, 0x10, 0, 2, 0, 2, 3, 0}), SdfResult::Truncated},
        {"piece past the record", Bytes().Text("SDF").Raw({0, 0, 0x10, 0, 1, 0, 3, 3, 1}).Str("p"),
         SdfResult::RecordOverrun},
        {"binding name without zero", Bytes().Text("SDF").Raw({0, 0, 0, 1, 2}).Text("pa"), SdfResult::Truncated},
        {"binding count too big", Bytes().Text("SDF").Raw({0, 0, 0, 2, 2}).Str("p").Raw({0, 0, 0}),
         SdfResult::Truncated},
        {"nested within the limit", nested(kSdfMaxDepth - 1), SdfResult::Ok},
        {"nested too deep", nested(kSdfMaxDepth + 1), SdfResult::TooDeep},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTestSkinHost host;
        CTestDialog dialog;
        // EXPECT lets the remaining cases run and still reaches the clean-up below.
        EXPECT_EQ(ReadDialog(c.file.Get(), dialog, host), c.expect);
        // A read that stopped halfway may leave part of a tree behind, and that must be just as
        // easy to clear as a complete one.
        dialog.ClearSkin();
    }
}

// The first font's length 3 covers "a", its zero and an empty field byte. The second claims 200
// bytes where only 14 are left. Its own fields are complete, so it is the length alone that must
// stop the read before a font is made.
TEST(SdfReader, NothingAfterAFaultIsRead)
{
    CTestSkinHost host;
    CTestDialog dialog;
    // A good font, an overrunning one, then bindings that must not be made.
    const Bytes file = Bytes()
                           .Text("SDF")
                           .Raw({0, 0, 0x01, 2})
                           .Raw({3})
                           .Str("a")
                           .Raw({0})
                           .Raw({200})
                           .Str("b")
                           .Raw({0})
                           .Raw({1, 0})
                           .Str("label")
                           .Raw({0, 0, 0});
    EXPECT_EQ(ReadDialog(file.Get(), dialog, host), SdfResult::RecordOverrun);
    EXPECT_NE(dialog.FindFont(u"a"), nullptr); // what was read before stays
    EXPECT_EQ(dialog.FindFont(u"b"), nullptr);
    EXPECT_TRUE(dialog.GetChildren().empty());
}

TEST(ParseAlignment, CombinesKnownWords)
{
    struct Case
    {
        const char16_t* text;
        int expect;
    };
    // Known words are joined as bits: right is 3, bottom 12 and keep_ar 32, so "right, bottom"
    // gives 3 | 12 = 15 and "bottom keep_ar junk" gives 12 | 32 = 44, with the unknown word adding
    // nothing. Spaces, commas and semicolons all separate words, and repeated ones are harmless.
    // Case counts, so "Left" is unknown and yields 0, the same as empty text.
    const Case cases[] = {
        {u"right, bottom", 15},  {u"left;keep_ar", 33},        {u"center right", 3}, {u"Left", 0}, {u"", 0},
        {u" ,;top,,middle", 12}, {u"bottom keep_ar junk", 44},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAlignment(c.text), c.expect) << CStr(c.text);
}
