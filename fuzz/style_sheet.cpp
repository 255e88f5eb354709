// The style file reader: arbitrary bytes go through the whole load, then the
// view's enlargement and the listing of the sheet's pictures; the value
// readers get the input as a text of their own. A sheet must come out of
// any input with its tables keyed as they say.
#include "core/text_convert.h"
#include "scene/style_sheet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CStyleSheet sheet;
    const int result = sheet.LoadFromBytes(reinterpret_cast<const char*>(data), size);
    if (result != kStyleLoadOk && result != kStyleLoadBadXml)
        std::abort();
    for (const auto& [id, line] : sheet.LineStyles())
        if (line.id != id)
            std::abort();
    for (const auto& [id, text] : sheet.TextStyles())
        if (text.id != id)
            std::abort();
    sheet.EnlargeForView();
    (void)sheet.GetFileNames();

    const CStr text = Utf8ToWide(reinterpret_cast<const char*>(data), size);
    u32 colour = 0;
    if (ParseStyleColor(text, colour) && colour > 0xFFFFFF)
        std::abort();
    CFixed value;
    (void)ParseStyleFixed(text, value);
    (void)ParseStyleInteger(text);
    return 0;
}
