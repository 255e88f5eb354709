/*
 * Turns the compiled-in rows into an array sorted by code and a pointer index by code, both built
 * once on first use. Code lookups go through the index and fall back to one shared default row, so
 * callers need no null check. The row listing hands out the sorted array itself.
 */
#include "traffic/tmc_events.h"

#include <algorithm>
#include <iterator>

namespace
{
struct Row
{
    uint16_t code;
    uint8_t updateClass;
    uint8_t both;
    uint8_t closure;
    const char* text;
};

const Row kRows[] = {
#include "tmc_events_table.inc"
};

struct Table
{
    TmcEventInfo rows[std::size(kRows)];
    const TmcEventInfo* byCode[kTmcEventCount] = {};

    Table()
    {
        for (size_t i = 0; i < std::size(kRows); i++)
        {
            const Row& r = kRows[i];
            rows[i] = TmcEventInfo{r.code, r.updateClass, r.both != 0, r.closure != 0, r.text};
            if (r.code < kTmcEventCount)
                byCode[r.code] = &rows[i];
        }
        std::sort(std::begin(rows), std::end(rows),
                  [](const TmcEventInfo& a, const TmcEventInfo& b) { return a.code < b.code; });
        // Sorting moves rows to other slots while the pointers set above still name the old slots,
        // so the index is cleared and filled again from the final order.
        std::fill(std::begin(byCode), std::end(byCode), nullptr);
        for (const TmcEventInfo& row : rows)
            if (row.code < kTmcEventCount)
                byCode[row.code] = &row;
    }
};

const Table& GetTable()
{
    static const Table table;
    return table;
}
}

const TmcEventInfo& FindTmcEvent(uint32_t code)
{
    static const TmcEventInfo none;
    if (code >= kTmcEventCount)
        return none;
    const TmcEventInfo* row = GetTable().byCode[code];
    return row ? *row : none;
}

int TmcUpdateClass(uint32_t code)
{
    return FindTmcEvent(code).updateClass;
}

const TmcEventInfo* TmcEventRows(uint32_t& count)
{
    count = static_cast<uint32_t>(std::size(kRows));
    return GetTable().rows;
}
