// Layout constants of the speed restriction files ("<country>.sr", magic
// "SRDB"), shared by the reader (addressdb/speed_restriction.*) and the
// writer (tools/speedwrite/). The file is a sectioned data file
// (core/data_file_format.h) with two sections:
//
//   0 conditions  u32 text index (a record of section 1; 0xFFFFFFFF: none),
//                 u16 speed value, u8 direction type, u8 more (non-zero: the
//                 next record belongs to the same chain)
//   1 texts       a u16 byte length and that many bytes of UTF-8: a time
//                 domain (addressdb/time_domain.h)
//
// A chain is a run of consecutive conditions ending at the first whose "more"
// byte is 0. Direction type 2 applies only to travel from the link's start to
// its end, 3 only to the other way, any other value (1 by default) to both.
//
// Speed value (u16, the same in a link's speed attribute and in the file):
// the low 15 bits are the limit in km/h, bit 15 a flag the speed sign shows
// with it. A link attribute whose low 15 bits are 256 or more refers to the
// chain whose first condition has the index (low 15 bits) - 256.
#pragma once

#include "core/data_file_format.h"
#include "core/types.h"

inline constexpr u32 kSpeedRestrictionVersion = 0x01000000;

enum SpeedRestrictionSection : u32
{
    kSpeedSectionConditions = 0,
    kSpeedSectionTexts = 1,
    kSpeedSectionCount = 2,
};

inline constexpr u32 kSpeedNoText = 0xFFFFFFFF;
inline constexpr u32 kSpeedConditionSize = 8;
inline constexpr u32 kSpeedTextMinSize = 2;

inline constexpr u16 kSpeedLimitMask = 0x7FFF;
inline constexpr u16 kSpeedFlag = 0x8000;
// Link attributes from here on refer to a chain.
inline constexpr u16 kSpeedChainBase = 256;
// The highest condition index a link attribute can refer to.
inline constexpr u32 kSpeedMaxChainIndex = kSpeedLimitMask - kSpeedChainBase;

inline constexpr u8 kSpeedBothDirections = 1;
inline constexpr u8 kSpeedStartToEnd = 2;
inline constexpr u8 kSpeedEndToStart = 3;
