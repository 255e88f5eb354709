// Anchor texts come from skin files and texts from translations and map
// data: feed arbitrary anchor texts to a control's layout (both reading
// directions) and arbitrary texts to wrapping and text drawing. The first
// byte picks the direction and the alignment; the rest is UTF-16LE text.
#include "gui/control.h"
#include "gui/font_handle.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/text_layout.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
class Box : public CControl
{
public:
    void Paint() override {}
};

// Every character 7 pixels wide, lines 12 pixels high; draws nothing.
class MeasuringFont : public CFontHandle
{
public:
    MeasuringFont() : CFontHandle(nullptr, nullptr, 12) {}
    ~MeasuringFont() override = default;
    void AddRef() override {}
    void Release() override {}
    void DrawText(const CStr&, const u32&, i32, i32, const CRect&, i32 scale) override
    {
        if (scale <= 0)
            std::abort();
    }
    i32 GetTextWidth(const CStr& text, i32 scale) override
    {
        return static_cast<i32>(static_cast<i64>(text.GetLength()) * 7 * 0x10000 / scale);
    }
    void GetCharOffsets(const CStr& text, i32* offsets) override
    {
        for (u32 i = 0; i < text.GetLength(); ++i)
            offsets[i] = static_cast<i32>(7 * (i + 1));
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const u8 mode = data[0];
    std::u16string units;
    for (size_t i = 1; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const CStr text(units.data(), static_cast<u32>(units.size()));
    g_bRightToLeft = (mode & 0x80) ? 1 : 0;

    ResourceProvider provider;
    provider.SetDpi((mode & 0x40) ? 192 : 96);
    Box root, child;
    root.SetRectNoRepaint({0, 0, 480, 272});
    root.SetResourceProvider(&provider);
    child.SetParent(&root);
    child.ParseAnchors(text);
    child.ApplyLayout();
    child.MirrorAnchors();
    child.ApplyLayout();

    MeasuringFont font;
    std::vector<CStr> lines;
    (void)WrapText(&font, text, 100, 0, &lines);
    CTextStyle style;
    style.font = &font;
    DrawTextInRect(&style, text, static_cast<u8>(mode & 0x7F), {0, 0, 100, 40}, {0, 0, 480, 272});

    child.SetParent(nullptr);
    root.SetResourceProvider(nullptr);
    g_bRightToLeft = 0;
    return 0;
}
