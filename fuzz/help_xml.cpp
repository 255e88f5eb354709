// Fuzz target: the help file reader. Whatever the bytes, the reader ends,
// reports the pages it holds, and reading the same bytes again gives as many.
#include "dialogs/menus/help_book.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    CHelpBook book;
    const u32 pages = book.LoadBytes(text, size);
    if (pages != book.GetPages().size())
        std::abort();
    CHelpBook again;
    if (again.LoadBytes(text, size) != pages)
        std::abort();
    return 0;
}
