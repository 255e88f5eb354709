// The on-screen keyboard as the program shows it: the shipped skin, texts and
// Latin keyboard, under a text-entry dialog on a real desktop, typed on with
// touches and painted headless. The frames are written to shots/keyboard.png
// and shots/keyboard_filtered.png (build folder) to look at.
#include "core/fsys.h"
#include "gui/control_types.h"
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/edit.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "gui/resource_provider.h"
#include "platform/png_io.h"
#include "tests/gui/loc_test_util.h"
#include "tests/gui/skin_test_util.h"
#include "tests/gui/surface_test_util.h"
#include "tests/support/app_test_doubles.h"
#include "tests/support/test_fonts.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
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

// Pixels of a control's rectangle that differ from a colour.
int InkIn(CGraphics& g, CControl& c, u16 background)
{
    const CPoint at = c.GetScreenPos();
    int ink = 0;
    for (i32 y = at.y + 2; y < at.y + c.GetHeight() - 2; y++)
        for (i32 x = at.x + 2; x < at.x + c.GetWidth() - 2; x++)
            ink += PixelAt(g, x, y) != background;
    return ink;
}

bool WriteShot(CGraphics& g, const char* name)
{
    const std::filesystem::path folder = std::filesystem::path(VQ_BINARY_DIR) / "shots";
    std::filesystem::create_directories(folder);
    return plat::WriteRgb565Png((folder / name).string(), g.GetBackBuffer(), 800, 480, g.GetStridePixels());
}
} // namespace

TEST(KeyboardShot, TypingOnTheKeyboardUnderAnEntryDialog)
{
    ASSERT_TRUE(MountTestFonts());

    // The texts and keyboard of data/loc, where the program finds them.
    ResetLocalization();
    {
        PackWriter loc;
        ASSERT_TRUE(loc.AddFolder(std::string(VQ_SOURCE_DIR) + "/data/loc", "loc")) << loc.Error();
        std::vector<u8> bytes;
        ASSERT_TRUE(loc.Build(bytes));
        fsys::CFileSystem::Instance().Remove(u"/loc");
        ASSERT_EQ(fsys::CFileSystem::Instance().MountPack(u"/", new fsys::CMemoryStream(bytes.data(), bytes.size())),
                  fsys::PackResult::Ok);
    }
    SetLanguage(9);
    SetKeyboardLanguage(9);

    // The skins of data/skins, with the text-entry test screen, in the common
    // skin pack.
    PackWriter pack;
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(VQ_SOURCE_DIR) / "data" / "skins"))
    {
        if (file.path().extension() != ".skin")
            continue;
        ASSERT_TRUE(pack.AddFile("dlg/" + file.path().stem().string() + ".sdf", CompileOrFail(ReadFile(file.path()))));
    }
    std::vector<u8> packBytes;
    ASSERT_TRUE(pack.Build(packBytes));
    fsys::CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/skins_common", new fsys::CMemoryStream(packBytes.data(), packBytes.size())),
              fsys::PackResult::Ok);
    ResourceLocator locator(&fs);
    locator.SetLayoutSuffix(u"_n");

    // A desktop that paints into a real back buffer, with the factory's
    // controls and texts translated as the application frame connects them.
    // The program's 800 x 480 screen: 192 dpi, font sizes doubled.
    auto graphics = MakeSurface(800, 480);
    graphics->m_highRes = 1;
    CDesktop desktop;
    ResourceProvider provider;
    provider.SetDpi(192);
    CConnectionPtr translate = CSignal::Connect(provider.m_onTranslateText, MakeFunctionDelegate(&TranslateText));
    desktop.SetRectNoRepaint({0, 0, 800, 480});
    desktop.SetResourceProvider(&provider);
    desktop.SetGraphics(graphics.get());
    desktop.SetSkinFiles(&locator);
    RegisterControlTypes(desktop);
    CDesktopSkinHost host(desktop);
    SetSkinHost(&host);
    ASSERT_EQ(LoadScreenSkin(u"screen", desktop, host), SdfResult::Ok);

    auto keyboard = std::make_unique<CKeyboardDialog>();
    CTestAppFrame frame;
    frame.m_keyboard = keyboard.get();
    frame.m_hasTextService = true;
    keyboard->SetSuspended(false);

    CTestDialog dialog;
    dialog.m_wantsKeyboard = true;
    CEdit typed;
    dialog.m_members[u"typed"] = &typed;
    // The frame's character path: typed characters go to the focused control.
    CKeyboardDialog::SetCharacterTarget([&](char16_t c) { CControl::DispatchChar(&desktop, c, 0); });
    keyboard->ShowLayout(/*reload=*/true);
    dialog.SetSkinName(u"entrytest");
    ASSERT_TRUE(ShowDialog(&dialog));
    ASSERT_TRUE(CControl::SetFocus(&typed, CControl::kFocusNone));
    ASSERT_EQ(keyboard->GetParent(), &dialog);
    ASSERT_TRUE(keyboard->IsShown());
    EXPECT_EQ(keyboard->GetRect(), (CRect{0, 240, 800, 480}));

    // "Velquor!" with shift for the capital and the sign, and a typo mended.
    auto tap = [&](CControl& c) {
        const CPoint at = c.GetScreenPos();
        const CPoint centre{at.x + c.GetWidth() / 2, at.y + c.GetHeight() / 2};
        desktop.OnMouseDown(centre);
        desktop.OnMouseUp(centre);
    };
    auto key = [&](i32 n) -> CKeyboardKey& { return keyboard->GetKey(keyboard->GetLayoutIndex(), n); };
    CControl& shift = keyboard->GetShiftButton(0);
    tap(shift);
    tap(key(21));                                   // V
    tap(shift);
    for (i32 n : {4, 11, 16, 20, 14, 14, 37, 17})   // e l q u o o <- r
        tap(key(n));
    EXPECT_EQ(typed.GetText(), u"Velquor");
    EXPECT_TRUE(typed.IsOnFocusPath());
    EXPECT_EQ(key(0).GetCaption(), u"a");

    desktop.InvalidateRect(0, 0, 800, 480);
    desktop.PaintDirtyRect();
    EXPECT_TRUE(WriteShot(*graphics, "keyboard.png"));

    const u16 keyBack = Rgb565(0x3B4E60);
    const u16 disabledBack = Rgb565(0x1C2630);
    EXPECT_EQ(PixelAt(*graphics, key(0).GetScreenPos().x + 3, key(0).GetScreenPos().y + 3), keyBack);
    EXPECT_EQ(PixelAt(*graphics, 2, 250), Rgb565(0x101820));          // between the keys
    EXPECT_EQ(PixelAt(*graphics, 790, 5), Rgb565(0x2E4A62));          // the dialog's title bar
    EXPECT_GT(InkIn(*graphics, key(0), keyBack), 20);                  // the caption "a"
    EXPECT_GT(InkIn(*graphics, typed, Rgb565(0xF4F6F8)), 200);         // "Velquor" in the field
    EXPECT_GT(InkIn(*graphics, shift, Rgb565(0x2A5A86)), 40);          // "Shift"

    // A search narrows the keys to the letters that can come next.
    keyboard->SetAllowedChars(u"aeiou");
    desktop.PaintDirtyRect();
    EXPECT_TRUE(WriteShot(*graphics, "keyboard_filtered.png"));
    EXPECT_EQ(PixelAt(*graphics, key(0).GetScreenPos().x + 3, key(0).GetScreenPos().y + 3), keyBack);
    EXPECT_EQ(PixelAt(*graphics, key(1).GetScreenPos().x + 3, key(1).GetScreenPos().y + 3), disabledBack);
    EXPECT_EQ(PixelAt(*graphics, key(36).GetScreenPos().x + 3, key(36).GetScreenPos().y + 3), keyBack);

    // The Cyrillic keyboard, QWERTY order, as a Russian keyboard language
    // selects it.
    keyboard->SetAllowedChars(nullptr);
    g_keybLayoutType.Set(1);
    SetKeyboardLanguage(25);
    keyboard->ShowLayout(/*reload=*/false);
    EXPECT_EQ(keyboard->GetLayoutIndex(), 3);
    EXPECT_EQ(key(0).GetCaption(), u"\u0439");
    desktop.PaintDirtyRect();
    EXPECT_TRUE(WriteShot(*graphics, "keyboard_cyrillic.png"));
    EXPECT_GT(InkIn(*graphics, key(0), keyBack), 20);

    CKeyboardDialog::SetCharacterTarget(nullptr);
    OpenDialogStack().clear();
    keyboard.reset();
    dialog.ClearSkin();
    SetSkinHost(nullptr);
    desktop.ClearSkin();
    desktop.SetResourceProvider(nullptr);
    translate.Disconnect();
    ResetLocalization();
}
