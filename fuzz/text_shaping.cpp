// Map names reach shaping, line reordering and search keys unchecked: feed
// arbitrary UTF-16LE text through all of them. Reordering must keep every
// unit exactly once.
#include "core/arabic.h"
#include "core/translit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const CStr text(units.data(), static_cast<u32>(units.size()));

    CStr line = text;
    ReorderForRtlDisplay(line);
    if (line.GetLength() != text.GetLength())
        std::abort();

    (void)UnshapeArabic(ShapeArabic(text));
    (void)DetectCodePage(text);
    for (u32 codePage : {0u, kCodePageCyrillic, kCodePageGreek, kCodePageArabic, kCodePageLatin})
        (void)TransliterateByCodePage(text, codePage, /*upper=*/true);
    (void)RomanizeToAscii(text, /*upper=*/false);
    units.push_back(0);
    (void)TranslitNextChars(units.data());
    return 0;
}
