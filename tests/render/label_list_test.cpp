// The map's popup list: entry placement and kinds, hit tests and the command
// texts they lead to, images, the text cut and the drawing.
#include "render/label_list.h"
#include "render_test_util.h"
#include "tests/support/test_fonts.h"

namespace
{
// Within a few raw units: the tops are sums of fixed-point steps.
void ExpectNear(CFixed actual, double expected)
{
    EXPECT_NEAR(static_cast<double>(actual.raw), expected * 4294967296.0, 8.0) << actual.ToDouble();
}

class LabelList : public RenderTest
{
public:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(MountTestFonts());
        m_renderer.m_windowWidth = m_width;
        m_renderer.m_windowHeight = m_height;
    }

    // The entry under a pointer at window pixels, as the navigation screen asks.
    i32 HitAtPixel(const CLabelList& list, int x, int y) const
    {
        return list.HitTest(CFixed::FromInt(x) / CFixed::FromInt(m_width), CFixed::FromInt(y) / CFixed::FromInt(m_height));
    }
};
}

TEST_F(LabelList, EntriesStackTopDownWithGaps)
{
    CLabelList list(&m_renderer);
    for (int k = 0; k < 4; ++k)
        list.AddLabel(u"Entry", u"Command", 0);
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const MapLabel& e = list.m_entries[static_cast<size_t>(k)];
        ExpectNear(e.y, 0.01 + 0.11 * k);
        ExpectNear(e.y + e.height, 0.11 + 0.11 * k);
        ExpectNear(e.x, 0.01);
        ExpectNear(e.width, 0.98);
        ExpectNear(e.imageMargin, 0.005);
        EXPECT_EQ(e.imageTexture, 0u);
    }
    EXPECT_EQ(list.m_selected, 0);
}

TEST_F(LabelList, KindsChooseColoursAndWeight)
{
    struct Case
    {
        i32 kind;
        u32 text, back, flags;
    };
    const Case cases[] = {{-1, 0x721E26, 0x000000, 0}, {1, 0xFFFFFF, 0xFFFFFF, 1}, {2, 0xF0F0F0, 0x000000, 0},
                          {3, 0xF0F0F0, 0x000000, 1},  {0, 0xD0E0F0, 0x000000, 0}, {42, 0xD0E0F0, 0x000000, 0}};
    CLabelList list(&m_renderer);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        list.AddLabel(u"x", u"y", c.kind);
        const MapLabel& e = list.m_entries.back();
        EXPECT_EQ(e.textColor, c.text);
        EXPECT_EQ(e.backColor, c.back);
        EXPECT_EQ(e.flags, c.flags);
    }
}

TEST_F(LabelList, HitTestsLeadToTheCommandTexts)
{
    CLabelList list(&m_renderer);
    CStr remove;
    remove.Format(u"PopupRouteRemoveWpt %i REPLAN", 3);
    list.AddLabel(u"Save as office", u"PopupSaveOffice", 0);
    list.AddLabel(u"Navigate here", u"PopupNavHere 1", 0);
    list.AddLabel(u"Remove waypoint", remove, 0);
    const MapLabel& second = list.m_entries[1];
    struct Case
    {
        CFixed x, y;
        i32 hit;
    };
    const Case cases[] = {
        {CFixed(0.5), CFixed(0.05), 0},
        {second.x, second.y, 1},                                      // corners and edges hit
        {second.x + second.width, second.y + second.height, 1},
        {CFixed(0.5), CFixed(0.115), -1},                             // the gap between entries
        {CFixed(0.005), CFixed(0.16), -1},                            // left of the entries
        {CFixed(0.995), CFixed(0.16), -1},                            // right of them
        {CFixed(0.5), CFixed(0.30), 2},
        {CFixed(0.5), CFixed(0.34), -1},                              // below the last
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x.ToDouble() << ", " << c.y.ToDouble());
        EXPECT_EQ(list.HitTest(c.x, c.y), c.hit);
    }
    EXPECT_EQ(list.GetCommand(static_cast<u32>(HitAtPixel(list, 160, 12))), CStr(u"PopupSaveOffice"));
    EXPECT_EQ(list.GetCommand(static_cast<u32>(HitAtPixel(list, 40, 38))), CStr(u"PopupNavHere 1"));
    EXPECT_EQ(list.GetCommand(static_cast<u32>(HitAtPixel(list, 300, 64))), CStr(u"PopupRouteRemoveWpt 3 REPLAN"));
    EXPECT_EQ(HitAtPixel(list, 160, 27), -1);
}

TEST_F(LabelList, GetCommandPastTheEndIsEmpty)
{
    CLabelList list(&m_renderer);
    list.AddLabel(u"Save", u"PopupSaveOffice", 0);
    EXPECT_TRUE(list.GetCommand(1).IsEmpty());
    EXPECT_TRUE(list.GetCommand(static_cast<u32>(-1)).IsEmpty());    // a miss (-1) taken as an index
}

TEST_F(LabelList, ImagesAreGivenAndTakenAway)
{
    CLabelList list(&m_renderer);
    list.AddLabel(u"a", u"b", 3);
    list.SetLabelImage(0, 12);
    EXPECT_EQ(list.m_entries[0].flags, kLabelBold | kLabelHasImage | kLabelImageGiven);
    EXPECT_EQ(list.m_entries[0].imageTexture, 12u);
    list.SetLabelImage(0, 0);
    EXPECT_EQ(list.m_entries[0].flags, kLabelBold | kLabelImageGiven);
    list.SetLabelImage(5, 12);    // past the end: ignored
    EXPECT_EQ(list.m_entries.size(), 1u);
}

TEST_F(LabelList, TextIsCutToLeaveRoomForTheEllipsisStrictlyInside)
{
    CLabelList list(&m_renderer);
    m_renderer.SetTextFont(24, /*bold=*/false, /*outline=*/true);
    constexpr i32 kCondense = 0x10000 * 4 / 3;
    const CStr text(u"Navigate to this point");
    const i32 whole = m_renderer.GetTextWidth(text, kCondense);
    const i32 dots = m_renderer.GetTextWidth(u"...", kCondense);

    EXPECT_EQ(list.FitText(text, CFixed::FromInt(whole) + CFixed(0.5)), text);    // narrower: whole
    for (double room : {double(whole), whole * 0.6, dots + 5.5})
    {
        SCOPED_TRACE(room);
        const CStr shown = list.FitText(text, CFixed(room));
        ASSERT_GE(shown.GetLength(), 3u);
        const u32 kept = shown.GetLength() - 3;
        EXPECT_EQ(shown.Mid(kept), CStr(u"..."));
        EXPECT_LT(m_renderer.GetTextWidth(text.Left(kept), kCondense) + dots, room);
        if (kept + 1 < text.GetLength())
        {
            EXPECT_GE(m_renderer.GetTextWidth(text.Left(kept + 1), kCondense) + dots, room);
        }
    }
    // Not even "..." fits: the text stays whole.
    EXPECT_EQ(list.FitText(text, CFixed::FromInt(dots)), text);
}

TEST_F(LabelList, DrawsHighlightTextAndImageWhereTheTextLeavesRoom)
{
    CLabelList list(&m_renderer);
    list.AddLabel(u"Save", u"PopupSaveOffice", 0);
    list.AddLabel(u"Remove the waypoint from the route and plan it again", u"PopupRouteRemoveWpt 3 REPLAN", 0);
    const std::vector<u8> white(4 * 4 * 4, 255);
    const u32 image = UploadTestTexture(GL_RGBA, 4, 4, white.data());
    list.SetLabelImage(0, image);
    list.SetLabelImage(1, image);
    list.m_selected = 1;
    Fill(0xFFFF);
    Surface()->invertLuminance = 0x3C;
    list.Draw();
    EXPECT_EQ(Surface()->invertLuminance, 0x3C);

    // Entry 0: half-transparent black over white, its image (drawn black) at
    // the left; entry 1: highlighted (opaque black), its long text starting
    // left of where the image would be, so no image.
    EXPECT_TRUE(LooksLike(At(60, 6), 128, 128, 128, 16));
    EXPECT_TRUE(LooksLike(At(15, 14), 0, 0, 0, 8));
    EXPECT_TRUE(LooksLike(At(300, 32), 0, 0, 0, 8));
    // Entry 0's text is centred, entry 1's fills the row from near its left.
    int left0 = m_width, right0 = -1;
    for (int y = 4; y <= 25; ++y)
        for (int x = 40; x <= 300; ++x)
            if (!LooksLike(At(x, y), 128, 128, 128, 16))
            {
                left0 = std::min(left0, x);
                right0 = std::max(right0, x);
            }
    ASSERT_GE(right0, 0) << "no text in entry 0";
    EXPECT_NEAR(left0 + right0, 2 * 160, 6);
    const Extent text1 = InkExtent(0, 4, 31, 315, 51);
    ASSERT_FALSE(text1.Empty());
    EXPECT_LT(text1.left, 34);
    EXPECT_GT(text1.right, 286);
    EXPECT_LT(text1.right, 317);

    // An empty list draws nothing and keeps the inversion as it was.
    CLabelList empty(&m_renderer);
    Fill(0xFFFF);
    empty.Draw();
    EXPECT_EQ(Count(0xFFFF), m_width * m_height);
    EXPECT_EQ(Surface()->invertLuminance, 0x3C);
}
