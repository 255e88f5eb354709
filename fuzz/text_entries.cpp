// Feeds arbitrary bytes to the reader of text and keyboard files, with the
// Arabic key rule on, and runs every id and text read through the
// translators: nothing may read outside a text, whatever they hold.
#include "gui/keyboard_layout.h"
#include "gui/localize.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTextTable table;
    ParseTextEntries(reinterpret_cast<const char*>(data), size, table, &ApplyArabicKeyRule);
    for (const auto& [id, text] : table)
    {
        CStr copy(id);
        ApplyArabicKeyRule(copy);
        TranslateKeyText(copy);
        TranslateText(copy);
        (void)TranslatedText(text);
    }
    return 0;
}
