// Geometry of the map compiler: lengths on the WGS84 ellipsoid, line
// thinning, and areas cut into the convex polygons the map renderer fills
// (one polygon per element part), rivers widened into strips of them.
#pragma once

#include "mapdata/query_area.h"
#include "tools/osm/osm_model.h"

#include <cstdint>
#include <vector>

using MapLine = std::vector<MapPoint>;

// Length in metres of a line of positions, segment by segment with the
// ellipsoid's radii of curvature at each segment's middle latitude.
double LineMetres(const std::vector<OsmPosition>& line);
double SegmentMetres(const OsmPosition& a, const OsmPosition& b);

// A flat measure around a position for comparing short distances: squared
// distance in 1e-7 degrees of latitude, longitudes shrunk by the latitude.
struct LocalMetric
{
    explicit LocalMetric(const OsmPosition& near);
    double Squared(const OsmPosition& a, const OsmPosition& b) const;
    // The point of segment ab nearest p: its squared distance, and in t
    // where it lies (0 at a, 1 at b).
    double SegmentSquared(const OsmPosition& p, const OsmPosition& a, const OsmPosition& b, double& t) const;
    // Which side of the direction a -> b p lies on: > 0 left, < 0 right.
    double Side(const OsmPosition& p, const OsmPosition& a, const OsmPosition& b) const;
    double cosLat;
};

// Douglas-Peucker thinning: drops the points closer than tolerance (map
// units) to the line through the points kept. The ends stay.
MapLine SimplifyLine(const MapLine& line, int64_t tolerance);

// An area (outer ring, then its holes; rings closed or not) as convex
// polygons, counter-clockwise (x east, y north), without repeated closing
// points. Rings with fewer than three distinct points are left out.
std::vector<MapLine> ConvexParts(const std::vector<MapLine>& rings);

// A line widened to a strip widthMetres wide: one quadrilateral per segment.
std::vector<MapLine> WidenLine(const MapLine& line, double widthMetres);
