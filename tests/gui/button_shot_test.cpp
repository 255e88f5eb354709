// Renders push buttons, check boxes and radio buttons in all six looks, plus
// labels and a picture, into a real back buffer, checks that each look took
// its colours from its own skin slots, and writes the screen as a PNG
// (build folder, shots/buttons.png) to look at.
#include "gui/button.h"
#include "gui/label.h"
#include "gui/picture.h"
#include "gui/sdf_format.h"
#include "platform/png_io.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/gui_test_doubles.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace
{
// A recording desktop that also draws its texts into the back buffer.
class CPaintingDesktop : public CRecordingDesktop
{
public:
    using CRecordingDesktop::CRecordingDesktop;
    void DrawText(const CStr& text, CTextStyle* style, const CRect& placement, const CRect& clip, u8 flags) override
    {
        CRecordingDesktop::DrawText(text, style, placement, clip, flags);
        DrawTextInRect(style, text, flags, placement, clip);
    }
};

// Mark images (n x n): an outlined box or disc filled with fill; a checked
// mark has a dot of the tick colour in its middle third.
constexpr i32 kMarkSize = 18;
constexpr u32 kOutline = 0xFF203040;

CImage* MakeMark(CGraphics& g, bool disc, u32 fill, bool checked, u32 tick)
{
    const i32 n = kMarkSize;
    std::vector<u8> indices(static_cast<size_t>(n) * n);
    std::vector<u8> alpha(CImage::AlphaPlaneSize(n, n));
    for (i32 y = 0; y < n; ++y)
        for (i32 x = 0; x < n; ++x)
        {
            const double dx = x - (n - 1) / 2.0, dy = y - (n - 1) / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            const bool inside = disc ? r <= n / 2.0 : true;
            const bool edge = disc ? r > n / 2.0 - 2 : (x < 2 || y < 2 || x >= n - 2 || y >= n - 2);
            const bool centre = checked && std::abs(dx) < n / 6.0 + 0.5 && std::abs(dy) < n / 6.0 + 0.5;
            indices[y * n + x] = edge ? 0 : centre ? 2 : 1;
            const int a = inside ? 15 : 0;
            alpha[y * (n / 2) + x / 2] |= static_cast<u8>((x & 1) ? a << 4 : a);
        }
    return MakeImage(g, n, n, indices, alpha, {kOutline, fill, tick});
}

// A 16 x 16 arrow-like contents image of one colour on transparency.
CImage* MakeContents(CGraphics& g, u32 colour)
{
    const i32 n = 16;
    std::vector<u8> indices(static_cast<size_t>(n) * n, 1);
    std::vector<u8> alpha(CImage::AlphaPlaneSize(n, n));
    for (i32 y = 0; y < n; ++y)
        for (i32 x = 0; x < n; ++x)
        {
            const bool on = x >= 2 && std::abs(y - 8) <= (x < 9 ? 2 : 16 - x);
            alpha[y * (n / 2) + x / 2] |= static_cast<u8>((x & 1) ? (on ? 15 : 0) << 4 : (on ? 15 : 0));
        }
    return MakeImage(g, n, n, indices, alpha, {0, colour});
}

bool Near(u16 pixel, u32 colour)
{
    const int r = ((pixel >> 11) & 31) * 255 / 31, g = ((pixel >> 5) & 63) * 255 / 63, b = (pixel & 31) * 255 / 31;
    return std::abs(r - static_cast<int>((colour >> 16) & 255)) <= 10 &&
           std::abs(g - static_cast<int>((colour >> 8) & 255)) <= 10 &&
           std::abs(b - static_cast<int>(colour & 255)) <= 10;
}

struct Look
{
    const char16_t* name;
    bool checked, pressed, enabled;
};
const Look kLooks[] = {
    {u"normal", false, false, true},  {u"checked", true, false, true},   {u"pressed", false, true, true},
    {u"chk+prs", true, true, true},   {u"disabled", false, false, false}, {u"dis+chk", true, false, false},
};

// Slot colours: background per look, mark fill per look, caption per look.
const u32 kBack[] = {0xFF4A78A8, 0xFF4A78A8, 0xFF23476E, 0xFF23476E, 0xFFA9B1B9, 0xFFA9B1B9};
const u32 kMarkFill[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF9CC8F0, 0xFF9CC8F0, 0xFFC8C8C8, 0xFFC8C8C8};
const u32 kTick[] = {0, 0xFF2E9E3E, 0, 0xFF1D6E2A, 0, 0xFF7A7A7A};
const u32 kCaption[] = {0xFFFFFFFF, 0xFFFFF4A0, 0xFFFFE060, 0xFFFFD020, 0xFF6A6F75, 0xFF585D63};
const char16_t* const kBackSlots[] = {u"_btn_back", u"_btn_back", u"_btn_back_p",
                                      u"_btn_back_p", u"_btn_back_d", u"_btn_back_d"};
const char16_t* const kContentsSlots[] = {u"btn_contents", u"btn_contents", u"btn_contents_p",
                                          u"btn_contents_p", u"btn_contents_d", u"btn_contents_dc"};
const char16_t* const kSuffix[] = {u"", u"_c", u"_p", u"_cp", u"_d", u"_dc"};

constexpr i32 kColumnWidth = 78;
constexpr i32 kLeft = 6;
constexpr i32 kRowTop[] = {36, 96, 156};
constexpr i32 kButtonWidth = 74;
constexpr i32 kButtonHeight = 48;
} // namespace

TEST(ButtonShot, EachLookDrawsFromItsSkinSlots)
{
    ASSERT_TRUE(MountTestFonts());
    auto g = MakeSurface(480, 272, Pack565(0xEE, 0xF1, 0xF4));

    CPaintingDesktop desktop(480, 272);
    CFontHandle* font = g->GetFont(u"Tahoma", 9, 1, 0, 0, 0);
    ASSERT_NE(font, nullptr);
    desktop.AddFont(u"Body", font);

    auto addEntry = [&](const CStr& name, CDrawable* drawable, i32 w, i32 h) {
        auto entry = std::make_unique<CImageEntry>();
        entry->AddPiece(drawable, 0, {0, 0, w, h});
        desktop.AddImage(name, std::move(entry));
    };
    auto addStyle = [&](const CStr& name, u32 colour) {
        auto style = std::make_unique<CTextStyle>();
        style->fontName = u"Body";
        style->colour = colour;
        desktop.AddTextStyle(name, std::move(style));
    };
    // Push-button backgrounds are plain fills; there are three of them.
    addEntry(u"_btn_back", g->CreateBrush(kBack[0]), 1, 1);
    addEntry(u"_btn_back_p", g->CreateBrush(kBack[2]), 1, 1);
    addEntry(u"_btn_back_d", g->CreateBrush(kBack[4]), 1, 1);
    const u32 contentsColour[] = {0xFF14202C, 0xFF14202C, 0xFF0A1018, 0xFF0A1018, 0xFF7E858C, 0xFF6C737A};
    for (int look : {0, 2, 4, 5})
        addEntry(kContentsSlots[look], MakeContents(*g, contentsColour[look]), 16, 16);
    for (int look = 0; look < 6; ++look)
    {
        const bool checked = kLooks[look].checked;
        addEntry(CStr(u"_chb_mark") + kSuffix[look], MakeMark(*g, false, kMarkFill[look], checked, kTick[look]),
                 kMarkSize, kMarkSize);
        addEntry(CStr(u"_rdb_mark") + kSuffix[look], MakeMark(*g, true, kMarkFill[look], checked, kTick[look]),
                 kMarkSize, kMarkSize);
        addStyle(CStr(u"_btn_caption") + kSuffix[look], kCaption[look]);
    }
    addStyle(u"_lbl_caption", 0xFF1A2A36);
    addEntry(u"_lbl_back", g->CreateBrush(0xFFD5DCE3), 1, 1);
    addEntry(u"photo", MakeContents(*g, 0xFF2E6DA4), 16, 16);

    std::vector<std::unique_ptr<CControl>> controls;
    auto attach = [&](std::unique_ptr<CControl> control, const CRect& rect) -> CControl* {
        control->SetParent(&desktop);
        control->SetRect(rect);
        controls.push_back(std::move(control));
        return controls.back().get();
    };

    // A heading label over each column, a picture at the left of the title.
    auto title = std::make_unique<CLabel>();
    title->SetText(u"Buttons, check boxes and radio buttons in their six looks");
    title->SetAlignment(2 | 8);
    attach(std::move(title), {28, 2, 474, 18});
    auto picture = std::make_unique<CPicture>();
    picture->SetImage(u"contents", u"photo");
    picture->SetAlignment(2 | 8);
    attach(std::move(picture), {6, 2, 26, 18});
    for (int look = 0; look < 6; ++look)
    {
        auto heading = std::make_unique<CLabel>();
        heading->SetText(kLooks[look].name);
        heading->SetAlignment(2 | 8);
        attach(std::move(heading), {kLeft + look * kColumnWidth, 20, kLeft + look * kColumnWidth + kButtonWidth, 34});
    }

    const char16_t* const kinds[] = {u"button", u"checkbox", u"radio"};
    const char16_t* const captions[] = {u"Go", u"Sound", u"Night"};
    CButton* buttons[3][6] = {};
    for (int row = 0; row < 3; ++row)
        for (int look = 0; look < 6; ++look)
        {
            auto b = std::make_unique<CButton>();
            CButton* button = b.get();
            const i32 x = kLeft + look * kColumnWidth;
            attach(std::move(b), {x, kRowTop[row], x + kButtonWidth, kRowTop[row] + kButtonHeight});
            button->ApplySkinAttribute(sdf::kAttrKind, kinds[row]);
            button->SetCaption(captions[row]);
            button->SetSpacerText(u" ");
            if (kLooks[look].pressed)
                button->OnKeyDown(32, 0); // held down
            button->SetChecked(kLooks[look].checked);
            button->Enable(kLooks[look].enabled);
            buttons[row][look] = button;
        }

    // Check boxes and radio buttons have no background of their own: they
    // stand on a dark strip, as on a dialog's back image.
    constexpr u32 kStrip = 0xFF2A3540;
    Released<CBrush> strip(g->CreateBrush(kStrip));
    strip->Draw({}, {0, kRowTop[1] - 6, 480, kRowTop[2] + kButtonHeight + 6}, {0, 0, 480, 272});
    desktop.Draw({0, 0, 480, 272});

    for (int look = 0; look < 6; ++look)
    {
        SCOPED_TRACE(testing::Message() << "look " << look);
        EXPECT_EQ(buttons[0][look]->GetVisualState(), look);
        const CRect push = buttons[0][look]->GetRect();
        // The push button's corner shows its background slot.
        EXPECT_TRUE(Near(PixelAt(*g, push.left + 2, push.top + 2), kBack[look]));
        // Its caption was drawn in its caption slot's colour somewhere.
        bool captionInk = false;
        for (i32 y = push.top + 24; y < push.bottom && !captionInk; ++y)
            for (i32 x = push.left; x < push.right && !captionInk; ++x)
                captionInk = Near(PixelAt(*g, x, y), kCaption[look]);
        EXPECT_TRUE(captionInk);

        for (int row : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << "row " << row);
            const CRect r = buttons[row][look]->GetRect();
            // The mark stands at the left edge, centred vertically; its fill
            // (off the centre dot) and, when checked, its dot come from this
            // look's slot.
            const i32 cy = (r.top + r.bottom) / 2;
            const i32 cx = r.left + kMarkSize / 2;
            EXPECT_TRUE(Near(PixelAt(*g, r.left + 4, cy), kMarkFill[look]));
            if (kLooks[look].checked)
                EXPECT_TRUE(Near(PixelAt(*g, cx, cy), kTick[look]));
            else
                EXPECT_TRUE(Near(PixelAt(*g, cx, cy), kMarkFill[look]));
            // No push-button background behind a check box or radio button.
            EXPECT_TRUE(Near(PixelAt(*g, r.right - 2, r.top + 2), kStrip));
        }
    }

    const std::filesystem::path folder = std::filesystem::path(VQ_BINARY_DIR) / "shots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(plat::WriteRgb565Png((folder / "buttons.png").string(), g->GetBackBuffer(), 480, 272,
                                     g->GetStridePixels()));
    controls.clear();
}
