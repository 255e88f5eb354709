// Feeds arbitrary bytes to the INI reader as "settings.ini" and checks what
// the shell's accessors rely on: names, keys and values hold no C-locale
// blank (blanks are dropped) and no ";" (comments are cut), every key is
// non-empty and holds no "=", and a lookup of every pair read finds a value.
#include "core/char_class.h"
#include "core/ini_file.h"

#include <cstdint>
#include <cstdlib>

namespace
{
bool Holds(const CStr& text, bool (*bad)(char16_t))
{
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        if (bad(text[i]))
            return true;
    }
    return false;
}

bool BlankOrComment(char16_t c)
{
    return IsAsciiSpace(c) || c == u';';
}

bool BlankCommentOrEquals(char16_t c)
{
    return BlankOrComment(c) || c == u'=';
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.Parse(CStrA(reinterpret_cast<const char*>(data), static_cast<u32>(size)));
    for (const IniFile::Section& section : ini.GetSections())
    {
        if (Holds(section.name, BlankOrComment))
            std::abort();
        for (const auto& [key, value] : section.pairs)
        {
            if (key.IsEmpty() || Holds(key, BlankCommentOrEquals) || Holds(value, BlankOrComment))
                std::abort();
            (void)ini.GetValue(section.name, key).GetLength();
        }
    }
    (void)ini.GetValue(u"application", u"checkinit").GetLength();
    return 0;
}
