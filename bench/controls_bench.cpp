// The control tree's hot paths: a full-screen Draw over a dialog of many
// controls (every repaint walks it), a resource lookup that climbs to the
// root (every appearance binding does it), and wrapping a long help text
// (help and licence screens wrap pages of text at once).
#include "gui/control.h"
#include "gui/font_handle.h"
#include "gui/resource_provider.h"
#include "gui/text_layout.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
class Box : public CControl
{
public:
    void Paint() override { ++s_paints; }
    static inline i64 s_paints = 0;
};

// Every character 7 pixels wide, lines 12 pixels high.
class MeasuringFont : public CFontHandle
{
public:
    MeasuringFont() : CFontHandle(nullptr, nullptr, 12) {}
    ~MeasuringFont() override = default;
    void AddRef() override {}
    void Release() override {}
    void DrawText(const CStr&, const u32&, i32, i32, const CRect&, i32) override {}
    i32 GetTextWidth(const CStr& text, i32) override { return static_cast<i32>(text.GetLength() * 7); }
    void GetCharOffsets(const CStr& text, i32* offsets) override
    {
        for (u32 i = 0; i < text.GetLength(); ++i)
            offsets[i] = static_cast<i32>(7 * (i + 1));
    }
};

// A root with one dialog of rows x columns controls, each with a child.
struct Screen
{
    ResourceProvider provider;
    Box root;
    Box dialog;
    std::vector<std::unique_ptr<Box>> controls;

    Screen(int rows, int columns)
    {
        root.SetRectNoRepaint({0, 0, 800, 480});
        root.SetResourceProvider(&provider);
        dialog.SetParent(&root);
        dialog.SetRectNoRepaint({0, 0, 800, 480});
        for (int r = 0; r < rows; ++r)
        {
            for (int c = 0; c < columns; ++c)
            {
                auto box = std::make_unique<Box>();
                box->SetParent(&dialog);
                box->SetRectNoRepaint({c * 40, r * 24, c * 40 + 38, r * 24 + 22});
                auto inner = std::make_unique<Box>();
                inner->SetParent(box.get());
                inner->SetRectNoRepaint({2, 2, 20, 20});
                controls.push_back(std::move(box));
                controls.push_back(std::move(inner));
            }
        }
    }
    ~Screen()
    {
        // Children first, so that no control outlives its parent's lists.
        while (!controls.empty())
            controls.pop_back();
        root.SetResourceProvider(nullptr);
    }
};

void BM_DrawFullScreen(benchmark::State& state)
{
    Screen screen(20, 20); // 800 controls
    for (auto _ : state)
        screen.root.Draw({0, 0, 800, 480});
    state.SetItemsProcessed(state.iterations() * 802);
}
BENCHMARK(BM_DrawFullScreen);

void BM_FindImageAtTheRoot(benchmark::State& state)
{
    Screen screen(1, 1);
    screen.root.AddImage(u"background", std::make_unique<CImageEntry>());
    screen.dialog.SetImage(u"_dlg_back", u"background");
    CControl* leaf = screen.controls.back().get();
    for (auto _ : state)
        benchmark::DoNotOptimize(leaf->FindImage(u"_dlg_back"));
}
BENCHMARK(BM_FindImageAtTheRoot);

void BM_WrapHelpPage(benchmark::State& state)
{
    CStr text;
    for (int i = 0; i < 400; ++i)
        text += u"The route is planned again when the vehicle leaves it. ";
    MeasuringFont font;
    std::vector<CStr> lines;
    for (auto _ : state)
    {
        lines.clear();
        benchmark::DoNotOptimize(WrapText(&font, text, /*right=*/460, /*left=*/20, &lines));
    }
    state.SetBytesProcessed(state.iterations() * text.GetLength() * 2);
}
BENCHMARK(BM_WrapHelpPage);
} // namespace
