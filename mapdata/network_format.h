// Layout of the road network files ("nw", magic "VQ1DBNW2"), shared by the
// reader (mapdata/network_db.cpp, mapdata/network_cell.cpp) and the writer
// (tools/mapwrite/network_writer.cpp). A network file is a container file
// (mapdata/container_format.h) with these chunks:
//
//   "NWMA"  master: u16 range count R, then R packed 10-byte ranges
//           (u16 stride, u32 first relative cell, u32 cell count), then
//           optionally one u16 per cell of every range, range by range: the
//           cell's inner-node count (its nodes below that index are inner
//           nodes, the others border nodes shared with neighbouring cells;
//           a file without the counts has inner nodes only)
//   "NWCB"  indexed, one entry per cell: the detail base (node table, elements)
//   "NWC0".."NWC3"  indexed: per-level packed values of the node lists
//   "NWE2"  indexed: per-entry level bytes of the node lists
//   "NWCE"  indexed: the cell blob (nodes, links, sequences, lists, values)
//
// Entry numbers are relative cell numbers (cell id minus the file's first id).
//
// Cell blob: 32-byte header of eight u32 (value area, list table, node table,
// link table and sequence table offsets, all counted from byte 32; node,
// link and sequence counts), then the tables:
//   node      12 bytes: i32 x, i32 y (both times 32 on load), u16 list start
//             (written on load), u8 first list length, u8 second list length
//   link      10 bytes: u16 flags, u16 shape reference (word index in the
//             value area, 65535 none), u16 start node, u16 end node, u16 value
//             index (written on load)
//   sequence  4 bytes: u16 list start (written on load), u8 kind, u8 length
//   lists     u16 local link indices: every node's first then second list in
//             node order, then every sequence's list (kind 5's words are
//             not local indices: see kSequenceAcrossCells)
//   values    u32 words to the end: the links' shape id runs, then one block
//             of four u32 per link in its last 16 x link count bytes
//
// Detail base ("NWCB"): u16 node word (count in the low 12 bits, shift s in
// the high 4); when the count is not 0 a u16 table length L and the node table
// T of L << s u16 words; u16 element count; the elements. T holds T[0] (list
// area start) and T[1] (extra-word area start) in units of 2^s words, the
// node positions (two i32 each) from byte 4, the node records (u16 unused,
// u16 flags, u16 list index) after them, the node lists (u16 length, then the
// target nodes) at (T[0] + list index) << s, and a u32 extra word per node
// with flag bit 15 from T[1] << s.
// Element: u16 flags, padding to 4 from the entry start, four u32 level
// values, u16 start node, u16 extra count n, when n > 0 padding to 4 and n
// u32 extras, u32 end node id, u32 value b.
// Level values ("NWC" k): u16 base, u16 factor, then one u16 per list entry
// (65535 missing, else (base + p) x factor). Level bytes ("NWE2"): one byte per
// list entry. Entry i of node r sits at (list index << s) + i - r', where r'
// is r for shift 0 and 0 otherwise.
#pragma once

#include "mapdata/container_format.h"

#include <cstdint>

inline constexpr uint32_t kTagNetworkMaster = ChunkTag("NWMA");
inline constexpr uint32_t kTagNetworkDetailBase = ChunkTag("NWCB");
inline constexpr uint32_t kTagNetworkLevel[4] = {ChunkTag("NWC0"), ChunkTag("NWC1"), ChunkTag("NWC2"),
                                                 ChunkTag("NWC3")};
inline constexpr uint32_t kTagNetworkLevelBytes = ChunkTag("NWE2");
inline constexpr uint32_t kTagNetworkCell = ChunkTag("NWCE");

inline constexpr uint32_t kNetworkRangeSize = 10;
inline constexpr uint32_t kNetworkInnerCountSize = 2;

// Absent link and level values.
inline constexpr uint32_t kMissingValue = 4000000000u;
// FindCellRange's answer when no range holds the cell.
inline constexpr uint32_t kNoRange = 4000000000u;

// Cell blob.
inline constexpr uint32_t kCellHeaderSize = 32;
inline constexpr uint32_t kCellValueAreaAt = 0;
inline constexpr uint32_t kCellListTableAt = 4;
inline constexpr uint32_t kCellNodeTableAt = 8;
inline constexpr uint32_t kCellLinkTableAt = 12;
inline constexpr uint32_t kCellSequenceTableAt = 16;
inline constexpr uint32_t kCellNodeCountAt = 20;
inline constexpr uint32_t kCellLinkCountAt = 24;
inline constexpr uint32_t kCellSequenceCountAt = 28;

inline constexpr uint32_t kNodeRecordSize = 12;
inline constexpr uint32_t kLinkRecordSize = 10;
inline constexpr uint32_t kSequenceRecordSize = 4;
// Sequence kinds: 1 a forbidding sequence (never to be completed), 2 and 3
// as the route search reads them, 0 and 4 guidance's manoeuvre objects
// (marked links, a fork); 5 a forbidding sequence whose links lie in more
// than one cell, written in every cell holding one of its links (or a node
// where two of them meet). Its list holds each link's global id as two words
// (low, then high), so its length is even, 4 to 254; the searches inside a
// cell and guidance ignore it (they see only their own links) and the route
// planner checks it where a route joins cells.
inline constexpr uint8_t kSequenceForbidden = 1;
inline constexpr uint8_t kSequenceAcrossCells = 5;
inline constexpr uint32_t kMaxLinksAcrossCells = 127;
inline constexpr uint32_t kLinkValueCount = 4;
inline constexpr uint32_t kLinkValueBlockSize = 16;
inline constexpr uint16_t kNoShapeReference = 65535;
// Node coordinates are stored divided by this.
inline constexpr int32_t kNodeCoordinateScale = 32;

// Link flag bits.
inline constexpr uint16_t kLinkEnterAtStart = 0x80;
inline constexpr uint16_t kLinkEnterAtEnd = 0x40;
inline constexpr uint16_t kLinkNoStartInOddModes = 0x20;
inline constexpr uint16_t kLinkNoEndInOddModes = 0x10;
inline constexpr uint16_t kLinkNoHighModes = 0x100;
inline constexpr uint16_t kLinkMarked = 0x08 | 0x04;

// Detail part.
inline constexpr uint16_t kDetailNodeCountMask = 0x0FFF;
inline constexpr uint32_t kDetailShiftBits = 12;
inline constexpr uint32_t kDetailPositionSize = 8;
inline constexpr uint32_t kDetailNodeRecordSize = 6;
inline constexpr uint16_t kDetailNodeHasExtra = 0x8000;
inline constexpr uint32_t kDetailNodeLevelBit = 11; // + level 0..3
inline constexpr uint16_t kPackedMissing = 65535;
inline constexpr uint8_t kMissingLevelByte = 255;
inline constexpr uint32_t kElementValueCount = 4;
