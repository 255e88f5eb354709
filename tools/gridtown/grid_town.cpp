/*
 * Generates a street grid as OpenStreetMap XML in a single pass: nodes first, then ways, then turn
 * restriction relations. Node ids of crossings and shape points are computed from their grid
 * position, so the ways can name them without a lookup table; later nodes take theirs from a
 * running counter. WriteGridTown feeds the elements to Writer, which gathers text and remembers a
 * failed write until the end. While writing, it also fills the GridTown with the counts and
 * streets a caller can check against.
 */
#include "tools/gridtown/grid_town.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
// Length of one degree of latitude. A degree of longitude is shorter by the cosine of the
// latitude, which WriteGridTown applies.
constexpr double kMetresPerDegree = 111320.0;

// Degrees with seven decimals, written without the C library's locale.
void PutDegrees(std::string& out, double degrees)
{
    // Works in whole units of 1e-7 degree: 13.05 becomes 130500000, split into 13 and 500000, and
    // the fraction is padded to seven digits, giving 13.0500000. The sign is written first,
    // because -0.5 has the whole part 0 and would lose it.
    long long v = std::llround(degrees * 1e7);
    if (v < 0)
    {
        out.push_back('-');
        v = -v;
    }
    out += std::to_string(v / 10000000);
    out.push_back('.');
    std::string frac = std::to_string(v % 10000000);
    out.append(7 - frac.size(), '0');
    out += frac;
}

// Collects XML text and writes it in large pieces. It does not own the file. Once ok is false it
// stays false, so the caller needs to test it only once, after the last Flush.
struct Writer
{
    FILE* file = nullptr;
    std::string buffer;
    bool ok = true;

    void Flush()
    {
        if (file && !buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            ok = false;
        // Cleared after a failed write too, so the buffer cannot grow without bound while the rest
        // of the town is generated.
        buffer.clear();
    }
    void Maybe()
    {
        // Tested after whole elements, so the buffer passes 1 MiB by at most one element before it
        // is written.
        if (buffer.size() > (1u << 20))
            Flush();
    }
    // tags is ready-made XML, whole lines with their indentation; null gives a self-closing
    // element.
    void Node(uint64_t id, double lat, double lon, const char* tags = nullptr)
    {
        buffer += "  <node id=\"" + std::to_string(id) + "\" version=\"1\" lat=\"";
        PutDegrees(buffer, lat);
        buffer += "\" lon=\"";
        PutDegrees(buffer, lon);
        if (!tags)
        {
            buffer += "\"/>\n";
        }
        else
        {
            buffer += "\">\n";
            buffer += tags;
            buffer += "  </node>\n";
        }
        Maybe();
    }
    // Keys and values go into the XML as they are, so they must hold no characters that need
    // escaping.
    void Way(uint64_t id, const std::vector<uint64_t>& refs, const std::vector<std::pair<std::string, std::string>>& tags)
    {
        buffer += "  <way id=\"" + std::to_string(id) + "\" version=\"1\">\n";
        for (uint64_t r : refs)
            buffer += "    <nd ref=\"" + std::to_string(r) + "\"/>\n";
        for (const auto& [k, v] : tags)
            buffer += "    <tag k=\"" + k + "\" v=\"" + v + "\"/>\n";
        buffer += "  </way>\n";
        Maybe();
    }
};
} // namespace

// The order of the tests decides: 10 also fits the second and third test but is primary. Among
// residential streets, 3 gives 3 / 3 = 1, odd, so -1, and 12 gives 4, even, so 1. Multiples of 3
// caught by an earlier test, such as 6, stay two-way.
void GridStreetKind(uint32_t i, std::string& highway, int& oneway)
{
    oneway = 0;
    if (i % 10 == 0)
        highway = "primary";
    else if (i % 5 == 0)
        highway = "secondary";
    else if (i % 4 == 2)
        highway = "tertiary";
    else
    {
        highway = "residential";
        if (i % 3 == 0)
            oneway = (i / 3) % 2 == 0 ? 1 : -1;
    }
}

// A refused spec or a file that cannot be created leaves out untouched; a write error is reported
// only at the end, with out already filled.
bool WriteGridTown(const GridTownSpec& spec, const std::string& path, GridTown& out, std::string& error)
{
    const uint32_t cols = spec.columns;
    const uint32_t rows = spec.rows;
    const uint32_t mids = spec.shapePoints;
    // Two streets each way give at least one block. The upper bounds keep the crossing and block
    // counts within 32 bits (20000 x 20000 is 400 million). The spacing test is negated so that a
    // NaN is refused too.
    if (cols < 2 || rows < 2 || cols > 20000 || rows > 20000 || mids > 100 || !(spec.spacingMetres > 1))
    {
        error = "a grid town needs 2 to 20000 streets each way, at most 100 shape points and a spacing above 1 m";
        return false;
    }
    // The relations compute a street's way id from its number, which holds only while each street
    // is a single way.
    if (spec.blockWays && spec.turnRestrictionEvery != 0)
    {
        error = "the grid town's own turn restrictions name whole streets: not with block ways";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
    {
        error = "cannot create " + path;
        return false;
    }
    Writer w;
    w.file = file.get();
    out = GridTown();

    // Degrees per block. At 120 m and latitude 52.5 that is about 0.00108 north and 0.00177 east.
    // The lat and lon helpers take fractional grid positions, so 0.5 is the middle of the first
    // block.
    const double dLat = spec.spacingMetres / kMetresPerDegree;
    const double dLon = spec.spacingMetres / (kMetresPerDegree * std::cos(spec.originLat * M_PI / 180.0));
    auto lat = [&](double j) { return spec.originLat + j * dLat; };
    auto lon = [&](double i) { return spec.originLon + i * dLon; };

    // Node ids: crossings, then the shape points of the rows and of the
    // columns, then the rest as written.
    const uint64_t crossings = uint64_t(cols) * rows;
    // With 8 x 8 streets and one shape point, crossings are 1 to 64, row points 65 to 120, column
    // points 121 to 176, and nextId starts at 177.
    const uint64_t rowMidBase = 1 + crossings;
    const uint64_t colMidBase = rowMidBase + uint64_t(rows) * (cols - 1) * mids;
    uint64_t nextId = colMidBase + uint64_t(cols) * (rows - 1) * mids;
    auto crossing = [&](uint32_t i, uint32_t j) { return 1 + uint64_t(j) * cols + i; };
    // Shape point k between crossings i and i + 1 of row j; i must stay below cols - 1, or the id
    // runs into the next row's.
    auto rowMid = [&](uint32_t i, uint32_t j, uint32_t k) {
        return rowMidBase + (uint64_t(j) * (cols - 1) + i) * mids + k;
    };
    auto colMid = [&](uint32_t i, uint32_t j, uint32_t k) {
        return colMidBase + (uint64_t(i) * (rows - 1) + j) * mids + k;
    };

    w.buffer = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version=\"0.6\" generator=\"velquor gridtown\">\n";
    // These three groups of loops are nested as the id formulas count, so the nodes come out in
    // ascending id order.
    for (uint32_t j = 0; j < rows; j++)
        for (uint32_t i = 0; i < cols; i++)
            w.Node(crossing(i, j), lat(j), lon(i));
    // Shape points divide the block evenly: two of them lie at 1/3 and 2/3.
    for (uint32_t j = 0; j < rows; j++)
        for (uint32_t i = 0; i + 1 < cols; i++)
            for (uint32_t k = 0; k < mids; k++)
                w.Node(rowMid(i, j, k), lat(j), lon(i + (k + 1.0) / (mids + 1)));
    for (uint32_t i = 0; i < cols; i++)
        for (uint32_t j = 0; j + 1 < rows; j++)
            for (uint32_t k = 0; k < mids; k++)
                w.Node(colMid(i, j, k), lat(j + (k + 1.0) / (mids + 1)), lon(i));

    // The river runs west to east between the two middle rows.
    std::vector<uint64_t> river;
    if (spec.river && rows >= 2)
    {
        // Integer division: 8 rows give 3.5, between rows 3 and 4, and 7 rows give 2.5. The sine
        // moves the line by at most 0.1 of a block, so it never reaches a street.
        const double y = rows / 2 - 0.5;
        for (uint32_t i = 0; i < cols; i++)
        {
            river.push_back(nextId);
            w.Node(nextId++, lat(y + 0.1 * std::sin(i * 0.7)), lon(i));
        }
    }
    // Parks fill some blocks, leaving the river's blocks alone.
    std::vector<std::vector<uint64_t>> parks;
    if (spec.parks)
    {
        for (uint32_t j = 3; j + 1 < rows; j += 7)
        {
            for (uint32_t i = 3; i + 1 < cols; i += 7)
            {
                // This is the row of blocks the river crosses. With 8 rows it is j = 3, the only
                // candidate, so such a town has no parks while the river is on.
                if (spec.river && j == rows / 2 - 1)
                    continue;
                std::vector<uint64_t> ring;
                const double corners[4][2] = {{0.15, 0.15}, {0.85, 0.15}, {0.85, 0.85}, {0.15, 0.85}};
                for (const auto& c : corners)
                {
                    ring.push_back(nextId);
                    w.Node(nextId++, lat(j + c[1]), lon(i + c[0]));
                }
                // A closed way repeats its first node at the end.
                ring.push_back(ring.front());
                parks.push_back(std::move(ring));
            }
        }
    }
    if (spec.pois)
    {
        for (uint32_t j = 4; j < rows; j += 9)
        {
            for (uint32_t i = 4; i < cols; i += 9)
            {
                w.Node(nextId++, lat(j + 0.05), lon(i + 0.05),
                       "    <tag k=\"amenity\" v=\"fuel\"/>\n    <tag k=\"name\" v=\"Tankstelle\"/>\n");
                out.pois++;
            }
        }
    }
    // House numbers along the numbered rows; the interpolation ways follow
    // the streets.
    std::vector<std::vector<uint64_t>> interpolations;
    if (spec.houseNumbers)
    {
        // Writes one numbered node at row position y and column position x and returns its id,
        // which the interpolation ways need.
        auto numbered = [&](double y, double x, const std::string& street, const std::string& number) {
            const std::string tags = "    <tag k=\"addr:street\" v=\"" + street +
                                     "\"/>\n    <tag k=\"addr:housenumber\" v=\"" + number + "\"/>\n";
            w.Node(nextId, lat(y), lon(x), tags.c_str());
            out.houseNumbers++;
            return nextId++;
        };
        for (uint32_t j = 0; j < rows; j++)
        {
            if (!GridRowHasNumbers(j))
                continue;
            // Must equal the name given to row j below, since the address refers to its street by
            // name.
            const std::string street = "Querstraße " + std::to_string(j);
            for (uint32_t i = 0; i + 1 < cols; i++)
            {
                // For block 2 these four nodes are 41 and 43a to the south, 42 and 58 to the
                // north.
                numbered(j - 0.15, i + 0.3, street, std::to_string(20 * i + 1));
                numbered(j - 0.15, i + 0.7, street, std::to_string(20 * i + 3) + "a");
                const uint64_t from = numbered(j + 0.15, i + 0.1, street, std::to_string(20 * i + 2));
                const uint64_t to = numbered(j + 0.15, i + 0.9, street, std::to_string(20 * i + 18));
                interpolations.push_back({from, to});
            }
        }
    }
    w.Node(nextId++, lat((rows - 1) / 2.0), lon((cols - 1) / 2.0),
           "    <tag k=\"place\" v=\"town\"/>\n    <tag k=\"name\" v=\"Gitterstadt\"/>\n"
           "    <tag k=\"population\" v=\"25000\"/>\n");
    // Ids start at 1 and have no gaps, so the last id is the count. Nodes added later must come
    // before this line.
    out.nodes = nextId - 1;

    // Streets: one way each, across the whole town (or one per block).
    uint64_t wayId = 1;
    // Rows come before columns because the turn restrictions count on this numbering: with 8 rows,
    // column 0 is way 9.
    for (int pass = 0; pass < 2; pass++)
    {
        const bool isRow = pass == 0;
        const uint32_t count = isRow ? rows : cols;
        for (uint32_t s = 0; s < count; s++)
        {
            GridStreet street;
            street.wayId = static_cast<int64_t>(wayId);
            street.row = isRow;
            street.index = s;
            GridStreetKind(s, street.highway, street.oneway);
            // Must precede the tags and the speed limits, which both read the direction.
            if (!spec.oneWays)
                street.oneway = 0;
            street.name = (isRow ? "Querstraße " : "Längsallee ") + std::to_string(s);
            std::vector<uint64_t> refs;
            if (isRow)
            {
                for (uint32_t i = 0; i < cols; i++)
                {
                    refs.push_back(crossing(i, s));
                    // The first condition ends the list at the last crossing, which has no block
                    // after it.
                    for (uint32_t k = 0; i + 1 < cols && k < mids; k++)
                        refs.push_back(rowMid(i, s, k));
                }
            }
            else
            {
                for (uint32_t j = 0; j < rows; j++)
                {
                    refs.push_back(crossing(s, j));
                    for (uint32_t k = 0; j + 1 < rows && k < mids; k++)
                        refs.push_back(colMid(s, j, k));
                }
            }
            std::vector<std::pair<std::string, std::string>> tags = {{"highway", street.highway},
                                                                     {"name", street.name}};
            if (street.oneway)
                tags.emplace_back("oneway", street.oneway > 0 ? "yes" : "-1");
            if (spec.speedLimits)
            {
                // Streets with s % 4 == 0 get only the plain limit. Those with s % 4 == 2 are
                // never residential, so GridStreetKind leaves them two-way and all get the
                // backward limit.
                street.maxspeed = street.highway == "primary" ? 60 : 50;
                if (s % 4 == 1)
                    street.maxspeedConditional = "30 @ (Mo-Fr 07:00-17:00)";
                else if (s % 8 == 3)
                    street.maxspeedConditional = "40 @ (Mo-Fr 07:00-09:00,16:00-18:00)";
                else if (s % 8 == 7)
                    street.maxspeedConditional = "30 @ (22:00-06:00); 40 @ wet";
                else if (s % 4 == 2 && street.oneway == 0)
                    street.maxspeedBackward = 40;
                tags.emplace_back("maxspeed", std::to_string(street.maxspeed));
                if (street.maxspeedBackward)
                    tags.emplace_back("maxspeed:backward", std::to_string(street.maxspeedBackward));
                if (!street.maxspeedConditional.empty())
                    tags.emplace_back("maxspeed:conditional", street.maxspeedConditional);
            }
            // Neighbouring crossings are mids + 1 entries apart in refs, and a piece includes both
            // ends, so consecutive pieces share a crossing. With one shape point the pieces are
            // entries 0 to 2, 2 to 4 and so on.
            if (!spec.blockWays)
            {
                w.Way(wayId++, refs, tags);
            }
            else
            {
                // One way per piece between neighbouring crossings.
                for (size_t b = 0; b + 1 < refs.size(); b += mids + 1)
                    w.Way(wayId++, std::vector<uint64_t>(refs.begin() + b, refs.begin() + b + mids + 2), tags);
            }
            out.streets.push_back(street);
        }
    }
    for (const auto& refs : interpolations)
        w.Way(wayId++, refs, {{"addr:interpolation", "even"}});
    out.interpolations = static_cast<uint32_t>(interpolations.size());
    if (!river.empty())
        w.Way(wayId++, river, {{"waterway", "river"}, {"name", "Gitterbach"}});
    for (const auto& ring : parks)
        w.Way(wayId++, ring, {{"leisure", "park"}, {"name", "Stadtpark"}});
    out.parks = static_cast<uint32_t>(parks.size());
    out.ways = wayId - 1;
    out.turnRestrictions = 0;
    if (spec.turnRestrictionEvery != 0)
    {
        // Rows are ways 1..rows, columns follow.
        for (uint32_t j = 0; j < rows; j++)
        {
            for (uint32_t i = 0; i < cols; i++)
            {
                // The 3 * j shifts the pattern from row to row: with 5, row 0 has columns 0, 5,
                // ... and row 1 has 2, 7, ...
                if ((i + 3 * j) % spec.turnRestrictionEvery != 0)
                    continue;
                // Counted before use, so relation ids start at 1.
                out.turnRestrictions++;
                w.buffer += "  <relation id=\"" + std::to_string(out.turnRestrictions) +
                            "\" version=\"1\">\n    <member type=\"way\" ref=\"" + std::to_string(1 + j) +
                            "\" role=\"from\"/>\n    <member type=\"node\" ref=\"" + std::to_string(crossing(i, j)) +
                            "\" role=\"via\"/>\n    <member type=\"way\" ref=\"" + std::to_string(1 + rows + i) +
                            "\" role=\"to\"/>\n    <tag k=\"type\" v=\"restriction\"/>\n"
                            "    <tag k=\"restriction\" v=\"no_left_turn\"/>\n  </relation>\n";
                w.Maybe();
            }
        }
    }
    out.crossings = static_cast<uint32_t>(crossings);
    // For 8 x 8 streets 56 + 56 = 112 pieces, whether or not they are written as separate ways.
    out.blockEdges = rows * (cols - 1) + cols * (rows - 1);
    w.buffer += "</osm>\n";
    w.Flush();
    // Flush hands the last text to the C library and fflush passes it on, so an error that shows
    // only now still gives false.
    if (!w.ok || std::fflush(file.get()) != 0)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
