// The RDS-TMC receiver library "rdstmc.dll": thirteen functions that open a
// receiver port, tune the radio, decode RDS and TMC and keep the current
// traffic messages under handles. Linux has no such library, so the program
// supplies it as a built-in library of the platform layer (as gps/ does with
// its driver library); CRdsTmcDriver loads it by name. A file "librdstmc.so"
// in the program folder takes its place where the built-in one is not
// registered.
//
// Inside: one reader thread per open reads the port (rds_sources.h) and feeds
// the decoder (rds_decoder.h) under the library's lock, which every function
// takes too; what happens is posted to the window (message target) given to
// RdsTmc_InitV4. Every call returns within 500 ms; RdsTmc_Uninit stops the
// reader thread within a bounded wait and reports one that does not end.
//
// Here: the receiver library "rdstmc.dll", built in
// (plat::RegisterBuiltinLibraryOnce; a "librdstmc.so" of the program folder
// where it is not registered): thirteen RdsTmc_* functions, one reader thread
// per open, every call under the library's lock and within 500 ms.
#pragma once

#include "traffic/tmc_format.h"

#include <cstdint>

constexpr const char* kRdsTmcLibraryName = "rdstmc.dll";

// (window, port 1..8, baud rate, option word) → kRdsTmcInit…
using RdsTmcInitV4Fn = int32_t (*)(uint32_t window, int32_t port, int32_t baudRate, uint32_t option);
// ReInit, Uninit, GetRdsHealth, GetNextTmcHandle, ClearTmc, GetTmcHealth
using RdsTmcCallFn = int32_t (*)();
using RdsTmcControlTunerFn = int32_t (*)(int32_t command, int32_t frequency);
// out station number, out name of 10 characters with the terminator
using RdsTmcGetRdsStationFn = int32_t (*)(uint32_t* number, char16_t* name);
// out text of 66 characters with the terminator
using RdsTmcGetRadiotextFn = int32_t (*)(char16_t* text);
// out seven 16-bit words
using RdsTmcGetRdsTimeFn = int32_t (*)(uint16_t* time);
using RdsTmcReadTmcDataFn = int32_t (*)(uint32_t handle, TmcMessageRecord* record);
// out byte A, out byte B, out name of 10 characters with the terminator
using RdsTmcGetSvcProviderFn = int32_t (*)(uint8_t* a, uint8_t* b, char16_t* name);

constexpr int kRdsStationNameChars = 10;
constexpr int kRdsRadiotextChars = 66;
constexpr int kRdsTimeWords = 7;

// Messages the library posts to its window (value as said).
constexpr uint32_t kRdsMsgFrequency = 0x9001;   // value: frequency (100 kHz), detail 1
constexpr uint32_t kRdsMsgLost = 0x9002;        // no valid group for 5 s, or the port failed
constexpr uint32_t kRdsMsgReady = 0x9009;       // four valid groups of one station in a row
constexpr uint32_t kRdsMsgTmcAdded = 0x9010;    // value: handle
constexpr uint32_t kRdsMsgTmcUpdated = 0x9011;  // value: handle
constexpr uint32_t kRdsMsgTmcRemoved = 0x9012;  // value: handle
constexpr uint32_t kRdsMsgRadiotext = 0x9020;   // a new radiotext is complete
constexpr uint32_t kRdsMsgTime = 0x9021;        // a clock time was received
constexpr uint32_t kRdsMsgStation = 0x9023;     // the station or its name changed

// Results of RdsTmc_InitV4.
enum : int32_t
{
    kRdsTmcInitOk = 0,
    kRdsTmcInitPortFailed = 1,
    kRdsTmcInitLogFailed = 2,
    kRdsTmcInitSimFailed = 3,
    kRdsTmcInitThreadFailed = 4,
    kRdsTmcInitAlreadyOpen = 5,
};

// The option word the driver passes to RdsTmc_InitV4 (not used inside).
constexpr uint32_t kRdsTmcOptionWord = 0x0001;

// The entry-point names, in the driver's order.
constexpr const char* kRdsTmcEntryPoints[13] = {
    "RdsTmc_InitV4",       "RdsTmc_ReInit",         "RdsTmc_Uninit",     "RdsTmc_ControlTuner",
    "RdsTmc_GetRdsStation", "RdsTmc_GetRdsHealth",  "RdsTmc_GetRadiotext", "RdsTmc_GetRdsTime",
    "RdsTmc_GetNextTmcHandle", "RdsTmc_ReadTmcData", "RdsTmc_ClearTmc",   "RdsTmc_GetSvcProvider",
    "RdsTmc_GetTmcHealth",
};

// Registers the built-in "rdstmc.dll" unless a library of that name is
// registered already.
void RegisterRdsTmcLibrary();

// How long RdsTmc_Uninit and RdsTmc_ReInit wait for the reader thread.
constexpr uint32_t kRdsReaderStopMs = 400;
// How long the reader waits on the port per turn.
constexpr uint32_t kRdsReaderPollMs = 100;
