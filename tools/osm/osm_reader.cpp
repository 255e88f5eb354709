/*
 * Fills an OsmModel from one map file by letting libosmium push its objects through a chain of
 * handlers. ReadOsmFile first lets the multipolygon manager collect the relations it has to
 * assemble; in the second pass an object meets the location handler, then ModelBuilder, then the
 * manager. That order gives ModelBuilder ways whose nodes already carry positions. Assembled areas
 * come back in buffers applied to the same ModelBuilder, so results and the first error gather in
 * one place.
 */
#include "tools/osm/osm_reader.h"

#include "tools/osm/osm_tag_view.h"
#include "tools/osm/osm_tags.h"

// g++ 12 at -O2 sees libosmium copy an empty user name into an area (a
// strlen it cannot prove safe) and warns from inside the header: a known
// false positive of that release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/visitor.hpp>
#pragma GCC diagnostic pop

#include <sys/stat.h>

#include <exception>
#include <unordered_map>

namespace
{
using LocationIndex = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
using LocationHandler = osmium::handler::NodeLocationsForWays<LocationIndex, LocationIndex>;

OsmPosition Position(const osmium::Location& l)
{
    return OsmPosition{l.x(), l.y()};
}

// A point inside the ring's bounding box for labels and point symbols.
OsmPosition Centre(const osmium::OuterRing& ring)
{
    // The sum is formed in 64 bits: two longitudes near 180 degrees, 1,800,000,000 each, add up to
    // 3,600,000,000, more than an int32_t holds. The midpoint can lie outside the ring itself, as
    // in the gap of a U-shaped building.
    const osmium::Box box = ring.envelope();
    return OsmPosition{static_cast<int32_t>((int64_t(box.bottom_left().x()) + box.top_right().x()) / 2),
                       static_cast<int32_t>((int64_t(box.bottom_left().y()) + box.top_right().y()) / 2)};
}

// libosmium calls node, way and relation from the main pass and area from the buffers of assembled
// areas. One object can leave several records, as a failed or successful classification does not
// stop the next. The model is held by reference and must outlive the builder.
class ModelBuilder : public osmium::handler::Handler
{
public:
    explicit ModelBuilder(OsmModel& model) : m_model(model) {}

    const std::string& Error() const { return m_error; }

    void node(const osmium::Node& node)
    {
        // Counted before anything is filtered, because ReadOsmFile takes zero nodes and zero ways
        // as a file without data.
        m_model.nodesRead++;
        if (node.tags().empty() || !node.location().valid())
            return;
        const OsmiumTagView tags(node.tags());
        uint16_t category = 0;
        if (ClassifyPoi(tags, category))
            m_model.pois.push_back(
                OsmPoi{node.id(), category, ReadName(tags), Position(node.location()), ReadPoiDetails(tags)});
        OsmAddress address;
        if (ReadAddress(tags, address))
        {
            address.pos = Position(node.location());
            address.nodeId = node.id();
            m_model.addresses.push_back(std::move(address));
        }
        OsmPlace place;
        if (ClassifyPlace(tags, place.kind, place.population))
        {
            place.id = node.id();
            place.name = ReadName(tags);
            place.pos = Position(node.location());
            m_model.places.push_back(place);
        }
    }

    void way(const osmium::Way& way)
    {
        m_model.waysRead++;
        const osmium::WayNodeList& refs = way.nodes();
        if (refs.size() < 2)
        {
            Fail("way " + std::to_string(way.id()) + " has " + std::to_string(refs.size()) +
                 " node" + (refs.size() == 1 ? "" : "s") + "; a way needs at least two");
            return;
        }
        // All positions are checked before a record is begun, so no half-filled way gets into the
        // model. Ways without tags of interest are checked too.
        for (const osmium::NodeRef& ref : refs)
        {
            if (!ref.location().valid())
            {
                Fail("way " + std::to_string(way.id()) + " refers to node " + std::to_string(ref.ref()) +
                     ", which the file does not hold (or holds without a position)");
                return;
            }
        }
        const OsmiumTagView tags(way.tags());
        OsmRoad road;
        if (ClassifyRoad(tags, road))
        {
            road.wayId = way.id();
            for (const osmium::NodeRef& ref : refs)
            {
                // Compares with the previous index only: A, A, B becomes A, B, while a closed way
                // A, B, C, A keeps its last A.
                const uint32_t index = NodeIndex(ref);
                if (road.nodes.empty() || road.nodes.back() != index)
                    road.nodes.push_back(index);
            }
            // A way whose nodes all coincide draws nothing and joins nothing.
            if (road.nodes.size() >= 2)
                m_model.roads.push_back(std::move(road));
        }
        OsmInterpolation interpolation;
        if (ReadInterpolation(tags, interpolation))
        {
            interpolation.wayId = way.id();
            // Both lists grow together, so entry i of each is the same node; the ids can be
            // matched with OsmAddress::nodeId.
            for (const osmium::NodeRef& ref : refs)
            {
                interpolation.nodeIds.push_back(ref.ref());
                interpolation.points.push_back(Position(ref.location()));
            }
            m_model.interpolations.push_back(std::move(interpolation));
        }
        OsmLine line;
        if (ClassifyLine(tags, line))
        {
            line.wayId = way.id();
            for (const osmium::NodeRef& ref : refs)
                line.points.push_back(Position(ref.location()));
            m_model.lines.push_back(std::move(line));
        }
    }

    void area(const osmium::Area& area)
    {
        const OsmiumTagView tags(area.tags());
        OsmAddress address;
        const bool addressed = ReadAddress(tags, address);
        uint16_t areaClass = 0;
        const bool drawn = ClassifyArea(tags, areaClass);
        uint16_t category = 0;
        const bool poi = ClassifyPoi(tags, category);
        if (!drawn && !poi && !addressed)
            return;
        OsmArea out;
        out.id = area.id();
        out.areaClass = areaClass;
        out.name = ReadName(tags);
        for (const osmium::OuterRing& outer : area.outer_rings())
        {
            OsmRing ring;
            for (const osmium::NodeRef& ref : outer)
                ring.push_back(Position(ref.location()));
            std::vector<OsmRing> holes;
            for (const osmium::InnerRing& inner : area.inner_rings(outer))
            {
                OsmRing hole;
                for (const osmium::NodeRef& ref : inner)
                    hole.push_back(Position(ref.location()));
                holes.push_back(std::move(hole));
            }
            // True for the first outer ring only, as the ring is pushed at the end of the loop: a
            // school made of three separate rings gets one symbol and one address, not three.
            if (out.outer.empty())
            {
                if (poi)
                    m_model.pois.push_back(OsmPoi{area.id(), category, out.name, Centre(outer), ReadPoiDetails(tags)});
                if (addressed)
                {
                    address.pos = Centre(outer);
                    m_model.addresses.push_back(address);
                }
            }
            // outer and inner are filled in step, so inner[i] holds the holes of outer[i], an
            // empty list when there are none.
            out.outer.push_back(std::move(ring));
            out.inner.push_back(std::move(holes));
        }
        if (drawn && !out.outer.empty())
            m_model.areas.push_back(std::move(out));
    }

    void relation(const osmium::Relation& relation)
    {
        OsmTurnRestriction r;
        if (!ClassifyTurnRestriction(OsmiumTagView(relation.tags()), r.only))
            return;
        r.id = relation.id();
        int froms = 0, tos = 0;
        // Counting is needed because fromWay and toWay keep just the last member seen; a relation
        // with two "from" ways is dropped below. The final test there is an exclusive or: a via
        // node alone or via ways alone pass, both or neither do not.
        for (const osmium::RelationMember& m : relation.members())
        {
            const std::string_view role(m.role());
            if (role == "from" && m.type() == osmium::item_type::way)
                r.fromWay = m.ref(), froms++;
            else if (role == "to" && m.type() == osmium::item_type::way)
                r.toWay = m.ref(), tos++;
            else if (role == "via" && m.type() == osmium::item_type::node)
                r.viaNode = m.ref();
            else if (role == "via" && m.type() == osmium::item_type::way)
                r.viaWays.push_back(m.ref());
        }
        // One way in, one way out, and a node or ways between them.
        if (froms == 1 && tos == 1 && ((r.viaNode != 0) != !r.viaWays.empty()))
            m_model.restrictions.push_back(std::move(r));
    }

private:
    // Keeps the first message and drops later ones. The pass runs on; ReadOsmFile turns the
    // message into a failure at the end.
    void Fail(std::string message)
    {
        if (m_error.empty())
            m_error = std::move(message);
    }

    uint32_t NodeIndex(const osmium::NodeRef& ref)
    {
        // The list size before the append is the index a new node will have. For a known id
        // emplace changes nothing and the old index comes back, so two roads that share a node are
        // joined there.
        const auto [it, added] = m_index.emplace(ref.ref(), static_cast<uint32_t>(m_model.nodes.size()));
        if (added)
            m_model.nodes.push_back(OsmNode{ref.ref(), Position(ref.location())});
        return it->second;
    }

    OsmModel& m_model;
    std::unordered_map<int64_t, uint32_t> m_index;
    std::string m_error;
};
} // namespace

bool ReadOsmFile(const std::string& path, const OsmReadOptions& options, OsmModel& model, std::string& error)
{
    // Clears whatever the caller passed in. After a failure the model may hold part of the file,
    // so use it only when true is returned.
    model = OsmModel();
    struct stat st;
    // Only a regular file passes: the two passes open it twice, which a pipe would not survive.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        error = path + ": cannot open the file";
        return false;
    }
    // libosmium reports every failure by an exception; they end here.
    try
    {
        const osmium::io::File file(path, options.format);
        osmium::area::Assembler::config_type config;
        osmium::area::MultipolygonManager<osmium::area::Assembler> multipolygons{config};
        osmium::relations::read_relations(file, multipolygons);

        // Two indexes because node ids can be negative, as editors give to objects not yet
        // uploaded; the handler keeps those apart.
        LocationIndex positive;
        LocationIndex negative;
        LocationHandler locations(positive, negative);
        // Otherwise the handler would throw over an unknown node, and way() could not report it.
        locations.ignore_errors(); // the builder names the way and the node
        ModelBuilder builder(model);
        osmium::io::Reader reader(file, osmium::io::read_meta::no);
        osmium::apply(reader, locations, builder, multipolygons.handler([&builder](osmium::memory::Buffer&& buffer) {
                          osmium::apply(buffer, builder);
                      }));
        // close() passes on errors the reader still holds; its destructor could not throw them.
        reader.close();
        if (!builder.Error().empty())
        {
            error = path + ": " + builder.Error();
            return false;
        }
    }
    catch (const std::exception& e)
    {
        error = path + ": not readable as OpenStreetMap data (" + e.what() + ")";
        return false;
    }
    if (model.nodesRead == 0 && model.waysRead == 0)
    {
        error = path + ": the file holds no map data";
        return false;
    }
    return true;
}
