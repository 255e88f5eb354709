/*
 * Walks the links of a message's road stretch straight from the location file, through a single
 * file position. BeginWalk finds the table, seeks the location entry and sets the step counters;
 * once it has returned true, NextLink is called until it gives an item that is not ok. ReadItem
 * feeds NextLink with links and steps. The range, counters and item budget belong to the object,
 * so it can hold one walk at a time.
 */
#include "traffic/tmc_location_file.h"

std::string MakeTmcDatPath(const std::string& folder)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + "vqdb_data/tmc.dat";
}

bool CTmcLocationFile::Open(const std::string& path)
{
    Close();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    m_pos = 0;
    // A file shorter than the header still opens, with the missing words set to 0. A data start of
    // 0 then makes FindTable find nothing.
    for (uint32_t& word : header)
        if (!Read32(word))
            word = 0;
    return true;
}

void CTmcLocationFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    range = TmcRange{};
}

bool CTmcLocationFile::SeekTo(uint64_t position)
{
    // The upper limit keeps the cast from overflowing on platforms where long has 32 bits.
    if (!m_file || position > 0x7FFFFFFF || std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    m_pos = position;
    return true;
}

bool CTmcLocationFile::Read(void* out, size_t size)
{
    if (!m_file || std::fread(out, 1, size, m_file) != size)
        return false;
    m_pos += size;
    return true;
}

bool CTmcLocationFile::Read32(uint32_t& out)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16
          | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

TmcRange CTmcLocationFile::FindTable(uint8_t high, uint8_t low)
{
    range = TmcRange{};
    const uint16_t key = TmcTableKey(high, low);
    const uint32_t dataStart = header[2];
    if (!SeekTo(header[1]))
        return range;
    while (m_pos + kTmcIndexEntrySize <= dataStart)
    {
        uint8_t entry[kTmcIndexEntrySize];
        if (!Read(entry, sizeof entry))
            return range;
        const uint16_t entryKey = static_cast<uint16_t>(entry[0] | entry[1] << 8);
        if (entryKey != key)
            continue;
        const uint32_t offset = static_cast<uint32_t>(entry[2]) | static_cast<uint32_t>(entry[3]) << 8
                                | static_cast<uint32_t>(entry[4]) << 16 | static_cast<uint32_t>(entry[5]) << 24;
        uint64_t end = header[3];
        // An index entry holds only a start, so a table ends where the next entry's data begins,
        // or at the header's data end for the last one. With data start 28 and offsets 0 and 50,
        // the first table spans 28 to 78.
        if (m_pos + kTmcIndexEntrySize <= dataStart)
        {
            uint8_t next[kTmcIndexEntrySize];
            if (!Read(next, sizeof next))
                return range;
            end = static_cast<uint64_t>(dataStart) + (static_cast<uint32_t>(next[2]) | static_cast<uint32_t>(next[3]) << 8
                                                      | static_cast<uint32_t>(next[4]) << 16
                                                      | static_cast<uint32_t>(next[5]) << 24);
        }
        const uint64_t start = static_cast<uint64_t>(dataStart) + offset;
        if (start > 0xFFFFFFFFu || end > 0xFFFFFFFFu)
            return range;
        range = TmcRange{static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
        return range;
    }
    return range;
}

void CTmcLocationFile::ResetBudget()
{
    // The smallest item takes 5 bytes, so a 50-byte range gives a budget of 11. Without this limit
    // a back-reference that leads to itself would loop forever.
    m_budget = range.Empty() ? 0 : (range.end - range.start) / kTmcLinkItemSize + 1;
}

// Scans in file order without following back-references. On success the file stands just after the
// matching location item, where ReadItem carries on.
bool CTmcLocationFile::SeekLocation(TmcRange r, uint16_t location, uint32_t direction)
{
    if (r.Empty() || !SeekTo(r.start))
        return false;
    // A direction item holds for the location entries after it, so the scan has to remember the
    // last one seen; entries before any direction item count as direction 0.
    uint32_t current = 0;
    while (m_pos < r.end)
    {
        uint32_t word = 0;
        if (!Read32(word))
            return false;
        if (word != kTmcControlMarker)
        {
            // The side byte must be consumed too, or the next 32-bit word would be read out of
            // step.
            uint8_t side = 0;
            if (!Read(&side, 1))
                return false;
            continue;
        }
        uint32_t control = 0;
        if (!Read32(control))
            return false;
        const uint8_t type = static_cast<uint8_t>(control >> 24);
        if (type == kTmcDirection0)
            current = 0;
        else if (type == kTmcDirection1)
            current = 1;
        else if (type == kTmcLocation && (control & 0xFFFF) == location && current == direction)
            return true;
    }
    return false;
}

// Direction and location items are read past and cost only budget; a link, a step or an end leaves
// the loop.
TmcItem CTmcLocationFile::ReadItem()
{
    TmcItem item;
    for (;;)
    {
        // Only inside the table's data, and never more items than it holds.
        if (m_budget == 0 || m_pos < range.start || m_pos + 4 > range.end)
            return item;
        m_budget--;
        uint32_t word = 0;
        if (!Read32(word))
            return item;
        if (word != kTmcControlMarker)
        {
            uint8_t side = 0;
            if (!Read(&side, 1))
                return item;
            item.ok = true;
            item.linkId = word;
            item.side = side;
            return item;
        }
        uint32_t control = 0;
        if (!Read32(control))
            return item;
        const uint8_t type = static_cast<uint8_t>(control >> 24);
        if (type == kTmcStep)
        {
            item.ok = true;
            item.stepValue = control & 0xFFFF;
            return item;
        }
        if (type == kTmcChainEnd)
            return item;
        if (type == kTmcBackRef)
        {
            // The distance counts from just after this item, where m_pos already stands: an item
            // at 100 with value 48 leads to 60. Testing back against m_pos first keeps the
            // unsigned subtraction from wrapping.
            const uint32_t back = control & 0xFFFFFF;
            if (back > m_pos || m_pos - back < range.start || !SeekTo(m_pos - back))
                return item;
        }
    }
}

TmcItem CTmcLocationFile::NextLink()
{
    for (;;)
    {
        TmcItem item = ReadItem();
        if (item.ok && item.linkId != 0xFFFFFFFF)
            return item;
        if (item.ok)
        {
            // A step to the next location.
            const uint32_t left = stepsLeft;
            // With extent 1 the count starts at 2: the first step leaves 1 and the walk goes on,
            // the second finds 1 and ends this direction.
            stepsLeft = left > 0 ? left - 1 : 0;
            stepsTaken++;
            lastStepValue = item.stepValue;
            if (left != 1)
                continue;
        }
        // This direction has ended; the other one follows from the last
        // location reached, when a step was passed at all.
        if (reversePending && stepsTaken > 0)
        {
            // Cleared before the seek so that the way back is walked at most once.
            reversePending = 0;
            wantedDirection = wantedDirection ? 0 : 1;
            if (SeekLocation(range, static_cast<uint16_t>(lastStepValue), wantedDirection))
            {
                // The way back gets as many steps as were really passed, which is fewer than
                // extent + 1 when the chain ended early.
                stepsLeft = stepsTaken;
                ResetBudget();
                continue;
            }
        }
        reversePending = 0;
        return TmcItem{};
    }
}

bool CTmcLocationFile::BeginWalk(const TmcMessageRecord& record)
{
    stepsLeft = 0;
    stepsTaken = 0;
    reversePending = 0;
    if (!m_file)
        return false;
    // FindTable also stores its result in range, which ResetBudget, ReadItem and the reverse seek
    // rely on.
    const TmcRange r = FindTable(record.KeyHigh(), record.KeyLow());
    if (r.Empty())
        return false;
    wantedDirection = record.Direction() == 0 ? 1 : 0;
    if (!SeekLocation(r, record.Location(), wantedDirection))
        return false;
    stepsLeft = record.Extent() + 1u;
    reversePending = record.BothDirections() ? 1 : 0;
    ResetBudget();
    return true;
}
