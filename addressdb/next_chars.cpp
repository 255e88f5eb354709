#include "addressdb/next_chars.h"

#include "core/translit.h"

CStr NextCharsToText(const NextCharSet& chars)
{
    CStr text;
    char16_t* out = text.GetBuffer(static_cast<u32>(chars.size()));
    u32 n = 0;
    for (char16_t c : chars)
    {
        const u32 upper = UnicodeToUpper(c);
        out[n++] = upper == 0 ? u' ' : static_cast<char16_t>(upper);
    }
    text.ReleaseBuffer(n);
    return text;
}

u32 ExpandNextCharSet(NextCharSet& chars)
{
    const CStr text = NextCharsToText(chars);
    // Upper-cased too: the keyboard has upper-case keys only, and a
    // romanisation of more than one letter ("ss") must not add lower case.
    const CStrA latin = TransliterateByCodePage(text, kCodePageLatin, /*upper=*/true);
    chars.clear();
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        if (text.GetAt(i) != 0)
            chars.insert(text.GetAt(i));
    }
    for (u32 i = 0; i < latin.GetLength(); i++)
    {
        if (latin.GetAt(i) != 0)
            chars.insert(latin.GetAt(i));
    }
    return latin.GetLength();
}
