/*
 * Reads an INI file into a list of sections and answers lookups from it. LoadIniFile reads the
 * bytes up to a size cap and hands them to Parse, which has SplitLines decode them into wide lines
 * and then rebuilds m_sections. GetValue searches that list in file order. Global() only creates
 * the object with its path, so LoadIniFile or Parse has to run before lookups find anything.
 */
#include "core/ini_file.h"

#include "core/app_folder.h"
#include "core/char_class.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <cstdio>
#include <string>

namespace
{
// Whether the bytes decode as UTF-8 to their end.
bool IsUtf8(const char* p, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const u8 lead = static_cast<u8>(p[i]);
        size_t extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        else
            return false;
        // n - i counts the lead byte too. A lone E9 at the end wants 2 more bytes where n - i is
        // 1, so it fails and the line is read as Windows-1252.
        if (extra > 0 && extra >= n - i)
            return false;
        for (size_t k = 1; k <= extra; k++)
        {
            if ((static_cast<u8>(p[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// The lines of the text as wide text, each whole however long it is.
std::vector<std::u16string> SplitLines(const CStrA& text)
{
    std::vector<std::u16string> lines;
    const char* p = text.GetData();
    size_t n = text.GetLength();
    if (n >= 2 && static_cast<u8>(p[0]) == 0xFF && static_cast<u8>(p[1]) == 0xFE)
    {
        std::u16string line;
        // Starts after the byte order mark and takes the low byte first, so 41 00 is "A"; an odd
        // last byte is ignored.
        for (size_t i = 2; i + 1 < n; i += 2)
        {
            const char16_t c = static_cast<char16_t>(static_cast<u8>(p[i])
                                                     | static_cast<u8>(p[i + 1]) << 8);
            if (c == u'\n')
            {
                lines.push_back(std::move(line));
                // A moved-from string has an unspecified value, so it is emptied before reuse.
                line.clear();
            }
            else
            {
                line.push_back(c);
            }
        }
        lines.push_back(std::move(line));
        return lines;
    }
    // Skipped so that the mark does not end up in front of the first line's text.
    if (n >= 3 && static_cast<u8>(p[0]) == 0xEF && static_cast<u8>(p[1]) == 0xBB
        && static_cast<u8>(p[2]) == 0xBF)
    {
        p += 3;
        n -= 3;
    }
    size_t start = 0;
    // start may equal n, so a text ending in a newline yields one more empty line, which Parse
    // skips.
    while (start <= n)
    {
        size_t end = start;
        while (end < n && p[end] != '\n')
            end++;
        const CStrA bytes(p + start, static_cast<u32>(end - start));
        // Decided for each line, so one Windows-1252 line leaves the decoding of the others alone.
        const CStr wide = IsUtf8(p + start, end - start) ? Utf8ToWide(bytes) : AnsiToWide(bytes);
        lines.emplace_back(wide.GetString(), wide.GetLength());
        start = end + 1;
    }
    return lines;
}
}

IniFile& IniFile::Global()
{
    static IniFile ini(GetAppFolder() + u"/settings.ini");
    return ini;
}

CStr IniFile::GetValue(const CStr& section, const CStr& key) const
{
    for (const Section& s : m_sections)
    {
        if (s.name != section)
            continue;
        for (const auto& pair : s.pairs)
        {
            if (pair.first == key)
                return pair.second;
        }
        return {};
    }
    return {};
}

void IniFile::Parse(const CStrA& text)
{
    m_sections.clear();
    bool open = false;
    Section current;
    for (std::u16string& line : SplitLines(text))
    {
        // Blanks go before anything is looked for, inside names and values too: "my key = a b" is
        // stored as "mykey" and "ab", so lookups must use the packed name.
        std::u16string packed;
        for (char16_t c : line)
        {
            if (!IsAsciiSpace(c))
                packed.push_back(c);
        }
        // A ";" inside a value cuts it as well: "path=a;b" keeps only "a".
        const size_t comment = packed.find(u';');
        if (comment != std::u16string::npos)
            packed.resize(comment);
        if (packed.empty())
            continue;
        if (packed[0] == u'[')
        {
            // Pairs met before the first header stay collected and so join
            // the first section.
            if (open)
            {
                m_sections.push_back(std::move(current));
                current.pairs.clear();
            }
            std::u16string name = packed.substr(1);
            // Only the first "]" is removed and text after it stays, so "[a]b" names the section
            // "ab"; a header without "]" is accepted.
            const size_t close = name.find(u']');
            if (close != std::u16string::npos)
                name.erase(close, 1);
            current.name = CStr(name.data(), static_cast<u32>(name.size()));
            open = true;
            continue;
        }
        // A line without "=", or with nothing before it, is no pair.
        const size_t eq = packed.find(u'=');
        if (eq == std::u16string::npos || eq == 0)
            continue;
        // The first "=" splits, so "a=b=c" gives the value "b=c". "a=" is stored with an empty
        // value, which GetValue returns just as it does for a missing key.
        current.pairs.emplace_back(CStr(packed.data(), static_cast<u32>(eq)),
                                   CStr(packed.data() + eq + 1,
                                        static_cast<u32>(packed.size() - eq - 1)));
    }
    // The last section has no following header to store it. Without any header, the collected
    // pairs are dropped.
    if (open)
        m_sections.push_back(std::move(current));
}

bool LoadIniFile(IniFile& ini)
{
    const std::string path = plat::ResolvePath(WideToUtf8String(ini.GetPath()));
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() < CStrBase::kMaxLength)
        bytes.append(buffer, n);
    std::fclose(f);
    // The loop checks the size only between blocks, so the last append can pass the cap by up to
    // 4095 bytes.
    if (bytes.size() > CStrBase::kMaxLength)
        bytes.resize(CStrBase::kMaxLength);
    ini.Parse(CStrA(bytes.data(), static_cast<u32>(bytes.size())));
    return true;
}
