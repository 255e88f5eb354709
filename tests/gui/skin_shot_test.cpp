// The test dialog of data/skins, compiled and packed as the kit does (images
// turned into ".api"), found through the resource locator, loaded with the
// screen skin into a desktop and painted headless; the frame is written to
// shots/skintest.png (build folder).
#include "core/fsys.h"
#include "gui/desktop.h"
#include "gui/dialog_stack.h"
#include "gui/geometry.h"
#include "gui/image_entry.h"
#include "gui/resource_locator.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"
#include "platform/png_io.h"
#include "tests/gui/skin_test_util.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/test_fonts.h"
#include "tools/apiwrite/api_writer.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Stand-ins for the concrete controls: each paints its skin slots plainly.
class CShotPicture : public CPanel
{
public:
    void Paint() override
    {
        CRect out;
        const CRect all{0, 0, GetWidth(), GetHeight()};
        DrawImage(out, FindImage(u"_pct_back"), all, all, 0);
    }
};

class CShotLabel : public CPanel
{
public:
    void ApplySkinAttribute(u8 id, const CStr& value) override
    {
        if (id == sdf::kAttrText)
            m_text = value;
        else if (id == sdf::kAttrAlignment)
            m_alignment = ParseAlignment(value);
        else
            CPanel::ApplySkinAttribute(id, value);
    }
    void Paint() override
    {
        const CRect client = GetClientRect();
        DrawText(m_text, FindTextStyle(u"_lbl_caption"), client, client, m_alignment);
    }
    CStr m_text;
    u8 m_alignment = align::kLeft | align::kMiddle;
};

class CShotButton : public CShotLabel
{
public:
    CShotButton() { m_alignment = align::kCentre | align::kMiddle; }
    void Paint() override
    {
        CRect out;
        const CRect all{0, 0, GetWidth(), GetHeight()};
        DrawImage(out, FindImage(u"_btn_back"), all, all, 0);
        DrawText(m_text, FindTextStyle(u"_btn_caption"), all, all, m_alignment);
    }
};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

u16 Rgb565(u32 rgb)
{
    return Pack565(static_cast<int>(rgb >> 16) & 0xFF, static_cast<int>(rgb >> 8) & 0xFF, static_cast<int>(rgb) & 0xFF);
}
} // namespace

TEST(SkinShot, TestDialogPaintsFromItsDescription)
{
    ASSERT_TRUE(MountTestFonts());

    // The kit's common skin pack, built from data/skins.
    PackWriter pack;
    const std::filesystem::path skins = std::filesystem::path(VQ_SOURCE_DIR) / "data" / "skins";
    for (const auto& file : std::filesystem::directory_iterator(skins))
    {
        if (file.path().extension() != ".skin")
            continue;
        std::vector<u8> sdf;
        std::string error;
        ASSERT_TRUE(skinc::CompileSkin(ReadFile(file.path()), sdf, error)) << file.path() << ": " << error;
        ASSERT_TRUE(pack.AddFile("dlg/" + file.path().stem().string() + ".sdf", sdf));
    }
    for (const auto& file : std::filesystem::directory_iterator(skins / "img"))
    {
        const std::string png = ReadFile(file.path());
        ApiImage image;
        std::vector<u8> api;
        std::string error;
        ASSERT_TRUE(ApiImageFromPng(std::vector<u8>(png.begin(), png.end()), image, error)) << error;
        ASSERT_TRUE(EncodeApiImage(image, /*compress=*/true, api));
        ASSERT_TRUE(pack.AddFile("img/" + file.path().stem().string() + ".api", api));
    }
    std::vector<u8> packBytes;
    ASSERT_TRUE(pack.Build(packBytes));
    fsys::CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/skins_common", new fsys::CMemoryStream(packBytes.data(), packBytes.size())),
              fsys::PackResult::Ok);
    ResourceLocator locator(&fs);
    locator.SetLayoutSuffix(u"_w"); // no "_w" files: the "_n" ones answer

    // The program's 800 x 480 screen: 192 dpi, font sizes doubled.
    auto graphics = MakeSurface(800, 480);
    graphics->m_highRes = 1;
    ResourceProvider provider;
    provider.SetDpi(192);
    CDesktop desktop;
    desktop.SetGraphics(graphics.get());
    desktop.SetSkinFiles(&locator);
    desktop.SetRectNoRepaint({0, 0, 800, 480});
    desktop.SetResourceProvider(&provider);
    desktop.RegisterControlType(u"picture", []() -> CControl* { return new CShotPicture; });
    desktop.RegisterControlType(u"label", []() -> CControl* { return new CShotLabel; });
    desktop.RegisterControlType(u"button", []() -> CControl* { return new CShotButton; });
    desktop.RegisterControlType(u"panel", []() -> CControl* { return new CPanel; });
    CDesktopSkinHost host(desktop);
    SetSkinHost(&host);

    ASSERT_EQ(LoadScreenSkin(u"screen", desktop, desktop), SdfResult::Ok);
    CTestDialog dialog;
    CShotButton okButton;
    dialog.m_members[u"okButton"] = &okButton;
    OpenDialogStack() = {&dialog};
    ASSERT_TRUE(dialog.LoadSkin(u"skintest", /*asTemplate=*/false, nullptr));
    ASSERT_TRUE(dialog.IsShown());
    EXPECT_EQ(locator.CachedFileCount(), 2u);

    // Anchored layout against the 800 x 480 root at 192 dpi.
    EXPECT_EQ(okButton.GetRect(), (CRect{536, 392, 776, 456}));
    ASSERT_EQ(okButton.GetParent(), &dialog);
    EXPECT_EQ(okButton.m_text, CStr(u"OK"));

    desktop.InvalidateRect(0, 0, 800, 480);
    desktop.PaintDirtyRect();
    OpenDialogStack().clear();
    SetSkinHost(nullptr);

    const std::filesystem::path folder = std::filesystem::path(VQ_BINARY_DIR) / "shots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(plat::WriteRgb565Png((folder / "skintest.png").string(), graphics->GetBackBuffer(), 800, 480,
                                     graphics->GetStridePixels()));

    // Fills where no text lies: title bar, page, panel, accent stripe, buttons.
    EXPECT_EQ(PixelAt(*graphics, 790, 5), Rgb565(0x2E4A62));
    EXPECT_EQ(PixelAt(*graphics, 10, 200), Rgb565(0x1E2A33));
    EXPECT_EQ(PixelAt(*graphics, 700, 300), Rgb565(0xF4F6F8));
    EXPECT_EQ(PixelAt(*graphics, 27, 200), Rgb565(0xE0A030));
    EXPECT_EQ(PixelAt(*graphics, 540, 396), Rgb565(0x3A6EA5));
    EXPECT_EQ(PixelAt(*graphics, 30, 396), Rgb565(0x3A6EA5));
    // The icon: its green disc and white check, quantised, over the panel.
    const u16 disc = PixelAt(*graphics, 48 + 6, 208 + 24);
    EXPECT_GT(disc >> 5 & 0x3F, 2 * (disc >> 11));                    // more green than red
    EXPECT_EQ(PixelAt(*graphics, 48 + 1, 208 + 1), Rgb565(0xF4F6F8)); // transparent corner
    EXPECT_EQ(desktop.ImageCacheSize(), 1u);
    // Text left ink in the title bar and on the panel.
    int titleInk = 0, panelInk = 0;
    for (int y = 8; y < 56; ++y)
        for (int x = 24; x < 300; ++x)
            titleInk += PixelAt(*graphics, x, y) != Rgb565(0x2E4A62);
    for (int y = 104; y < 144; ++y)
        for (int x = 48; x < 500; ++x)
            panelInk += PixelAt(*graphics, x, y) != Rgb565(0xF4F6F8);
    EXPECT_GT(titleInk, 200);
    EXPECT_GT(panelInk, 200);
}
