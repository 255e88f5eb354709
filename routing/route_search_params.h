// The values every route search reads: the parameter block (U-turn
// surcharge, expansion budgets, the five values of "hl.cfg", the estimate's
// multiplier tables), the per-mode estimate factors, the border-crossing
// surcharges, the routing mode and the start-penalty switch.
//
// They belong to one RoutingContext. The routing worker owns the program's
// context and runs one calculation at a time on it, so nothing here is
// locked; tests make their own.
//
// "hl.cfg" lies in the program folder and is read with the C library at the
// start of every plan: one number per line, in the order far distance, near
// distance, far factor, middle factor, near factor. For a start in a region
// whose code begins with "rus" the file holds two groups of five and the
// second one counts.
//
// RouteSearchParams: U-turn surcharge 20000, budgets 100/20, the five "hl.cfg"
// values (100000, 10000, 1, 1, 1 by default), multiplier tables.
// RoutingContext: the worker's process-wide values: parameter block, per-mode
// estimate factors, BorderCrossingSurcharge 5000/5000/0/0, RouteSearchMode,
// StartPenaltySwitch, raw graph-cell loads, memory reserve, the planners'
// scratch tables. Per-mode tables have four entries; modes 4..7 use mode % 4.
//
// "hl.cfg" (GetAppFolder() + "/hl.cfg", read with the C library, not the
// virtual file system): one number per line ("%u" without wrapping: a negative
// or over-32-bit number is skipped like a line without one), read through a
// 256-byte buffer, so a longer line comes in pieces. LoadRouteParameterFile
// reads it at every plan in effect: the context remembers what the file gave
// with its stamp (device, inode, size, times of change), or the folder's stamp
// while it is missing, and a plan whose one look finds the stamp unchanged
// takes that; plans within 10 ms of the last look take it without a system
// call; a stamp less than 2 s old (a change in the same tick would not show)
// is not relied on.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

struct RouteSearchParams
{
    // Added when the final approach turns back along the link of arrival;
    // the graph searches use it shifted right by 8. Changed between searches.
    u32 uTurnSurcharge = 20000;
    // Expansion budget units of the search between cells after a first route
    // was found: plan modes 2 and 3, and plan mode 1. Reset at every plan.
    u16 laterModeBudget = 20;
    u16 firstModeBudget = 100;
    // "hl.cfg": distance bands in metres and the estimate factor of each band.
    u32 farDistance = 100000;
    u32 nearDistance = 10000;
    u32 farFactor = 1;
    u32 middleFactor = 1;
    u32 nearFactor = 1;
    // The level rule: beyond this many metres (east-west and north-south)
    // of both ends of a plan, only graph nodes of the mode's network level
    // (the compiler's road classes) are expanded, so a long plan climbs onto
    // the main roads. 0xFFFFFFFF expands every node.
    u32 levelRadius = 3000;
    // Numerators of the estimate by routing mode, and the divisor and
    // multiplier of each heuristic variant.
    std::array<u32, 4> modeMultipliers = {1, 1, 1, 1};
    std::array<u32, 3> variantDivisors = {1, 1, 1};
    std::array<u32, 3> variantMultipliers = {1, 1, 1};
};

// Budgets a plan starts from.
constexpr u16 kFirstModeBudget = 100;
constexpr u16 kLaterModeBudget = 20;
// Below this much available memory a graph-cell load tells the plan to stop.
constexpr u64 kRoutingMemoryReserve = 32ull * 1024 * 1024;

// How far a calculation has come, as RoutingProgressSignal hands it out.
struct RoutingProgress
{
    u32 kind = 1;
    u32 percent = 0;  // 0..100
    u32 perMille = 0; // 0..1000
    u32 expanded = 0; // states expanded so far, the in-cell searches of the unpacking included
};

// Identity and times of change of a file or folder as the system gives them
// (all 0 when it cannot be had).
struct FileStamp
{
    u64 device = 0, inode = 0, size = 0;
    i64 modifiedNs = 0, changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// What a read of "hl.cfg" found, so the next plan need not read an unchanged
// file again (or look for a missing one): the values it gave, or the stamp
// of the folder that lacked it. A stamp whose time of change lies within two
// seconds of the read vouches for nothing, as a change in the same tick of
// the file system's clock would leave it as it was. A look at the file system
// costs a system call, more than a plan inside a small cell takes to run, so
// plans that follow one another within kParameterFileLookMs of the last look
// take the memo as it stands: a change is seen by the first plan after that.
constexpr u32 kParameterFileLookMs = 10;

struct ParameterFileMemo
{
    bool valid = false;
    u64 lookedAtMs = 0; // when the file system was last looked at (monotonic, coarse)
    CStr askedPath;     // the path asked for
    std::string folder; // the folder holding it
    u32 groups = 0;
    bool missing = false;
    std::string file; // the file read: the path, or its case-insensitive match
    FileStamp stamp;  // the file's, or the folder's when the file is missing
    u32 fields = 0;   // how many of the five values the file set (in order)
    std::array<u32, 5> values = {};
};

struct PlannerScratch; // routing/route_planner.h

// The route planners' scratch tables (search workspaces, positions on the
// sphere), made at the first plan and kept for every later one on the same
// context: a planner made for one calculation then costs no table set-up.
// Plans on one context run one at a time, as the context's values do. A
// copied context starts without tables of its own.
class PlannerScratchHolder
{
public:
    PlannerScratchHolder();
    PlannerScratchHolder(const PlannerScratchHolder&);
    PlannerScratchHolder& operator=(const PlannerScratchHolder&);
    ~PlannerScratchHolder();
    PlannerScratch& Get();

private:
    std::unique_ptr<PlannerScratch> m_scratch;
};

// One routing worker's process-wide values. The per-mode tables hold four
// entries; routing modes 4..7 use the entry of mode % 4.
struct RoutingContext
{
    RouteSearchParams params;
    // The estimate factor last chosen for each mode; entry 0 starts from the
    // far factor (here and at the start of every plan).
    std::array<u32, 4> estimateFactors = {params.farFactor, 0, 0, 0};
    // Added to the cost of a state reached across a network-file border.
    std::array<u32, 4> BorderCrossingSurcharge = {5000, 5000, 0, 0};
    // The routing mode of every search and cell load; set by each planner.
    u32 RouteSearchMode = 0;
    // 0 while the vehicle stands still without a route from the GPS position.
    u8 StartPenaltySwitch = 1;
    // Graph cells load without the stored link overrides while set.
    bool rawCellLoads = false;
    // The parameter file; empty means GetAppFolder() + "/hl.cfg".
    CStr parameterFile;
    // What the last read of it found (ParameterFileMemo).
    ParameterFileMemo parameterMemo;
    // Available memory below which the graph-cell cache reports low memory.
    u64 memoryReserve = kRoutingMemoryReserve;
    // Set by a plan that found nothing and retries the destination's graph
    // nodes once; every plan clears it when it starts.
    bool retryFlag = false;
    // Receives the planner's progress records on the worker thread (at most
    // every 500 ms, and at the start and end of a plan); receivers hand work
    // to the main thread themselves.
    CSignalPtr<void(const RoutingProgress&)> RoutingProgressSignal;
    // Tests: the search between cells runs without an expansion budget.
    bool unlimitedBudget = false;
    PlannerScratchHolder scratch;

    u32 ModeMultiplier(u32 mode) const { return params.modeMultipliers[mode % 4]; }
    u32& EstimateFactor(u32 mode) { return estimateFactors[mode % 4]; }
    u32 BorderSurcharge(u32 mode) const { return BorderCrossingSurcharge[mode % 4]; }
};

// Reads "hl.cfg" into the context's parameter block after resetting the two
// budgets to 100 and 20. regionCode is the start node's region code. A file
// that cannot be opened leaves every value as it is.
void LoadRouteParameterFile(RoutingContext& context, const CStr& regionCode);

// The parameter file the context names, else GetAppFolder() + "/hl.cfg".
CStr RouteParameterFilePath(const RoutingContext& context);

// Number of five-value groups the file holds for a region: 2 for a code
// starting with "rus", else 1.
u32 RouteParameterGroups(const CStr& regionCode);

// Reads up to groups x 5 values from an open text file into params, line by
// line through a 256-byte buffer (a longer line is read in pieces). A line
// or piece without a number, or with a negative or over-32-bit one, is
// skipped. Returns the number of values taken.
u32 ReadRouteParameters(std::FILE* file, RouteSearchParams& params, u32 groups);

// The value "%u" would take from the start of text, refusing what it would
// wrap: false when the text does not start (after white space) with an
// optionally signed decimal number, or when it is negative or above 2^32 - 1.
bool ScanUnsigned(const char* text, u32& value);
