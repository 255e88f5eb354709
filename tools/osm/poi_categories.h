// The point-of-interest categories of the map data, from the table in
// data/poi_categories.txt (compiled into the tools): category ids (7000 for
// no other category, then the menus' codes), their short names, and the OpenStreetMap tags that select them. The
// shapes and the address database number their points' categories by it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PoiCategory
{
    uint16_t id = 0;
    std::string name;
    // key and value; an empty value stands for any value but "no".
    std::vector<std::pair<std::string, std::string>> tags;
};

// The compiled-in table, in file order.
const std::vector<PoiCategory>& PoiCategories();

// Reads the table's text: "ID NAME key=value key=* ..." per line, "#"
// comments and blank lines skipped. Ids lie in 7000 to 9999, each once, with
// 7000 first.
bool ParsePoiCategories(std::string_view text, std::vector<PoiCategory>& out, std::string& error);

// The category of a point whose tags Get gives (null for a missing key):
// the first key=value that matches in table order, else the first key=*.
// 0 when none matches.
template <class GetTag> uint16_t FindPoiCategory(const std::vector<PoiCategory>& table, GetTag get)
{
    uint16_t wildcard = 0;
    for (const PoiCategory& c : table)
    {
        for (const auto& [key, value] : c.tags)
        {
            const char* v = get(key.c_str());
            if (!v)
                continue;
            if (value.empty())
            {
                if (wildcard == 0 && std::string_view(v) != "no")
                    wildcard = c.id;
            }
            else if (value == v)
            {
                return c.id;
            }
        }
    }
    return wildcard;
}
