/*
 * Parses the category table in one pass, line by line, into a list in file order, and stops at the
 * first bad line with a message naming it. PoiCategories runs this once over the compiled-in text
 * and hands out the same list from then on. After a failure the output list may still hold the
 * rows read so far, so callers must heed the result.
 */
#include "tools/osm/poi_categories.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

// The text of data/poi_categories.txt, made into a source by the build.
extern const char kPoiCategoryTable[];

bool ParsePoiCategories(std::string_view text, std::vector<PoiCategory>& out, std::string& error)
{
    out.clear();
    size_t lineNumber = 0;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline: end is then npos, the substr above takes all that is
        // left, and the emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<std::string_view> words;
        size_t at = 0;
        while (at < line.size())
        {
            const size_t start = line.find_first_not_of(" \t", at);
            if (start == std::string_view::npos)
                break;
            const size_t stop = std::min(line.find_first_of(" \t", start), line.size());
            words.push_back(line.substr(start, stop - start));
            at = stop;
        }
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        PoiCategory c;
        unsigned id = 0;
        const auto [ptr, ec] = std::from_chars(words[0].data(), words[0].data() + words[0].size(), id);
        // from_chars stops without an error at the first non-digit, so the pointer test is what
        // refuses "7010x"; ec covers a word with no leading digits and overflow.
        if (ec != std::errc() || ptr != words[0].data() + words[0].size() || words.size() < 2)
        {
            error = where + "an id and a name must come first";
            return false;
        }
        // The address database keeps categories 7000 to 9999; 7000 (no other
        // category) comes first.
        if (id < 7000 || id > 9999 || (out.empty() != (id == 7000)))
        {
            error = where + "ids lie in 7000 to 9999, with 7000 first";
            return false;
        }
        // A second 7000 has already failed the test above, so this catches repeats of the other
        // ids.
        for (const PoiCategory& earlier : out)
            if (earlier.id == id)
            {
                error = where + "an id given twice";
                return false;
            }
        c.id = static_cast<uint16_t>(id);
        c.name = std::string(words[1]);
        for (size_t i = 2; i < words.size(); i++)
        {
            const size_t eq = words[i].find('=');
            if (eq == 0 || eq == std::string_view::npos || eq + 1 == words[i].size())
            {
                error = where + "a tag is key=value or key=*";
                return false;
            }
            const std::string_view value = words[i].substr(eq + 1);
            // "*" is stored as an empty value, which FindPoiCategory takes as the wildcard; "key="
            // was refused above, so the two cannot be confused. The split is at the first "=":
            // "a=b=c" gives key "a" and value "b=c".
            c.tags.emplace_back(std::string(words[i].substr(0, eq)), value == "*" ? std::string() : std::string(value));
        }
        out.push_back(std::move(c));
    }
    if (out.empty())
    {
        error = "no category";
        return false;
    }
    return true;
}

const std::vector<PoiCategory>& PoiCategories()
{
    static const std::vector<PoiCategory> table = [] {
        std::vector<PoiCategory> t;
        std::string error;
        if (!ParsePoiCategories(kPoiCategoryTable, t, error))
        {
            // The table is part of the build; a broken one is a build fault.
            std::fprintf(stderr, "data/poi_categories.txt: %s\n", error.c_str());
            std::abort();
        }
        return t;
    }();
    return table;
}
