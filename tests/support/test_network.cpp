/*
 * Collects small road networks as plain descriptions and turns them into loaded map data. The
 * TestCell methods append nodes, links and arcs and return their indexes, which later calls and
 * the id formulas of TestRegion use. TestNetwork::Load writes each region's files into the
 * temporary folder, then registers that folder with the country list and loads the set, so
 * everything must be added before it is called. LoadTestCell skips the files and loads one cell's
 * link graph directly.
 */
#include "tests/support/test_network.h"

#include "core/text_convert.h"
#include "mapdata/network_format.h"
#include "mapdata/region_table.h"
#include "mapdata/shape_format.h"
#include "tools/mapwrite/region_numbering.h"
#include "tools/mapwrite/shapes_writer.h"

#include <cstdio>
#include <filesystem>

u16 TestCell::AddNode(i32 x, i32 y)
{
    NetworkNodeDesc node;
    // The division drops the remainder, and Load multiplies back when it draws a named link. With
    // a step of 32, x = 100 is stored as 3 and drawn at 96.
    node.x = x / kNodeCoordinateScale;
    node.y = y / kNodeCoordinateScale;
    graph.nodes.push_back(node);
    return static_cast<u16>(graph.nodes.size() - 1);
}

u16 TestCell::AddLink(u16 start, u16 end, std::array<u32, 4> values, u16 flags)
{
    const u16 index = static_cast<u16>(graph.links.size());
    NetworkLinkDesc link;
    link.flags = flags;
    link.start = start;
    link.end = end;
    // Holds until Load finds a name for this link and gives it a shape id.
    link.noShapeReference = true;
    link.values = values;
    graph.links.push_back(link);
    // Both ends list the link: the route searches read a node's first list.
    graph.nodes.at(start).firstList.push_back(index);
    // A link from a node back to itself is listed once, not twice.
    if (end != start)
        graph.nodes.at(end).firstList.push_back(index);
    return index;
}

void TestCell::AddSequence(u8 kind, std::vector<u16> links)
{
    graph.sequences.push_back({kind, std::move(links)});
}

u16 TestCell::AddGraphNode(i32 x, i32 y, u16 flags)
{
    DetailNodeDesc node;
    node.x = x;
    node.y = y;
    node.flags = flags;
    detail.nodes.push_back(node);
    return static_cast<u16>(detail.nodes.size() - 1);
}

void TestCell::AddGraphLink(u16 from, u16 to, std::array<u16, 4> costs, u8 slots)
{
    // The source node must exist already, or at() throws; the target is only recorded as a number.
    // Targets, the four packed lists and levelBytes each grow by one entry per call, so entry i
    // describes the same link in all of them.
    DetailNodeDesc& node = detail.nodes.at(from);
    node.targets.push_back(to);
    for (u32 k = 0; k < 4; k++)
    {
        node.packed[k].push_back(costs[k]);
        // Packed values are (base + p) x factor: base 0 and factor 1 keep them.
        detail.hasLevel[k] = true;
        detail.factor[k] = 1;
    }
    node.levelBytes.push_back(slots);
    detail.hasLevelBytes = true;
}

u16 TestCell::AddArc(u16 startNode, u32 endNodeId, std::array<u32, 4> costs, u16 flags, u32 recordedId)
{
    DetailElementDesc arc;
    arc.flags = flags;
    arc.values = costs;
    arc.startNode = startNode;
    arc.endNodeId = endNodeId;
    arc.valueB = recordedId;
    detail.elements.push_back(arc);
    // The arc's position in the cell, the index that TestRegion::ElementId takes.
    return static_cast<u16>(detail.elements.size() - 1);
}

std::unique_ptr<CNetworkCell> LoadTestCell(const TestCell& cell, bool raw)
{
    auto loaded = std::make_unique<CNetworkCell>();
    return LoadCellGraph(cell.graph, *loaded, raw) ? std::move(loaded) : nullptr;
}

// m_countries is declared before m_set, so it is built before the set and destroyed after it. The
// list gets its countries and data path only in Load.
TestNetwork::TestNetwork() : m_set(std::make_unique<CNetworkDbSet>(m_countries)) {}

TestRegion& TestNetwork::AddRegion(const char16_t* code, const char16_t* stem, u16 stride, u32 cellCount)
{
    u32 first = 0, end = 0;
    RegionIdRange(0, code, stem, first, end);
    // Each region has its own allocation, so references returned earlier stay valid when the
    // vector grows.
    m_regions.push_back(std::make_unique<TestRegion>(code, stem, first, stride, cellCount));
    return *m_regions.back();
}

bool TestNetwork::Load()
{
    const std::string folder = m_dir.Path("maps");
    std::filesystem::create_directories(folder);
    for (const auto& region : m_regions)
    {
        NetworkWriter writer;
        if (!NumberAsRegion(writer, 0, region->code.c_str(), region->stem.c_str()))
        {
            m_error = "region not in the region table";
            return false;
        }
        writer.AddRange(region->stride, /*firstCell=*/0, region->cellCount);
        // Named links are drawn by the shape cell of their network cell,
        // whose element k has the shape id first id + cell x stride + k.
        ShapesWriter shapes(region->firstId, region->stride);
        shapes.SetUtf8Names(true);
        shapes.SetDataVersion(kShapeUtf8NamesVersion);
        bool named = false;
        // Runs over every cell number, used or not. The network writer gets only the cells a test
        // made, but the shapes writer gets an empty cell for the others, so that cell numbers
        // agree in both files.
        for (u32 rel = 0; rel < region->cellCount; rel++)
        {
            ShapeCellDesc shapeCell;
            const auto found = region->cells.find(rel);
            if (found != region->cells.end())
            {
                // A copy, so the shape references set below do not change the test's own
                // description.
                NetworkCellGraph graph = found->second.graph;
                for (const auto& [link, name] : found->second.names)
                {
                    NetworkLinkDesc& desc = graph.links.at(link);
                    const NetworkNodeDesc& a = graph.nodes.at(desc.start);
                    const NetworkNodeDesc& b = graph.nodes.at(desc.end);
                    desc.noShapeReference = false;
                    // The size before push_back is the index the new element will get. It counts
                    // named links only, in link order: with first id 1000, stride 64 and links 3
                    // and 7 named in cell 2, link 7 is element 1 and gets shape id 1000 + 128 + 1
                    // = 1129.
                    desc.shapeIds = {region->firstId + rel * region->stride + static_cast<u32>(shapeCell.elements.size())};
                    ShapeElementDesc road;
                    road.elementClass = kShapeRoadClass;
                    // The way back from shape to link uses the link's own index, not the
                    // element's: link 7 in that example has id 1000 + 128 + 7 = 1135.
                    road.segmentLink = region->LinkId(rel, link);
                    road.value = road.segmentLink;
                    road.direction = kShapeDirBoth;
                    const auto attribute = found->second.attributes.find(link);
                    road.attributes = attribute != found->second.attributes.end() ? attribute->second : 0;
                    road.name = name;
                    // Node positions are stored divided by the scale, so they are multiplied back
                    // into map units here.
                    road.parts = {{MapPoint{a.x * kNodeCoordinateScale, a.y * kNodeCoordinateScale},
                                   MapPoint{b.x * kNodeCoordinateScale, b.y * kNodeCoordinateScale}}};
                    shapeCell.elements.push_back(road);
                    named = true;
                }
                writer.SetCellGraph(rel, graph);
                writer.SetCellDetail(rel, found->second.detail);
            }
            shapes.AddCell(0, shapeCell);
        }
        // Narrows each UTF-16 unit to one char, so a stem must be plain ASCII to name its files
        // correctly.
        const std::string stem(region->stem.begin(), region->stem.end());
        if (!writer.Write(folder + "/" + stem + ".nw"))
        {
            m_error = writer.Error();
            return false;
        }
        // Without a named link the shape cells are all empty and no ".sh" file is written.
        if (named && !shapes.Write(folder + "/" + stem + ".sh"))
        {
            m_error = "shapes file: " + shapes.Error();
            return false;
        }
        if (!region->linkPairs.empty())
        {
            // The text form: decimal numbers taken in pairs.
            std::FILE* f = std::fopen((folder + "/" + stem + ".lnk").c_str(), "w");
            if (!f)
            {
                m_error = "cannot write the link file";
                return false;
            }
            for (const auto& [a, b] : region->linkPairs)
                std::fprintf(f, "%u %u\n", a, b);
            std::fclose(f);
        }
    }
    m_countries.AddKnownCountries();
    // The set is loaded only after the files are written and the list knows their folder.
    m_countries.AddDataPath(Utf8ToWide(CStrA(folder.c_str())));
    const int result = m_set->Load();
    if (result != 0)
        m_error = "network set load failed: " + std::to_string(result);
    return result == 0;
}
