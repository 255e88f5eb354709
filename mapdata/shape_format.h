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
//
// Codes: this header names the element classes, the class words (road classes
// and marks, area classes, railway classes, settlement sizes; point-of-interest
// categories are the ids of data/poi_categories.txt) and the direction codes
// that the compiler writes and the scene keys its styles on; the element
// record holds the segment link (offset 0) and the direction code (offset 29).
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
inline constexpr u32 kShapeElemSegmentLinkAt = 0; // u32 road link the element draws (traffic segments)
inline constexpr u32 kShapeElemValueAt = 4;       // u32 copied into road link descriptions (traffic ratio)
inline constexpr u32 kShapeElemFirstPartAt = 8;   // u32
inline constexpr u32 kShapeElemNameAt = 12;       // u32 index into the name list
inline constexpr u32 kShapeElemAttributesAt = 22; // u16 class word (below)
inline constexpr u32 kShapeElemPartCountAt = 24;  // u16
inline constexpr u32 kShapeElemFlagsAt = 26;      // u16 copied into road link descriptions (speed limit)
inline constexpr u32 kShapeElemClassAt = 28;      // u8 element class (below)
inline constexpr u32 kShapeElemDirectionAt = 29;  // u8 direction code of a road, low 2 bits (below)
// The smallest record that holds every field read; the writer's size.
inline constexpr u32 kShapeElemMinSize = 30;
inline constexpr u32 kShapeElemRecordSize = 32;

// ---- The codes the map scene keys its styles on ----
// Written by the map compiler (tools/mapc) and the synthetic writer, read by
// the shapes and road services and the map scene.

// Element class (the u8 at kShapeElemClassAt; the scene calls it the element
// type). Classes 0, 5 and above 8 are not drawn.
inline constexpr u8 kShapeRoadClass = 1;       // a road: one part, its points in driving order
inline constexpr u8 kShapeBorderClass = 2;     // a border line
inline constexpr u8 kShapePoiClass = 3;        // a point of interest: one part of one point
inline constexpr u8 kShapeAreaClass = 4;       // an area: every part one convex polygon
inline constexpr u8 kShapeRailwayClass = 6;    // a railway line
inline constexpr u8 kShapeSettlementClass = 7; // a settlement: one part of one point
inline constexpr u8 kShapeLabelClass = 8;      // a point label

// Class word of a road: the road class in the low 7 bits (0 the most
// important; the road attribute of link descriptions and guidance), and marks.
inline constexpr u16 kRoadMotorway = 0;
inline constexpr u16 kRoadTrunk = 1;
inline constexpr u16 kRoadPrimary = 2;
inline constexpr u16 kRoadSecondary = 3;
inline constexpr u16 kRoadTertiary = 4;
inline constexpr u16 kRoadMinor = 5;       // unclassified and other minor through roads
inline constexpr u16 kRoadResidential = 6;
inline constexpr u16 kRoadService = 7;     // service roads, living streets
inline constexpr u16 kRoadTrack = 8;       // tracks and pedestrian streets
inline constexpr u16 kRoadPath = 9;        // footways, cycleways, paths, steps: not for cars
inline constexpr u16 kRoadClassMask = 0x7F;
inline constexpr u16 kRoadMarkUnpaved = 0x80;  // drawn brown, hidden from afar
inline constexpr u16 kRoadMarkTunnel = 0x2000; // tinted and painted below the other fills
inline constexpr u16 kRoadMarkFerry = 0x8000;  // tinted blue, label not boxed

// Class word of an area; the scene maps each to a polygon style.
inline constexpr u16 kAreaUrban = 0;      // residential, commercial and retail land
inline constexpr u16 kAreaPark = 1;       // parks, gardens, playgrounds, cemeteries
inline constexpr u16 kAreaIndustrial = 2; // industrial and railway land
inline constexpr u16 kAreaSite = 3;       // schools, hospitals, car parks
inline constexpr u16 kAreaBuilding = 5;   // buildings (drawn at the most detailed level only)
inline constexpr u16 kAreaForest = 61;
inline constexpr u16 kAreaWater = 62;     // lakes, ponds, basins, river banks
inline constexpr u16 kAreaGrass = 63;     // meadows, grass land, farmland, heath
inline constexpr u16 kAreaRiver = 64;     // rivers, canals and streams drawn from their lines

// Class word of a railway.
inline constexpr u16 kRailwayMain = 0;
inline constexpr u16 kRailwayLight = 1; // light rail, subway, narrow gauge
inline constexpr u16 kRailwayTram = 2;

// Class word of a point of interest: its category id, 7000 and up, as the
// table data/poi_categories.txt numbers them (the address database numbers
// its categories the same way).

// Class word of a settlement: its size value, the population in thousands
// (the scene picks the settlement icon by it: below 5, 5-19, 20-99, 100-999, 1000 and above).

// Direction code of a road element (low 2 bits of the u8 at
// kShapeElemDirectionAt), relative to the order of its points.
inline constexpr u8 kShapeDirBanned = 0;   // no driving
inline constexpr u8 kShapeDirBoth = 1;
inline constexpr u8 kShapeDirForward = 2;  // one way, in point order
inline constexpr u8 kShapeDirBackward = 3; // one way, against point order

// Names: UTF-8 from this map data version on, UTF-16 below it; longer names
// refuse the cell.
inline constexpr u32 kShapeUtf8NamesVersion = 2064;
inline constexpr u32 kShapeMaxNameLength = 1024;
inline constexpr char16_t kShapeNativeLatinSplit = 7;

// A cell blob is refused for filtered loading above this size.
inline constexpr u32 kShapeFilterMaxBlob = 0x80000;

// Points are stored shifted right by this plus the level.
inline constexpr u32 kShapePointShift = 5;
