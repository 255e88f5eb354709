// Layout of the shapes files ("sh", magic "VQ1DBSH2"), shared by the reader
// (mapdata/shape_db.cpp, mapdata/shape_cell.cpp) and the writer
// (tools/mapwrite/shapes_writer.cpp). A shapes file is a container file
// (mapdata/container_format.h) with four chunks:
//
//   "SHMA" master    u16 level count L, then L level records of 26 bytes:
//                    u16 cell capacity (shape ids per cell; level 0's counts),
//                    u32 root directory record, five u32 kept as they are
//   "SHDE" master    u32 record count R, then R directory records of 28 bytes:
//                    u32 child 0, u32 child 1, u32 cell entry (0xFFFFFFFF for
//                    none), rectangle as four i32 (max x, min y, min x, max y)
//   "SHCB" indexed   entry e: the LZMA-packed blob of cell e
//   "SHCE" indexed   required, not read
//
// Ids: shape id s of a file with first id F and level-0 cell capacity C is
// element (s - F) mod C of cell id F + (s - F) / C; cell id c is directory
// record c - F + 1. Record 0's rectangle covers the whole file.
//
// Cell blob: a header of ten u32 words, then the data area; every offset in
// the blob counts from the start of the data area (blob byte 40).
//   word 0     cell entry          (rewritten on load from the directory)
//   words 1-4  rectangle           (rewritten on load from the directory)
//   word 5     element count E
//   word 6     directory word count D
//   word 7     directory offset
//   word 8     element record size S
//   word 9     name count N in bits 0-30; bit 31: names may hold a native and
//              a Latin form split by the character 7
// Data area, in this order: the name list (N entries of a u16 length n and
// the text: n UTF-16 units below map data version 2064, n bytes of UTF-8 from
// 2064 on), the directory (D u32 offsets: 0 element table, 1 point table,
// 2 part table, 3 and up further tables carried along; 0 marks an absent
// table), the element table (E records of S bytes), then the other tables.
// Points are i32 x, i32 y, stored shifted right by 5 + level bits; parts are
// u32 first point, u32 point count.
#pragma once

#include "core/types.h"

inline constexpr char kShapeMasterTag[] = "SHMA";
inline constexpr char kShapeDirectoryTag[] = "SHDE";
inline constexpr char kShapeCellBlobTag[] = "SHCB";
inline constexpr char kShapeCellExtraTag[] = "SHCE";

inline constexpr u32 kShapeLevelRecordSize = 26;
inline constexpr u32 kShapeLevelValueCount = 5;
inline constexpr u32 kShapeDirRecordSize = 28;
inline constexpr u32 kShapeNone = 0xFFFFFFFFu;

// Cell blob header.
inline constexpr u32 kShapeCellHeaderSize = 40;
inline constexpr u32 kShapeCellHeaderWords = 10;
inline constexpr u32 kShapeWordCellEntry = 0;
inline constexpr u32 kShapeWordRect = 1; // words 1 to 4
inline constexpr u32 kShapeWordElementCount = 5;
inline constexpr u32 kShapeWordDirCount = 6;
inline constexpr u32 kShapeWordDirOffset = 7;
inline constexpr u32 kShapeWordRecordSize = 8;
inline constexpr u32 kShapeWordNames = 9;
inline constexpr u32 kShapeNameCountMask = 0x7FFFFFFFu;
inline constexpr u32 kShapeNativeLatinFlag = 0x80000000u;

// Directory words of a cell.
inline constexpr u32 kShapeDirElements = 0;
inline constexpr u32 kShapeDirPoints = 1;
inline constexpr u32 kShapeDirParts = 2;

inline constexpr u32 kShapePointSize = 8;
inline constexpr u32 kShapePartSize = 8;

// Element record fields.
inline constexpr u32 kShapeElemValueAt = 4;       // u32 copied into road link descriptions
inline constexpr u32 kShapeElemFirstPartAt = 8;   // u32
inline constexpr u32 kShapeElemNameAt = 12;       // u32 index into the name list
inline constexpr u32 kShapeElemAttributesAt = 22; // u16
inline constexpr u32 kShapeElemPartCountAt = 24;  // u16
inline constexpr u32 kShapeElemFlagsAt = 26;      // u16 copied into road link descriptions
inline constexpr u32 kShapeElemClassAt = 28;      // u8
// The smallest record that holds every field read; the writer's size.
inline constexpr u32 kShapeElemMinSize = 29;
inline constexpr u32 kShapeElemRecordSize = 32;

inline constexpr u8 kShapeRoadClass = 1;

// Names: UTF-8 from this map data version on, UTF-16 below it; longer names
// refuse the cell.
inline constexpr u32 kShapeUtf8NamesVersion = 2064;
inline constexpr u32 kShapeMaxNameLength = 1024;
inline constexpr char16_t kShapeNativeLatinSplit = 7;

// A cell blob is refused for filtered loading above this size.
inline constexpr u32 kShapeFilterMaxBlob = 0x80000;

// Points are stored shifted right by this plus the level.
inline constexpr u32 kShapePointShift = 5;
