/*
 * Collects facts from an OpenStreetMap file by running libosmium handlers over it, each filling a
 * public container that the caller reads afterwards. Addresses take one pass over nodes and ways,
 * because a way carries node ids and its box needs the coordinates stored earlier in that pass.
 * Crossing streets take two passes over the ways: one gathers the node ids of the named road, the
 * next tests the other roads against them.
 */
#include "tests/support/osm_sources.h"

#include "tools/osm/osm_tag_view.h"
#include "tools/osm/osm_tags.h"

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/visitor.hpp>

#include <cstring>

namespace
{
class NumberedAddresses : public osmium::handler::Handler
{
public:
    std::vector<SourceNumber> found;
    void node(const osmium::Node& node) { Add(node.tags(), node.location(), node.location()); }
    void way(const osmium::Way& way)
    {
        if (!way.is_closed())
            return;
        const osmium::Box box = way.envelope();
        Add(way.tags(), box.bottom_left(), box.top_right());
    }

private:
    void Add(const osmium::TagList& tags, const osmium::Location& a, const osmium::Location& b)
    {
        const char* street = tags.get_value_by_key("addr:street");
        const char* number = tags.get_value_by_key("addr:housenumber");
        if (!street || !number || !a.valid() || !b.valid())
            return;
        // The sum is made in 64 bits since two longitudes in units of 1e-7 degree can overflow 32:
        // 1500000000 + 1500000010 is 3000000010, halved to 1500000005. A node passes its location
        // twice and gets it back unchanged.
        const OsmPosition middle{static_cast<int32_t>((int64_t(a.x()) + b.x()) / 2),
                                 static_cast<int32_t>((int64_t(a.y()) + b.y()) / 2)};
        found.push_back({street, number, middle});
    }
};

// The name of a drivable named road; null for any other way.
const char* DrivableName(const osmium::Way& way)
{
    // The result points into the way's own tag data, so callers compare or copy it while the way
    // is at hand.
    const OsmiumTagView tags(way.tags());
    OsmRoad road;
    const char* name = way.tags().get_value_by_key("name");
    // An empty name counts as none, and road is read only after ClassifyRoad has accepted the
    // tags.
    return name && *name && ClassifyRoad(tags, road) && road.drivable ? name : nullptr;
}

class RoadNodes : public osmium::handler::Handler
{
public:
    explicit RoadNodes(const std::string& street) : m_street(street) {}
    std::set<osmium::object_id_type> nodes;
    void way(const osmium::Way& way)
    {
        const char* name = DrivableName(way);
        if (name && m_street == name)
            for (const osmium::NodeRef& n : way.nodes())
                nodes.insert(n.ref());
    }

private:
    std::string m_street;
};

class CrossingRoads : public osmium::handler::Handler
{
public:
    CrossingRoads(const std::string& street, const std::set<osmium::object_id_type>& nodes)
        : m_street(street), m_nodes(nodes)
    {
    }
    std::set<std::string> names;
    void way(const osmium::Way& way)
    {
        const char* name = DrivableName(way);
        if (!name || m_street == name)
            return;
        for (const osmium::NodeRef& n : way.nodes())
            if (m_nodes.count(n.ref()))
                names.insert(name);
    }

private:
    std::string m_street;
    // Held by reference, so the set must outlive this handler.
    const std::set<osmium::object_id_type>& m_nodes;
};
} // namespace

std::vector<SourceNumber> SourceNumbers(const std::string& path)
{
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations(index);
    // Without this, a way whose node is absent from the file would throw and end the pass.
    locations.ignore_errors();
    NumberedAddresses collector;
    osmium::io::Reader reader(path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
    // Handlers run in argument order, so a way has its node locations before the collector asks
    // for its box.
    osmium::apply(reader, locations, collector);
    reader.close();
    return collector.found;
}

std::set<std::string> SourceCrossingStreets(const std::string& path, const std::string& street)
{
    RoadNodes road(street);
    osmium::io::Reader first(path, osmium::osm_entity_bits::way);
    osmium::apply(first, road);
    first.close();
    CrossingRoads crossings(street, road.nodes);
    osmium::io::Reader second(path, osmium::osm_entity_bits::way);
    osmium::apply(second, crossings);
    second.close();
    return crossings.names;
}
