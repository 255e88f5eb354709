// The binary messages of the command interface: every request, reply and
// callback is a 16-byte header followed by a payload. Numbers are
// little-endian, texts UTF-16LE. Shared by the dispatcher (commapi.cpp), its
// transports and the tests, which build the same frames with python3.
#pragma once

#include "core/types.h"

#include <cstddef>

// Header: total length (header and payload), version, header size, code, 0.
constexpr u32 kCommHeaderSize = 16;
constexpr u16 kCommVersion = 1;
constexpr size_t kCommOffsetLength = 0;
constexpr size_t kCommOffsetVersion = 4;
constexpr size_t kCommOffsetHeaderSize = 6;
constexpr size_t kCommOffsetCode = 8;
constexpr size_t kCommOffsetReserved = 12;

// Requests.
constexpr u32 kCommNavigateToPoint = 4096;    // i32 lat, i32 lon [u32 flags present, u32 flags]
constexpr u32 kCommGetFix = 4097;             // -> CommPositionRecord
constexpr u32 kCommBringToFront = 4098;       //
constexpr u32 kCommMinimize = 4099;           //
constexpr u32 kCommMessageBox = 4100;         // u32 n, n UTF-16 units, i32 wait, i32 type
constexpr u32 kCommNavigatePoints = 4101;     // u32 n, n x (i32 lat, i32 lon), u32 flags
constexpr u32 kCommNoOperation = 4102;        //
constexpr u32 kCommNavigateAddresses = 4103;  // u32 n, n x 500-byte entries, u32 flags
constexpr u32 kCommLookupAddress = 4104;      // 4 bytes, zero-terminated UTF-16 query
constexpr u32 kCommQuit = 4105;               //
constexpr u32 kCommShowOnMap = 4106;          // i32 lat, i32 lon [u32 zoom present, i32 zoom]

// Replies.
constexpr u32 kCommReplySuccess = 0x10000001;
constexpr u32 kCommReplyFailure = 0x10000002;

// Callbacks the navigator sends.
constexpr u32 kCommCallbackQuitting = 1;
constexpr u32 kCommCallbackNavigationCancelled = 2;
constexpr u32 kCommCallbackRouteReady = 4;
constexpr u32 kCommCallbackWaypointOrder = 257;
constexpr u32 kCommCallbackStarted = 258;
constexpr u32 kCommCallbackNoFix = 260;
constexpr u32 kCommCallbackAddressNotFound = 261;

// Transports (the dispatcher's transport field).
constexpr u32 kCommTransportTcp = 1;
constexpr u32 kCommTransportBluetooth = 2;
constexpr u32 kCommTransportSerial = 4;

// CommRouteFlags: which route type "Navigate" gets.
constexpr u32 kCommRouteFlagBit0 = 0x1;
constexpr u32 kCommRouteFlagBit2 = 0x4;
constexpr u32 kCommRouteFlagOptimise = 0x100; // "#WP_OPTIM"

// CommPositionRecord: 256 bytes.
constexpr u32 kCommPositionRecordSize = 256;
constexpr size_t kCommPosMask = 0;
constexpr size_t kCommPosLatitude = 4;
constexpr size_t kCommPosLongitude = 8;
constexpr size_t kCommPosAltitude = 12;
constexpr size_t kCommPosReserved1 = 16; // the geoid separation is not sent
constexpr size_t kCommPosSpeed = 20;
constexpr size_t kCommPosCourse = 24;
constexpr size_t kCommPosHdop = 28;
constexpr size_t kCommPosVdop = 32;
constexpr size_t kCommPosFixType = 36;
constexpr size_t kCommPosTime = 40;        // u64 seconds
constexpr size_t kCommPosSatsInView = 48;  // 12 x {u32 number, u16 elevation, u16 azimuth, u16 snr, u16 0}
constexpr size_t kCommPosSatEntrySize = 12;
constexpr size_t kCommPosSatsInViewCount = 192;
constexpr size_t kCommPosSatsUsed = 196; // 12 x u32
constexpr size_t kCommPosSatsUsedCount = 244;
constexpr size_t kCommPosTimeStamp = 248;
constexpr u32 kCommMaxSatellites = 12;

// CommAddressResult: 500 bytes.
constexpr u32 kCommAddressResultSize = 500;
constexpr size_t kCommAddrLatitude = 0;
constexpr size_t kCommAddrLongitude = 4;
constexpr size_t kCommAddrKind = 8;
constexpr size_t kCommAddrText = 12; // 488 bytes: at most 243 units and the terminator
constexpr u32 kCommAddrMaxTextUnits = 243;
constexpr u32 kCommAddressKindName = 2;  // municipality or street
constexpr u32 kCommAddressKindHouse = 3; // house number

// Request 4103: each entry is 500 bytes, its query starting 4 bytes in.
constexpr u32 kCommAddressEntrySize = 500;
constexpr u32 kCommAddressEntryQueryOffset = 4;
constexpr u32 kCommAddressEntryQueryUnits = (kCommAddressEntrySize - kCommAddressEntryQueryOffset) / 2; // 248
