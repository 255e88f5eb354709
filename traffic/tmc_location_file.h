// CTmcLocationFile: reads the location file "tmc.dat" (layout in
// tmc_format.h): finds a location table's data, positions itself on a
// location's entry in one direction, and hands out the links of that location
// and of the next ones along the road, counting location steps against the
// message's extent; for a message of both directions the same stretch is
// walked again the other way.
//
// The file is untrusted: every walk stays inside the table's range and the
// file, a back-reference out of the range ends it, no walk reads more items
// than the range holds, and a reverse walk runs only from a step the first
// walk passed. Used by the message store on the main thread.
//
// Here: CTmcLocationFile walks stay in the table's range and the file, a
// back-reference out of it ends the walk, no walk reads more items than the
// range holds, a reverse walk needs a step.
#pragma once

#include "traffic/tmc_format.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The program folder's location file: folder + "/vqdb_data/tmc.dat".
std::string MakeTmcDatPath(const std::string& folder);

struct TmcItem
{
    bool ok = false;             // false: end of the chain, the range or the file
    uint32_t linkId = 0xFFFFFFFF; // 0xFFFFFFFF for a step
    uint8_t side = 0;
    uint32_t stepValue = 0;
};

struct TmcRange
{
    uint32_t start = 0;
    uint32_t end = 0;
    bool Empty() const { return start >= end; }
};

class CTmcLocationFile
{
public:
    CTmcLocationFile() = default;
    ~CTmcLocationFile() { Close(); }
    CTmcLocationFile(const CTmcLocationFile&) = delete;
    CTmcLocationFile& operator=(const CTmcLocationFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    TmcRange FindTable(uint8_t high, uint8_t low);
    bool SeekLocation(TmcRange range, uint16_t location, uint32_t direction);
    TmcItem ReadItem();
    // The next link of the walk; link id 0xFFFFFFFF (side 0) when it has ended.
    TmcItem NextLink();

    // Sets up the walk of a message: its table, its location entry in the
    // wanted direction (1 for direction byte 0, else 0), extent + 1 steps,
    // and the reverse walk for an event of both directions. False when the
    // message names nothing in the file.
    bool BeginWalk(const TmcMessageRecord& record);

    uint32_t header[4] = {};
    TmcRange range;
    uint32_t wantedDirection = 0;
    uint32_t stepsLeft = 0;
    uint32_t stepsTaken = 0;
    uint32_t lastStepValue = 0;
    uint32_t reversePending = 0;

private:
    bool Read(void* out, size_t size);
    bool Read32(uint32_t& out);
    bool SeekTo(uint64_t position);
    // The items a walk may still read (the range's size over the smallest item).
    void ResetBudget();

    std::FILE* m_file = nullptr;
    uint64_t m_pos = 0;
    uint32_t m_budget = 0;
};
