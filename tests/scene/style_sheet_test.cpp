/*
 * Checks how style XML becomes the tables and groups of a CStyleSheet, from single values up to
 * the four settings files of the kit. Small documents go through SheetOf, which wraps elements in
 * a root and loads them from memory, and the getters are then compared with expected values.
 * Colours come out with their bytes swapped, numbers as 32.32 fixed point, and some widths divided
 * by 4096. The tests that load by path use the process-wide file system, so their files must be
 * mounted first.
 */
#include "scene/style_sheet.h"

#include "core/fsys.h"
#include "core/text_convert.h"
#include "tests/support/kit_poi_categories.h"
#include "tests/scene/scene_test_data.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
// A sheet loaded from a document made of the given elements.
CStyleSheet SheetOf(const std::string& elements)
{
    // XML allows one root element, so the wrapper lets a case list several elements side by side.
    const std::string xml = "<?xml version=\"1.0\"?>\n<settings>\n" + elements + "\n</settings>\n";
    CStyleSheet sheet;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a sheet. The document is printed on failure.
    EXPECT_EQ(sheet.LoadFromBytes(xml.data(), xml.size()), kStyleLoadOk) << xml;
    return sheet;
}

// The scene width that a width in the file turns into: divided by 4096, so 4096 gives 1.0 and 40
// gives 0.009765625.
CFixed Metres(double m)
{
    return FixedShiftRight(CFixed(m), 12);
}

// Eight attributes including the id. The count matters, since an element with the wrong number of
// attributes is skipped.
const char kText8[] = R"(<text id="3" color="102030" back-color="FFFFFF" height="9" frame-size="2" )"
                      R"(frame-color="000000" size="10" alpha="0.5"/>)";
} // namespace

TEST(StyleValues, ColoursAndNumbers)
{
    struct ColourCase
    {
        const char16_t* text;
        bool taken;
        u32 value;
    };
    // Six hex digits with red first become a value with red in the low byte: 10 20 30 gives
    // 0x302010.
    const ColourCase colours[] = {
        {u"102030", true, 0x302010},
        {u"FFffFF", true, 0xFFFFFF},
        {u"A0B0C0DD", true, 0xC0B0A0},   // only the first six count
        {u"12345G", true, 0x5},          // read as "5G3412": stops at G
        {u"12345", false, 0},            // short: ignored (it used to read past the text)
        {u"", false, 0},
    };
    for (const ColourCase& c : colours)
    {
        SCOPED_TRACE(WideToUtf8String(c.text));
        // A marker value that no case produces, so a refused text can be seen to leave the
        // caller's variable untouched.
        u32 value = 0xDEAD;
        EXPECT_EQ(ParseStyleColor(CStr(c.text), value), c.taken);
        EXPECT_EQ(value, c.taken ? c.value : 0xDEADu);
    }

    struct FixedCase
    {
        const char16_t* text;
        bool taken;
        i64 raw;
    };
    // The raw value is the number times 2^32: 1.5 is 3 << 31, and 0.1 would be 429496729.6, cut to
    // 429496729. Text without a number is taken as 0, but "nan" and values out of range are
    // refused.
    const FixedCase fixed[] = {
        {u"1.5", true, i64{3} << 31},
        {u" 2", true, i64{2} << 32},
        {u"-0.25", true, -(i64{1} << 30)},
        {u"0.1", true, 429496729},              // truncated toward zero
        {u"7px", true, i64{7} << 32},           // stops at the first other character
        {u"abc", true, 0},                      // no number: 0
        {u"2147483647.5", true, (i64{2147483647} << 32) + (i64{1} << 31)},
        {u"2147483648", false, 0},              // past 32.32: ignored
        {u"-1e300", false, 0},
        {u"1e999", false, 0},
        {u"nan", false, 0},
    };
    for (const FixedCase& c : fixed)
    {
        SCOPED_TRACE(WideToUtf8String(c.text));
        // As with the colours, a refusal must leave the old value, here raw 77, in place.
        CFixed value = CFixed::FromRaw(77);
        EXPECT_EQ(ParseStyleFixed(CStr(c.text), value), c.taken);
        EXPECT_EQ(value.raw, c.taken ? c.raw : 77);
    }

    // There is no success flag here: text without digits gives 0, and a number too large is held
    // at the largest 32-bit value instead of being refused.
    EXPECT_EQ(ParseStyleInteger(u"12"), 12);
    EXPECT_EQ(ParseStyleInteger(u"-7x"), -7);
    EXPECT_EQ(ParseStyleInteger(u"99999999999"), 2147483647);
    EXPECT_EQ(ParseStyleInteger(u"x"), 0);
}

TEST(StyleSheet, FillsTablesAndGroupsAsTheFileSays)
{
    struct Case
    {
        const char* name;
        std::string elements;
        // Runs on a freshly loaded sheet. A failed ASSERT inside it returns from the check alone,
        // so the remaining cases still run.
        std::function<void(const CStyleSheet&)> check;
    };
    const Case cases[] = {
        {"the first of two lines with one id stays",
         R"(<line id="4" outer-color="010203" inner-color="040506" outer-width="40" inner-width="20"/>)"
         R"(<line id="4" outer-color="FFFFFF" inner-color="FFFFFF" outer-width="80" inner-width="60"/>)",
         [](const CStyleSheet& s) {
             // The count comes first because at() throws on a missing key. White or wider values
             // below would mean that the second line had replaced the first.
             ASSERT_EQ(s.LineStyles().size(), 1u);
             const LineStyle& line = s.LineStyles().at(4);
             EXPECT_EQ(line.outerColor, 0x030201u);
             EXPECT_EQ(line.innerColor, 0x060504u);
             EXPECT_EQ(line.outerWidth, Metres(40));
             EXPECT_EQ(line.innerWidth, Metres(20));
         }},
        {"a point of id and file has no shift; a point of id alone is ignored",
         R"(<point id="7001" file-name="poi_fuel.png"/><point id="7002"/>)",
         [](const CStyleSheet& s) {
             ASSERT_EQ(s.IconStyles().size(), 1u);
             const IconStyleRecord& icon = s.IconStyles().at(7001);
             EXPECT_EQ(icon.fileName, u"poi_fuel.png");
             EXPECT_EQ(icon.shiftX, CFixed());
             EXPECT_EQ(icon.shiftY, CFixed());
             EXPECT_EQ(s.FindIconStyle(7002), nullptr);
         }},
        {"railroads of an outer width alone keep white colours",
         R"(<railroads outer-width="12"/>)",
         [](const CStyleSheet& s) {
             EXPECT_EQ(s.GetRailroads().outerColor, 0xFFFFFFu);
             EXPECT_EQ(s.GetRailroads().innerColor, 0xFFFFFFu);
             // 12 / 4096 written as a raw shift, which checks the conversion without going through
             // Metres.
             EXPECT_EQ(s.GetRailroads().outerWidth, CFixed::FromRaw((i64{12} << 32) >> 12));
             EXPECT_EQ(s.GetRailroads().innerWidth, CFixed());
         }},
        {"text sizes grow by a quarter", kText8,
         [](const CStyleSheet& s) {
             // The quarter applies to the size and the frame, 10 to 12.5 and 2 to 2.5; the height
             // of 9 stays as written.
             const TextStyle& text = s.TextStyles().at(3);
             EXPECT_EQ(text.size, CFixed(12.5));
             EXPECT_EQ(text.frameSize, CFixed(2.5));
             EXPECT_EQ(text.height, CFixed(9.0));
             EXPECT_EQ(text.alpha, CFixed(0.5));
             EXPECT_EQ(text.color, 0x302010u);
         }},
        {"background colour 102030 is 302010",
         R"(<background color="102030" under-color="000000"/>)",
         [](const CStyleSheet& s) {
             EXPECT_EQ(s.GetBackgroundColor(), 0x302010u);
             EXPECT_EQ(s.GetUnderColor(), 0u);
         }},
        {"an icon whose first attribute is not size is ignored",
         R"(<icon width="3" size="14"/>)",
         [](const CStyleSheet& s) {
             EXPECT_EQ(s.GetIconSize(), CFixed());
             // HasElement is false although the tag was in the document: it reports elements that
             // were accepted, not merely met. The check of the kit's files relies on this.
             EXPECT_FALSE(s.HasElement(u"icon"));
         }},
        {"an icon of size first", R"(<icon size="14" width="3"/>)",
         [](const CStyleSheet& s) { EXPECT_EQ(s.GetIconSize(), CFixed(14.0)); }},
        {"wrong attribute counts and unknown names are skipped",
         R"(<line id="1" outer-color="FFFFFF" inner-color="FFFFFF" outer-width="4"/>)"
         R"(<background color="102030"/><Background color="102030" under-color="102030"/>)"
         R"(<cursor name="x.png"/><screenlock lock-icon="lock.png"/>)",
         [](const CStyleSheet& s) {
             // The line has four attributes where five are needed, and element names are
             // case-sensitive, so neither background counts. The screenlock comes last and is
             // still read: a skipped element does not stop those after it.
             EXPECT_TRUE(s.LineStyles().empty());
             EXPECT_EQ(s.GetBackgroundColor(), 0u);
             EXPECT_TRUE(s.GetCursorFile().IsEmpty());
             EXPECT_EQ(s.GetLockIcon(), u"lock.png");
         }},
        {"keyed elements without an id are skipped (they used to land under some key)",
         R"(<line outer-color="FFFFFF" inner-color="FFFFFF" outer-width="4" inner-width="2" class="1"/>)"
         R"(<text color="102030" back-color="FFFFFF" height="9" frame-size="2" frame-color="000000" size="10" )"
         R"(alpha="1" bold="1"/>)"
         R"(<polygon color="102030" texture="x.png"/><border color="102030" width="1" name="a"/>)",
         [](const CStyleSheet& s) {
             // The line, text and border here have as many attributes as their accepted forms,
             // five, eight and three, so it is the missing id that rules them out and not the
             // count.
             EXPECT_TRUE(s.LineStyles().empty());
             EXPECT_TRUE(s.TextStyles().empty());
             EXPECT_TRUE(s.AreaStyles().empty());
             EXPECT_TRUE(s.BorderStyles().empty());
         }},
        {"short colours and overflowing numbers leave their fields alone",
         R"(<gps-arrow color="FFF" size="5e9" file-name="gps_arrow.png"/>)",
         [](const CStyleSheet& s) {
             // FFF is shorter than six digits and 5e9 is beyond 2147483647. Both fields keep their
             // zero, while the file name from the same element is still stored.
             EXPECT_EQ(s.GetGpsArrow().color, 0u);
             EXPECT_EQ(s.GetGpsArrow().size, CFixed());
             EXPECT_EQ(s.GetGpsArrow().fileName, u"gps_arrow.png");
         }},
        {"nesting does not matter",
         R"(<group><background color="222222" under-color="000000"/><deeper><file-info night-mode="1" )"
         R"(v3d-mode="1"/></deeper></group>)",
         [](const CStyleSheet& s) {
             // Found one and two levels below their usual place, so elements are matched by name
             // and not by their path.
             EXPECT_EQ(s.GetBackgroundColor(), 0x222222u);
             EXPECT_EQ(s.GetNightMode(), 1u);
             EXPECT_EQ(s.GetFileInfo().v3dMode, 1);
         }},
        {"scene widths: lines, railroads and the highlight; not borders",
         R"(<highlight color="FF0000" bgcolor="800000" width="4096" alpha="0.75" event-color="00FF00" )"
         R"(event-outline-color="008000"/><border id="2" color="808080" width="3"/>)",
         [](const CStyleSheet& s) {
             // 4096 in the file comes out as 1.0, while the border's width of 3 below stays 3.
             EXPECT_EQ(s.GetHighlight().width, CFixed(1.0));
             EXPECT_EQ(s.GetHighlight().alpha, CFixed(0.75));
             EXPECT_EQ(s.GetEventColor(), 0x00FF00u);
             EXPECT_EQ(s.GetEventOutlineColor(), 0x008000u);
             EXPECT_EQ(s.BorderStyles().at(2).width, CFixed(3.0));
         }},
        {"traffic event markers take English names",
         R"(<tmc accident="a.png" caution="c.png" jam="j.png" roadworks="r.png" color="FFFFFF" size="12" )"
         R"(alpha="1"/>)",
         [](const CStyleSheet& s) {
             EXPECT_EQ(s.GetTmc().accident, u"a.png");
             EXPECT_EQ(s.GetTmc().caution, u"c.png");
             EXPECT_EQ(s.GetTmc().jam, u"j.png");
             EXPECT_EQ(s.GetTmc().roadworks, u"r.png");
             // Unlike the size of a text, this one does not grow by a quarter.
             EXPECT_EQ(s.GetTmc().size, CFixed(12.0));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.check(SheetOf(c.elements));
    }
}

TEST(StyleSheet, AnAttributeGivenTwiceKeepsItsLastValue)
{
    // Well-formed XML cannot repeat an attribute; the start-tag handler
    // still takes such a list.
    CStyleSheet sheet;
    // The list is flat, a name followed by its value. Calling the handler directly goes round the
    // XML parser, which would reject the repeated name.
    sheet.OnStartElement(u"background", {u"color", u"111111", u"color", u"222222"});
    EXPECT_EQ(sheet.GetBackgroundColor(), 0x222222u);
    // Five pairs satisfy the count for a line even though two of them are ids. The later id
    // becomes the key, and outer-width, crowded out by the repeat, stays zero.
    sheet.OnStartElement(u"line", {u"id", u"1", u"id", u"2", u"outer-color", u"FFFFFF", u"inner-color", u"FFFFFF",
                                   u"inner-width", u"4"});
    ASSERT_EQ(sheet.LineStyles().size(), 1u);
    EXPECT_EQ(sheet.LineStyles().begin()->first, 2u);
    EXPECT_EQ(sheet.LineStyles().at(2).outerWidth, CFixed());
}

// White has to be the starting value for railways, because a railroads element may set a width and
// no colours.
TEST(StyleSheet, NewSheetIsZeroButTheRailwayColours)
{
    const CStyleSheet sheet;
    EXPECT_EQ(sheet.GetRailroads().outerColor, 0xFFFFFFu);
    EXPECT_EQ(sheet.GetRailroads().innerColor, 0xFFFFFFu);
    EXPECT_EQ(sheet.GetMapPoints().color, 0u);
    EXPECT_EQ(sheet.GetRuler().whiteColor, 0u);
    EXPECT_EQ(sheet.GetNightMode(), 0u);
}

TEST(StyleSheet, EnlargementForTheView)
{
    CStyleSheet sheet = SheetOf(std::string(kText8) +
                                R"(<border-text id="3" color="102030" back-color="FFFFFF" height="8" frame-size="2" )"
                                R"(frame-color="000000" size="16" alpha="1"/>)"
                                R"(<border id="1" color="808080" width="2"/>)"
                                R"(<highlight color="FF0000" bgcolor="800000" width="40" alpha="1" )"
                                R"(event-color="00FF00" event-outline-color="008000"/>)"
                                R"(<line id="0" outer-color="000000" inner-color="FFFFFF" outer-width="40" )"
                                R"(inner-width="20"/>)");
    // Copied before the enlargement, to show at the end that a copy has tables of its own.
    const CStyleSheet reference = sheet;
    sheet.EnlargeForView();

    // 1.4 x 1.25 in 32.32 is one unit below 1.75.
    const CFixed s = CFixed::FromRaw(6012954214) * CFixed::FromRaw(5368709120);
    EXPECT_EQ(s.raw, 7516192767);
    // The second factor is one unit below 0.875, so st is just under 1.53125. Products are cut to
    // 32.32, so the order of multiplying can change the last bit; the factors are combined first
    // and then applied to a value.
    const CFixed st = s * CFixed::FromRaw(3758096383);
    // 12.5 times s: the size had already grown from 10 on loading, and the enlargement comes on
    // top of that.
    EXPECT_EQ(sheet.TextStyles().at(3).size.raw, 93952409587);   // just under 21.875
    EXPECT_EQ(sheet.TextStyles().at(3).height, CFixed(9.0) * s);
    // Border texts use the smaller factor st and start from the file's 16 itself, without the
    // quarter that other texts gain on loading. The result is just under 24.5.
    EXPECT_EQ(sheet.BorderTextStyles().at(3).size, CFixed(16.0) * st);
    EXPECT_EQ(sheet.BorderStyles().at(1).width, CFixed(2.0) * st);
    // The conversion to scene units was done on loading, so the enlargement multiplies the
    // converted width.
    EXPECT_EQ(sheet.GetHighlight().width, Metres(40) * st);
    // Lines keep their widths; the reference copy keeps the file's values.
    EXPECT_EQ(sheet.LineStyles().at(0).innerWidth, Metres(20));
    EXPECT_EQ(reference.TextStyles().at(3).size, CFixed(12.5));
}

TEST(StyleSheet, RefusesMalformedTruncatedEmptyAndMissingFiles)
{
    // A missing, empty or unclosed file used to load as success with an
    // empty or partial sheet.
    PackWriter pack;
    ASSERT_TRUE(pack.AddFile("style_tests/good.xml", std::string("<s><background color=\"102030\" "
                                                                 "under-color=\"000000\"/></s>")));
    ASSERT_TRUE(pack.AddFile("style_tests/unclosed.xml",
                             std::string("<s><background color=\"102030\" under-color=\"000000\"/>")));
    ASSERT_TRUE(pack.AddFile("style_tests/malformed.xml",
                             std::string("<s><background color=\"102030\" under-color=\"000000\"/></t>")));
    // Ends inside an attribute value, so the start tag is never completed and no colour can be
    // taken from it.
    ASSERT_TRUE(pack.AddFile("style_tests/cut.xml", std::string("<s><background color=\"10")));
    ASSERT_TRUE(pack.AddFile("style_tests/empty.xml", std::string()));
    std::vector<u8> bytes;
    ASSERT_TRUE(pack.Build(bytes));
    // The file system outlives a single test, so the folder is cleared before mounting and again
    // at the end; files left from an earlier run in the same process cannot mix with these.
    fsys::CFileSystem::Instance().Remove(u"/style_tests");
    ASSERT_EQ(fsys::CFileSystem::Instance().MountPack(u"/", new fsys::CMemoryStream(bytes.data(), bytes.size())),
              fsys::PackResult::Ok);

    struct Case
    {
        const char16_t* path;
        int result;
        u32 background;    // what was read before the fault stays
    };
    // Where the background tag is complete before the fault, its colour remains although the load
    // reports bad XML, so a caller must look at the result and not at the contents. A folder's
    // path counts as missing.
    const Case cases[] = {
        {u"/style_tests/good.xml", kStyleLoadOk, 0x302010},
        {u"/style_tests/unclosed.xml", kStyleLoadBadXml, 0x302010},
        {u"/style_tests/malformed.xml", kStyleLoadBadXml, 0x302010},
        {u"/style_tests/cut.xml", kStyleLoadBadXml, 0},
        {u"/style_tests/empty.xml", kStyleLoadBadXml, 0},
        {u"/style_tests/missing.xml", kStyleLoadMissing, 0},
        {u"/style_tests", kStyleLoadMissing, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(c.path));
        // A new sheet for each path, so that a colour from the previous case cannot pass for one
        // read here.
        CStyleSheet sheet;
        EXPECT_EQ(sheet.Load(c.path), c.result);
        EXPECT_EQ(sheet.GetBackgroundColor(), c.background);
    }
    fsys::CFileSystem::Instance().Remove(u"/style_tests");
}

TEST(StyleSheet, KitFilesHoldEveryGroupTheMapReads)
{
    // Must come before the loads below, which look for the settings files at the top of the file
    // system.
    ASSERT_TRUE(MountEngineData());
    // The groups the renderer, the conversion and the builders read.
    const char16_t* const groups[] = {
        u"file-info", u"background", u"line",       u"polygon",    u"point",      u"text",
        u"border",    u"railroads",  u"highlight",  u"icon",       u"gps-arrow",  u"cursor",
        u"direction-arrow", u"driving-ban", u"map-points", u"nav-target", u"ruler", u"mapbar",
        u"recording", u"screenlock", u"battery",    u"track",      u"tmc",        u"traffic",
    };
    struct File
    {
        const char16_t* path;
        u32 night;
        i32 v3d;
    };
    // Two independent choices, day or night and 3D or 2D, with the values each file must state
    // about itself in file-info.
    const File files[] = {
        {u"/day_settings3d.xml", 0, 1},
        {u"/day_settings2d.xml", 0, 0},
        {u"/night_settings3d.xml", 1, 1},
        {u"/night_settings2d.xml", 1, 0},
    };
    for (const File& file : files)
    {
        SCOPED_TRACE(WideToUtf8String(file.path));
        CStyleSheet sheet;
        // An ASSERT, as the checks that follow mean nothing on a sheet that did not load; it ends
        // the test, later files included.
        ASSERT_EQ(sheet.Load(file.path), kStyleLoadOk);
        for (const char16_t* group : groups)
            EXPECT_TRUE(sheet.HasElement(group)) << WideToUtf8String(group);
        // The expected 0 is also what a new sheet holds, so for day and 2D files it is the
        // file-info entry in the group check above that shows the element was accepted.
        EXPECT_EQ(sheet.GetNightMode(), file.night);
        EXPECT_EQ(sheet.GetFileInfo().v3dMode, file.v3d);

        // Every road class and the tunnel tint, the polygon styles the area
        // classes map to, every point-of-interest category, and the labels
        // of roads and settlements.
        for (u32 id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 100u})
            EXPECT_TRUE(sheet.LineStyles().count(id)) << "line " << id;
        for (u32 id = 0; id <= 5; ++id)
            EXPECT_TRUE(sheet.AreaStyles().count(id)) << "polygon " << id;
        // The ids come from a shared list of the kit's categories, so a category added there needs
        // a point element in all four files.
        for (u32 id : kKitPoiCategories)
            EXPECT_TRUE(sheet.IconStyles().count(id)) << "point " << id;
        for (u32 id = 0; id <= 9; ++id)
            EXPECT_TRUE(sheet.TextStyles().count(id)) << "text " << id;

        // Every picture a sheet names is a square icon of the kit.
        std::vector<CStr> names = sheet.GetFileNames();
        // These names, and city1b.png to city5b.png below, are added by hand to the list the sheet
        // returns, so they are checked whether or not a sheet names them.
        names.push_back(u"night_poi.png");
        names.push_back(u"fav.png");
        for (int n = 1; n <= 5; ++n)
        {
            CStr city;
            city.Format(u"city%db.png", n);
            names.push_back(city);
        }
        // Each picture is loaded and must be a square PNG with a power-of-two side of at most
        // 1024. EXPECT lets one run report every bad picture.
        for (const CStr& name : names)
            EXPECT_TRUE(IsKitIcon(name)) << WideToUtf8String(name);
    }
}
