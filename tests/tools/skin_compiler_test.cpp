/*
 * Checks the skin compiler stage by stage: ParseSkinText turns skin text into a Description,
 * WriteSdf turns a Description into SDF bytes, and CompileSkin goes from text to bytes in one
 * call. Expected output is put together by hand, with Add for numbers and Str for strings that end
 * in a zero byte. Limits are tried both through text and through Descriptions filled directly, and
 * the last test runs the built command on real files.
 */
#include "tools/skinc/skin_compiler.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<u8> Bytes(std::initializer_list<int> values)
{
    std::vector<u8> out;
    for (int v : values)
        out.push_back(static_cast<u8>(v));
    return out;
}

// Appends the bytes of a string and its zero byte.
void Str(std::vector<u8>& out, const char* text)
{
    for (const char* c = text; *c; ++c)
        out.push_back(static_cast<u8>(*c));
    out.push_back(0);
}

void Add(std::vector<u8>& out, std::initializer_list<int> values)
{
    for (int v : values)
        out.push_back(static_cast<u8>(v));
}

std::vector<u8> Compile(const std::string& text)
{
    std::vector<u8> out;
    std::string error;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns one. After a failure the caller goes on with whatever out holds.
    EXPECT_TRUE(skinc::CompileSkin(text, out, error)) << error;
    return out;
}
}

TEST(SkinCompiler, WritesEveryRecordKind)
{
    const std::vector<u8> sdf = Compile(R"(# every kind of record once
dialog {
    rect: 1, 2, 3, 4
    font title face=Tahoma size=20 bold
    fill back color=#102030 alpha=128 width=4 height=2
    textstyle _lbl_caption font=title color=#FFFFFF
    slot _dlg_back back
    image icon {
        piece ok mode=96 rect=0,0,8,8
        piece ok2
    }
    label title {
        text: Hi
    }
    panel empty {}
}
)");
    // Order of a dialog: the signature and a 0 for its kind, the attributes, a byte of bits for
    // the resource kinds present with a count for each, the resource records, then the bindings. A
    // binding's description repeats this order without the signature and kind.
    std::vector<u8> want;
    Add(want, {'S', 'D', 'F', 0});
    Add(want, {1, 9});                          // one attribute: the rectangle
    Str(want, "1, 2, 3, 4");
    Add(want, {0x1F, 1, 1, 1, 1, 0, 1});        // all five kinds; image count 16-bit big-endian
    // Records of resources start with their length, which leaves out the length field itself:
    // "title" with its zero is 6 bytes, the option bits 1, "Tahoma" 7 and the size 1, so 15. Bold
    // has a bit but no value byte.
    Add(want, {15});                            // font
    Str(want, "title");
    Add(want, {0x38});                          // face, size, bold
    Str(want, "Tahoma");
    Add(want, {20});
    Add(want, {14});                            // fill
    Str(want, "back");
    // Option bits for all four values, then the colour as red, green, blue, the alpha, and width
    // and height in 16 bits each, high byte first.
    Add(want, {0x0F, 0x10, 0x20, 0x30, 128, 0, 4, 0, 2});
    // A known style name shrinks to a one-byte id, so the record is 1 + 1 + 6 + 3 = 11 bytes long.
    Add(want, {11, 74, 0x06});                  // text style "_lbl_caption" by id
    Str(want, "title");
    Add(want, {0xFF, 0xFF, 0xFF});
    Add(want, {6, 33});                         // slot "_dlg_back" by id
    Str(want, "back");
    // An image's length takes two bytes, here 25. The 255 stands where an id would be and says
    // that the name follows as a string.
    Add(want, {0, 25, 255});                    // image entry, a name outside the table
    Str(want, "icon");
    Add(want, {2});
    Str(want, "ok");
    Add(want, {0x11, 96});
    Str(want, "0,0,8,8");
    Str(want, "ok2");
    // The second piece has no options, so its bits are zero and no values follow.
    Add(want, {0});
    Add(want, {2, 0});                          // two bindings: a label ...
    Str(want, "title");
    Add(want, {1, 1});
    Str(want, "Hi");
    Add(want, {0, 0});
    Add(want, {2});                             // ... and a panel with an empty description
    Str(want, "empty");
    // No attributes, no resource kinds and no bindings: even an empty description needs these
    // three zeros.
    Add(want, {0, 0, 0});
    EXPECT_EQ(sdf, want);
}

TEST(SkinCompiler, ScreenSkinHoldsResourcesOnly)
{
    const std::vector<u8> sdf = Compile("screen {\n  font f\n}\n");
    // A screen has kind 1 and goes straight to the resource bits, with no attribute count before
    // them and no binding count at the end. The font's length 3 covers "f", its zero and the empty
    // option bits.
    std::vector<u8> want = Bytes({'S', 'D', 'F', 1, 0x01, 1, 3});
    Str(want, "f");
    Add(want, {0});
    EXPECT_EQ(sdf, want);
}

TEST(SkinCompiler, AttributeValuesKeepTheirText)
{
    struct Case
    {
        const char* line;
        int id;
        std::string value;
    };
    // An unquoted value loses the blanks around it and may contain #, while quotes keep blanks and
    // allow escapes such as \x41 for "A". The names text and caption share id 1, and attr takes
    // the id as a number. For the Latin-1 case, C3 A9 decodes to U+00E9, which becomes the single
    // byte E9.
    const Case cases[] = {
        {"text: Hello, world  ", 1, "Hello, world"},
        {"caption:\"  padded \"", 1, "  padded "},
        {"text: \"say \\\"hi\\\"\\n\\x41\"", 1, "say \"hi\"\nA"},
        {"text: Page #1", 1, "Page #1"},
        {"text: caf\xC3\xA9", 1, "caf\xE9"},               // UTF-8 in, Latin-1 out
        {"align: right bottom", 22, "right bottom"},
        {"horizontal: 1", 4, "1"},
        {"attr 29: anything", 29, "anything"},
        {"text:", 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        skinc::Description d;
        std::string error;
        ASSERT_TRUE(skinc::ParseSkinText(std::string("dialog {\n") + c.line + "\n}\n", d, error)) << error;
        ASSERT_EQ(d.window.attributes.size(), 1u);
        EXPECT_EQ(d.window.attributes[0].id, c.id);
        EXPECT_EQ(d.window.attributes[0].value, c.value);
    }
}

TEST(SkinCompiler, BindingsNestAndTakeTypeIds)
{
    skinc::Description d;
    std::string error;
    // A binding may leave out its braces when it has nothing to describe. The word control takes
    // the type as a number, which also reaches types such as 200.
    ASSERT_TRUE(skinc::ParseSkinText(R"(dialog {
    panel outer {
        progressbar bar
        control 10 vscroll {
            rect: 0, 0, 10, 10
        }
        control 200 odd {}
    }
    scrollbar hscroll
}
)",
                                     d, error))
        << error;
    ASSERT_EQ(d.window.bindings.size(), 2u);
    const skinc::Binding& outer = d.window.bindings[0];
    EXPECT_EQ(outer.type, 2);
    ASSERT_EQ(outer.window.bindings.size(), 3u);
    EXPECT_EQ(outer.window.bindings[0].type, 3);
    EXPECT_EQ(outer.window.bindings[1].type, 10);
    EXPECT_EQ(outer.window.bindings[1].window.attributes.size(), 1u);
    EXPECT_EQ(outer.window.bindings[2].type, 200);
    EXPECT_EQ(d.window.bindings[1].type, 9); // "scrollbar" is the first of its two ids
}

TEST(SkinCompiler, RefusesWhatTheFormatCannotHold)
{
    const std::string longName(257, 'a');
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Several cases sit just past a one-byte field: attribute 256, alpha 256, and a font record of
    // 201 + 1 + 61 = 263 bytes whose two strings are each short enough. A zero byte is refused
    // because it would end the stored string early. C1 81 is a two-byte form of "A", which UTF-8
    // allows only as one byte.
    const Case cases[] = {
        {"no header", "font f\n"},
        {"unknown header", "window {\n}\n"},
        {"missing close", "dialog {\n  label a {\n}\n"},
        {"text after the end", "dialog {\n}\nfont f\n"},
        {"unknown attribute", "dialog {\n  colour: red\n}\n"},
        {"attribute number too big", "dialog {\n  attr 256: x\n}\n"},
        {"unknown statement", "dialog {\n  button2 ok\n}\n"},
        {"quoted keyword", "dialog {\n  \"label\" a\n}\n"},
        {"attribute in a screen", "screen {\n  rect: 0,0,1,1\n}\n"},
        {"binding in a screen", "screen {\n  label a\n}\n"},
        {"bad colour", "dialog {\n  fill f color=#12345\n}\n"},
        {"alpha too big", "dialog {\n  fill f alpha=256\n}\n"},
        {"negative size", "dialog {\n  font f size=-1\n}\n"},
        {"unknown font option", "dialog {\n  font f heavy\n}\n"},
        {"slot without image", "dialog {\n  slot _dlg_back\n}\n"},
        {"statement inside an image", "dialog {\n  image i {\n    font f\n  }\n}\n"},
        {"piece option", "dialog {\n  image i {\n    piece p size=3\n  }\n}\n"},
        {"open quote", "dialog {\n  text: \"abc\n}\n"},
        {"text after a quote", "dialog {\n  text: \"abc\" d\n}\n"},
        {"zero byte escape", "dialog {\n  text: \"a\\x00\"\n}\n"},
        {"outside Latin-1", "dialog {\n  text: \xE2\x82\xAC\n}\n"},
        {"bad UTF-8", "dialog {\n  text: \xC3\n}\n"},
        {"overlong UTF-8", "dialog {\n  text: \xC1\x81\n}\n"},
        {"string too long", "dialog {\n  text: " + longName + "\n}\n"},
        {"name too long", "dialog {\n  label " + longName + "\n}\n"},
        {"record too long", "dialog {\n  font " + std::string(200, 'f') + " face=" + std::string(60, 'g') + "\n}\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<u8> out;
        std::string error;
        EXPECT_FALSE(skinc::CompileSkin(c.text, out, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(SkinCompiler, RefusesCountsBeyondTheirFields)
{
    // Filled directly, so that WriteSdf has to check the counts itself without help from the
    // parser.
    skinc::Description d;
    d.window.attributes.resize(256, skinc::Attribute{1, "x"});
    std::vector<u8> out;
    std::string error;
    EXPECT_FALSE(skinc::WriteSdf(d, out, error));

    // Cleared so that the 256 fonts are the only thing left to refuse.
    d.window.attributes.clear();
    d.window.fonts.resize(256, skinc::Font{"f", {}, {}, 0});
    EXPECT_FALSE(skinc::WriteSdf(d, out, error));

    // 255 of everything still fits.
    d.window.fonts.resize(255);
    d.window.attributes.resize(255, skinc::Attribute{1, "x"});
    EXPECT_TRUE(skinc::WriteSdf(d, out, error)) << error;

    // 300 image entries need the 16-bit count.
    skinc::Description many;
    // A screen has no attribute count, which puts the resource bits at out[4] and the image count
    // right behind them. 300 is 1 * 256 + 44, stored as 1, 44.
    many.screen = true;
    many.window.images.resize(300, skinc::ImageEntry{"e", {skinc::Piece{"p", {}, {}}}});
    ASSERT_TRUE(skinc::WriteSdf(many, out, error)) << error;
    EXPECT_EQ(out[4], 0x10);
    EXPECT_EQ(out[5], 300 >> 8);
    EXPECT_EQ(out[6], 300 & 0xFF);
}

TEST(SkinCompiler, CommandWritesTheFileAndNothingOnFaults)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("ok.skin", "dialog {\n}\n"));
    // The closing brace is missing, so the command has to fail on this one.
    ASSERT_TRUE(dir.WriteFile("bad.skin", "dialog {\n"));
    const std::string skinc = std::string(VQ_BINARY_DIR) + "/tools/skinc";
    const std::string good = skinc + " " + dir.Path("ok.skin") + " " + dir.Path("ok.sdf") + " 2>/dev/null";
    const std::string bad = skinc + " " + dir.Path("bad.skin") + " " + dir.Path("bad.sdf") + " 2>/dev/null";
    ASSERT_EQ(std::system(good.c_str()), 0);
    // The smallest dialog is the signature, kind 0 and three zero counts. The length 7 is given
    // because the literal would otherwise stop after "SDF".
    EXPECT_EQ(dir.ReadFile("ok.sdf"), std::string("SDF\0\0\0\0", 7));
    EXPECT_NE(std::system(bad.c_str()), 0);
    EXPECT_EQ(dir.ReadFile("bad.sdf"), "");
}
