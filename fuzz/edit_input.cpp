// Typed characters, keys and pointer moves reach an edit box from the
// keyboard, the device and other programs' key events: drive a box with an
// arbitrary sequence of them and check that caret, selection, scroll and
// offsets always stay inside the text. The font gives each character a width
// of its own (some 0) and may measure fewer characters than it is given, as a
// shaped ligature does.
//
// Byte 0: bit 0 right to left, bit 1 password, bit 2 read-only, bit 3 an
// indent text, bits 4-7 the maximum length. Then 3 bytes per input: kind,
// and a 16-bit little-endian value.
#include "gui/edit.h"
#include "gui/font_handle.h"
#include "gui/resource_provider.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/text_layout.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
class Root : public CControl
{
public:
    Root()
    {
        SetRectNoRepaint({0, 0, 200, 60});
        SetResourceProvider(&m_provider);
    }
    ~Root() override { SetResourceProvider(nullptr); }
    void Paint() override {}
    void DrawText(const CStr& text, CTextStyle*, const CRect&, const CRect&, u8) override
    {
        // The box never hands over a NUL: it would cut the text short.
        for (u32 i = 0; i < text.GetLength(); ++i)
            if (text[i] == 0)
                std::abort();
    }
    ResourceProvider m_provider;
};

class UnevenFont : public CFontHandle
{
public:
    UnevenFont() : CFontHandle(nullptr, nullptr, 14) {}
    ~UnevenFont() override = default;
    void AddRef() override {}
    void Release() override {}
    void DrawText(const CStr&, const u32&, i32, i32, const CRect&, i32) override {}
    i32 GetTextWidth(const CStr& text, i32) override
    {
        i32 sum = 0;
        for (u32 i = 0; i < text.GetLength(); ++i)
            sum += Width(text[i]);
        return sum;
    }
    void GetCharOffsets(const CStr& text, i32* offsets) override
    {
        // A text with a U+0644 measures one character less, like a ligature.
        u32 n = text.GetLength();
        if (text.Find(0x0644) < n)
            --n;
        i32 sum = 0;
        for (u32 i = 0; i < n; ++i)
            offsets[i] = sum += Width(text[i]);
    }
    static i32 Width(char16_t c) { return c % 7 == 0 ? 0 : 3 + c % 11; }
};

void Check(CEdit& edit)
{
    const i32 n = static_cast<i32>(edit.GetText().GetLength());
    const i32 caret = edit.GetCaret();
    const i32 anchor = edit.GetSelectionAnchor();
    const i64 end = static_cast<i64>(anchor) + edit.GetSelectionLength();
    if (caret < 0 || caret > n || anchor < 0 || anchor > n || end < 0 || end > n || end != caret ||
        edit.GetScroll() < 0)
        std::abort();
    const std::vector<i32>& offsets = edit.GetOffsets();
    if (offsets.size() != static_cast<size_t>(n) + 1)
        std::abort();
    for (size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1])
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const u8 mode = data[0];
    g_bRightToLeft = (mode & 1) ? 1 : 0;

    UnevenFont font;
    Root root;
    root.AddFont(u"F", &font);
    for (const char16_t* name : {u"_edt_text", u"_edt_text_s", u"_edt_text_d", u"_edt_text_ds"})
    {
        auto style = std::make_unique<CTextStyle>();
        style->fontName = u"F";
        root.AddTextStyle(name, std::move(style));
    }
    {
        CEdit edit;
        edit.SetParent(&root);
        edit.SetRect({5, 5, 105, 35});
        root.ResolveResources();
        edit.m_password = (mode & 2) ? 1 : 0;
        if (mode & 8)
            edit.ApplySkinAttribute(sdf::kAttrText15, u"ab");
        edit.m_maximumLength = mode >> 4;
        edit.SetText(u"hello");
        if (mode & 4)
            edit.SetReadOnly(true);

        size_t steps = 0;
        for (size_t i = 1; i + 2 < size && steps < 400; i += 3, ++steps)
        {
            const u8 kind = data[i] % 6;
            const u16 value = static_cast<u16>(data[i + 1] | (data[i + 2] << 8));
            const i32 small = static_cast<i16>(value) % 300;
            switch (kind)
            {
            case 0:
                edit.OnChar(static_cast<char16_t>(value), 0);
                break;
            case 1:
                edit.OnKeyDown(value & 0x3F, value >> 15);
                edit.OnKeyUp(value & 0x3F, value >> 15);
                break;
            case 2:
                edit.OnMouseDown({small, 10});
                break;
            case 3:
                edit.OnMouseMove({small, 10});
                break;
            case 4:
                edit.SetCursorPos(small, (value & 1) != 0);
                break;
            default:
                if (value % 5 == 0)
                    edit.SelectAll();
                else
                    root.Draw({0, 0, 200, 60});
                break;
            }
            Check(edit);
        }
        root.Draw({0, 0, 200, 60});
    }
    g_bRightToLeft = 0;
    return 0;
}
