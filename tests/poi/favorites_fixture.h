// Shared helpers of the favourites tests: the sqlite3 shell on a real file,
// legacy favourites files from bytes, and favourites to add.
#pragma once

#include "core/str.h"
#include "core/text_convert.h"
#include "poi/favorites_db.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <string>
#include <vector>

// Runs one script through the sqlite3 shell on a file; its output.
inline std::string Shell(const std::string& file, const std::string& script)
{
    // The script goes through a file next to the set, so SQL with quotes such as catName='Cafés'
    // needs no escaping for the shell.
    const std::string scriptPath = file + ".sql";
    if (FILE* out = std::fopen(scriptPath.c_str(), "wb"))
    {
        std::fwrite(script.data(), 1, script.size(), out);
        std::fclose(out);
    }
    // The single quotes let a path hold spaces, so file itself must hold no single quote. 2>&1
    // puts the errors of sqlite3 into the output, where they make the caller's comparison fail.
    const std::string command = "sqlite3 -batch '" + file + "' < '" + scriptPath + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    std::remove(scriptPath.c_str());
    // Without its trailing newlines a one-value answer compares directly, as with "ok" or "kept".
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Bytes of a legacy favourites file, built field by field.
class LegacyBytes
{
public:
    // Low byte first: 3000 is 0xBB8 and is stored as B8 0B 00 00. The cast to unsigned makes the
    // shift act on the plain bit pattern of negative values too.
    LegacyBytes& I32(int32_t v)
    {
        for (int i = 0; i < 4; i++)
            m_bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    // The length counts UTF-16 units, not bytes, and no terminator follows: "555" takes 4 + 6 = 10
    // bytes.
    LegacyBytes& Text(const std::u16string& text)
    {
        I32(static_cast<int32_t>(text.size()));
        for (char16_t unit : text)
        {
            m_bytes.push_back(static_cast<char>(unit & 0xFF));
            m_bytes.push_back(static_cast<char>(unit >> 8));
        }
        return *this;
    }
    LegacyBytes& Header(const std::u16string& text)
    {
        I32(static_cast<int32_t>(text.size()));
        for (char16_t unit : text)
        {
            m_bytes.push_back(static_cast<char>(unit & 0xFF));
            m_bytes.push_back(static_cast<char>(unit >> 8));
        }
        return *this;
    }
    // The order of the fields is the format: name, note, latitude, longitude, then four more
    // texts.
    LegacyBytes& Record(const std::u16string& name, int32_t lat, int32_t lon)
    {
        return Text(name).Text(u"note " + name).I32(lat).I32(lon).Text(u"addr").Text(u"555").Text(u"m@x").Text(
            u"w.example");
    }
    const std::string& Bytes() const { return m_bytes; }
    // A size below the current one truncates the file; a larger one would pad it with zero bytes.
    LegacyBytes& Cut(size_t size)
    {
        m_bytes.resize(size);
        return *this;
    }

private:
    std::string m_bytes;
};

inline FavoriteRecord Favourite(const char16_t* name, i32 lat, i32 lon)
{
    FavoriteRecord record;
    record.name = name;
    record.lat = lat;
    record.lon = lon;
    return record;
}

inline std::string Utf8(const CStr& text)
{
    return WideToUtf8String(text);
}
