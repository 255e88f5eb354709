// The small text files of the kernel's device classes (/sys): one value a
// file, read whole and trimmed, and the small numbers they hold. Inside the
// layer only.
//
// Here: (inside the layer) small /sys attribute files and the numbers in them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace plat
{
// The file's text (at most 256 bytes) without trailing blanks and line ends;
// empty when it cannot be read.
inline std::string ReadSmallFile(const std::string& path)
{
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
    {
        char buffer[256];
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        out.assign(buffer, n);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// "123" -> 123; -1 unless the text is 1 to maxDigits decimal digits.
inline int ParseDecimalDigits(const std::string& text, size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return -1;
    int n = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}
} // namespace plat
