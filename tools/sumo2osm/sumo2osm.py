#!/usr/bin/python3
"""Turns a SUMO road network (".net.xml", as netconvert writes it) back into
OpenStreetMap XML for the map compiler.

The network's coordinates are projected (its <location> element gives the
PROJ parameters and the offset added after projecting): they are projected
back to longitude and latitude with pyproj. Each street becomes one way:
an edge and its twin in the other direction (same OpenStreetMap way, same
junctions the other way round) make one two-way way; an edge without a twin
is one-way. The SUMO type ("highway.residential", "highway.service|
railway.tram") gives the tags, the lanes the "lanes" tag, the first lane's
speed the "maxspeed" tag, and the roundabouts "junction=roundabout".
Internal, crossing and walking-area edges are left out.

usage: sumo2osm.py NET.XML OUT.OSM
"""
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import quoteattr

# Ways for people on foot or on bicycles: SUMO makes them one edge that
# serves both directions.
BOTH_WAYS_TYPES = {"footway", "path", "cycleway", "steps", "bridleway", "pedestrian", "track"}


def fail(message):
    sys.stderr.write("sumo2osm: %s\n" % message)
    sys.exit(1)


def parse_points(text):
    points = []
    for pair in text.split():
        x, y = pair.split(",")[:2]
        points.append((float(x), float(y)))
    return points


def orig_id(edge_id, lane_params):
    if "origId" in lane_params:
        return lane_params["origId"].split()[0]
    return edge_id.lstrip("-").split("#")[0]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        from pyproj import CRS, Transformer
    except ImportError:
        fail("python3-pyproj is missing")
    source, target = argv[1], argv[2]

    offset = None
    projection = None
    junctions = {}
    edges = []
    roundabout_edges = set()
    try:
        for _, element in ET.iterparse(source, events=("end",)):
            tag = element.tag
            if tag == "location":
                ox, oy = element.get("netOffset", "0,0").split(",")
                offset = (float(ox), float(oy))
                projection = element.get("projParameter")
            elif tag == "junction":
                jid = element.get("id", "")
                if element.get("type") != "internal" and not jid.startswith(":"):
                    junctions[jid] = (float(element.get("x")), float(element.get("y")))
                element.clear()
            elif tag == "roundabout":
                roundabout_edges.update(element.get("edges", "").split())
            elif tag == "edge":
                if element.get("function") is None:
                    lanes = element.findall("lane")
                    params = {}
                    for lane in lanes:
                        for p in lane.findall("param"):
                            params[p.get("key")] = p.get("value")
                    edges.append({
                        "id": element.get("id"),
                        "from": element.get("from"),
                        "to": element.get("to"),
                        "name": element.get("name"),
                        "type": element.get("type", ""),
                        "shape": element.get("shape"),
                        "lane_shape": lanes[0].get("shape") if lanes else None,
                        "lanes": [l for l in lanes if l.get("allow") != "pedestrian"],
                        "speed": float(lanes[0].get("speed", "0")) if lanes else 0.0,
                        "orig": orig_id(element.get("id"), params),
                    })
                element.clear()
    except (ET.ParseError, OSError, ValueError) as e:
        fail("%s: %s" % (source, e))
    if offset is None or not projection or projection == "!":
        fail("%s: no projected <location> element" % source)
    if not edges:
        fail("%s: no edges" % source)

    to_lonlat = Transformer.from_crs(CRS.from_proj4(projection), CRS.from_epsg(4326), always_xy=True)

    nodes = {}  # rounded network position -> node id
    node_list = []

    def node_at(x, y):
        key = (round(x, 2), round(y, 2))
        nid = nodes.get(key)
        if nid is None:
            lon, lat = to_lonlat.transform(x - offset[0], y - offset[1])
            nid = len(node_list) + 1
            nodes[key] = nid
            node_list.append((nid, lat, lon))
        return nid

    def geometry(edge):
        start = junctions.get(edge["from"])
        end = junctions.get(edge["to"])
        if start is None or end is None:
            return None
        inner = []
        shape = edge["shape"]
        if shape:
            points = parse_points(shape)
            # The shape's own ends count when they lie off the junction centres.
            near = lambda a, b: abs(a[0] - b[0]) < 1.0 and abs(a[1] - b[1]) < 1.0
            inner = points[1:-1]
            if points and not near(points[0], start):
                inner.insert(0, points[0])
            if len(points) > 1 and not near(points[-1], end):
                inner.append(points[-1])
        return [start] + inner + [end]

    by_key = {}
    for edge in edges:
        by_key.setdefault((edge["orig"], edge["from"], edge["to"]), edge)

    ways = []
    used = set()
    for edge in edges:
        if edge["id"] in used:
            continue
        points = geometry(edge)
        if points is None:
            continue
        twin = by_key.get((edge["orig"], edge["to"], edge["from"]))
        if twin is not None and (twin["id"] in used or twin is edge):
            twin = None
        if twin is not None and edge["id"].startswith("-") and not twin["id"].startswith("-"):
            edge, twin = twin, edge  # the way runs the way OpenStreetMap drew it
            points = geometry(edge)
        used.add(edge["id"])
        if twin is not None:
            used.add(twin["id"])
        tags = {}
        for part in edge["type"].split("|"):
            if "." in part:
                key, value = part.split(".", 1)
                tags[key] = value
        if not tags:
            continue
        if edge["name"]:
            tags["name"] = edge["name"]
        lanes = len(edge["lanes"]) + (len(twin["lanes"]) if twin is not None else 0)
        if lanes:
            tags["lanes"] = str(lanes)
        if edge["speed"] > 0 and "highway" in tags:
            tags["maxspeed"] = str(int(round(edge["speed"] * 3.6)))
        if edge["id"] in roundabout_edges:
            tags["junction"] = "roundabout"
        elif twin is None and tags.get("highway") not in BOTH_WAYS_TYPES and "highway" in tags:
            tags["oneway"] = "yes"
        refs = []
        for x, y in points:
            nid = node_at(x, y)
            if not refs or refs[-1] != nid:
                refs.append(nid)
        if len(refs) >= 2:
            ways.append((refs, tags))

    with open(target, "w", encoding="utf-8") as out:
        out.write("<?xml version='1.0' encoding='UTF-8'?>\n")
        out.write('<osm version="0.6" generator="velquor sumo2osm">\n')
        for nid, lat, lon in node_list:
            out.write('  <node id="%d" version="1" lat="%.7f" lon="%.7f"/>\n' % (nid, lat, lon))
        for wid, (refs, tags) in enumerate(ways, start=1):
            out.write('  <way id="%d" version="1">\n' % wid)
            for r in refs:
                out.write('    <nd ref="%d"/>\n' % r)
            for k in sorted(tags):
                out.write("    <tag k=%s v=%s/>\n" % (quoteattr(k), quoteattr(tags[k])))
            out.write("  </way>\n")
        out.write("</osm>\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
