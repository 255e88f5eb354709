// Small road networks for routing tests, written with tools/mapwrite's
// NetworkWriter into a temporary folder and loaded into a CNetworkDbSet.
//
//   TestNetwork net;
//   TestRegion& aut = net.AddRegion(u"aut", u"aut");
//   TestCell& cell = aut.Cell(0);
//   u16 a = cell.AddNode(0, 0), b = cell.AddNode(3200, 0);
//   cell.AddLink(a, b, {100, 110, 120, 130});
//   ASSERT_TRUE(net.Load());
//   u32 link = aut.LinkId(/*cell=*/0, /*link=*/0);
//
// A region is one network file numbered as a row of the region table, with
// one range of cells of a fixed stride (the most nodes, links or arcs a cell
// may hold). Every cell written gets a link graph and a detail part. Named
// links add a shapes file ("<stem>.sh", UTF-8 names: read them under
// Utf8MapData) whose shape cells match the network cells.
#pragma once

#include "core/types.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "tests/support/temp_dir.h"
#include "tools/mapwrite/network_writer.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One cell: its road graph (nodes, links, forbidden sequences) and its graph
// for the search between cells (graph nodes with their table links, arcs).
class TestCell
{
public:
    // A road node at a position in map units (kept to a multiple of 32).
    u16 AddNode(i32 x, i32 y);
    // A link from start to end with its four values (the cost of modes 0..3)
    // and flags (enterable at both ends by default). Both end nodes list it
    // in their first list, the one the route searches read.
    u16 AddLink(u16 start, u16 end, std::array<u32, 4> values, u16 flags = 0xC0);
    void AddSequence(u8 kind, std::vector<u16> links);
    // Draws the link in the region's shapes file as a named road, a straight
    // line from its start node to its end node, so the road network service
    // gives its name and polyline. Without named links a region has no
    // shapes file.
    void NameLink(u16 link, std::u16string name) { names[link] = std::move(name); }
    // The class word of a named link's road (its low 7 bits are the road
    // attribute the road network service gives); 0 unless set.
    void SetRoadAttribute(u16 link, u16 attribute) { attributes[link] = attribute; }

    // A graph node at a position in map units, on all four network levels
    // by default (flag bits 11..14).
    u16 AddGraphNode(i32 x, i32 y, u16 flags = 0x7800);
    // A table link from graph node "from" to "to" with one cost per level
    // (65535 none) and its slot byte.
    void AddGraphLink(u16 from, u16 to, std::array<u16, 4> costs, u8 slots = 0x00);
    // An arc element leaving graph node startNode towards the global node
    // endNodeId, with its cost per level, flags and recorded id.
    u16 AddArc(u16 startNode, u32 endNodeId, std::array<u32, 4> costs, u16 flags = 0xC0, u32 recordedId = 0xFFFFFFFFu);

    NetworkCellGraph graph;
    NetworkCellDetail detail;
    std::map<u16, std::u16string> names; // link -> road name
    std::map<u16, u16> attributes;       // link -> class word of its road
};

// The cell's link graph as a loaded CNetworkCell, built in memory without a
// file (graph.innerNodes gives its inner-node count). Null when refused.
std::unique_ptr<CNetworkCell> LoadTestCell(const TestCell& cell, bool raw = false);

class TestRegion
{
public:
    TestRegion(const char16_t* code, const char16_t* stem, u32 firstId, u16 stride, u32 cellCount)
        : code(code), stem(stem), firstId(firstId), stride(stride), cellCount(cellCount)
    {
    }

    // The cell with a relative number below cellCount, made on first use.
    TestCell& Cell(u32 relativeCell) { return cells[relativeCell]; }

    u32 CellId(u32 rel) const { return firstId + rel; }
    u32 NodeId(u32 rel, u32 index) const { return firstId + rel * stride + index; }
    u32 LinkId(u32 rel, u32 index) const { return firstId + rel * stride + index; }
    // Arc elements are numbered in the upper half.
    u32 ElementId(u32 rel, u32 index) const { return firstId + stride * cellCount + rel * stride + index; }

    // A pair (a, b) of the region's link file ("<stem>.lnk"): node a is
    // joined to node b.
    void JoinNodes(u32 a, u32 b) { linkPairs.emplace_back(a, b); }

    std::u16string code;
    std::u16string stem;
    std::vector<std::pair<u32, u32>> linkPairs;
    u32 firstId;
    u16 stride;
    u32 cellCount;
    std::map<u32, TestCell> cells;
};

class TestNetwork
{
public:
    TestNetwork();

    // A region of the region table (its first id is the table's).
    TestRegion& AddRegion(const char16_t* code, const char16_t* stem, u16 stride = 64, u32 cellCount = 4);
    // Writes every region and loads the country list and the set; false
    // (with Error()) when a file cannot be written or the set refuses it.
    bool Load();

    CCountryList& Countries() { return m_countries; }
    CNetworkDbSet& Set() { return *m_set; }
    const std::string& Folder() const { return m_dir.Root(); }
    const std::string& Error() const { return m_error; }

private:
    TempDir m_dir;
    CCountryList m_countries;
    std::unique_ptr<CNetworkDbSet> m_set;
    std::vector<std::unique_ptr<TestRegion>> m_regions;
    std::string m_error;
};
