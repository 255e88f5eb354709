#!/usr/bin/env python3
"""Writes the map's four style files into data/engine/ (packed at the top of
"app/engine.fpak", where the map view reads "/day_settings3d.xml" and the
others): day and night, each for the 2-D and the 3-D view.

The tables are keyed on the map compiler's codes (mapdata/shape_format.h):
"line" on road classes 0-9 and 100 (the tint of tunnels), "polygon" on the
styles the area classes map to (0 urban, 1 water, 2 green, 3 industrial,
4 sites, 5 buildings), "point" on the point-of-interest categories 7311-7019,
"text" on road classes (labels) and 0 (settlements), "border" on border
classes. Every picture named is drawn by `skinimg --map-icons data/engine`.

Colours are RRGGBB; widths of "line", "railroads" and "highlight" are metres
of the map (the scene scales them with the zoom level). The 3-D files draw
roads a little wider and icons a little larger, as the view is tilted.

usage: make_styles.py [OUTPUT_DIR]   (default: data/engine beside this tool)
"""

import os
import sys

# Road classes: (name, casing, fill, casing width, fill width) by day, and
# the night's casing and fill.
# Widths keep the blocks between streets visible at every zoom: a
# residential street is about 7 pixels wide at a 450 m view on an 800-pixel
# screen and 4 at 1,500 m (the scene narrows widths as the view widens).
ROADS = [
    # class  day casing  day fill  outer inner  night casing  night fill
    (0, "A8485A", "E8909F", 8, 6, "5A2630", "9A4A57"),        # motorway
    (1, "B86A36", "F4B183", 7.4, 5.4, "5C3519", "9C6A46"),    # trunk
    (2, "B98A48", "FCD6A4", 6.6, 4.8, "5E4623", "8F7552"),    # primary
    (3, "A6A35A", "F7FABF", 6, 4.2, "4E4C2A", "7E7E5C"),      # secondary
    (4, "9A9A9A", "FFFFFF", 5.2, 3.6, "3C3C3C", "6E6E6E"),    # tertiary
    (5, "A0A0A0", "FFFFFF", 4.6, 3, "3E3E3E", "666666"),      # minor
    (6, "B0B0B0", "FFFFFF", 4, 2.6, "404040", "5E5E5E"),      # residential
    (7, "BDBDBD", "FFFFFF", 3, 1.8, "424242", "555555"),      # service
    (8, "A68E60", "E8DCC4", 2.4, 1.4, "4A4030", "6A6050"),    # track, pedestrian
    (9, "C27A6A", "F4F0E8", 1.6, 0.8, "5A3A32", "6A6460"),    # path
    (100, "808080", "C8C8C8", 0, 0, "303030", "505050"),      # tunnel tint
]

AREAS = [
    # id  day      night
    (0, "E8E0D8", "2E2E33"),   # urban
    (1, "AAD3DF", "1F3A52"),   # water
    (2, "C8E6B0", "2A3D2A"),   # parks, forest, grass
    (3, "E0D4DC", "3A3238"),   # industrial
    (4, "F0E6D0", "3A3530"),   # schools, hospitals, car parks
    (5, "D9D0C9", "44403C"),   # buildings
]

POIS = [
    (7311, "poi_fuel"), (7369, "poi_parking"), (7315, "poi_restaurant"), (7004, "poi_cafe"),
    (7314, "poi_hotel"), (7321, "poi_hospital"), (7326, "poi_pharmacy"), (7397, "poi_bank"),
    (7377, "poi_education"), (7339, "poi_worship"), (7324, "poi_post"), (7322, "poi_police"),
    (9361, "poi_shop"), (7373, "poi_supermarket"), (7376, "poi_sight"), (7380, "poi_station"),
    (7312, "poi_car_service"), (7319, "poi_culture"), (7019, "poi_public"),
]

BORDERS = [
    # id  day      night    width
    (0, "9E6BA8", "7A5A84", 2),   # country
    (1, "B9A0C0", "5E5266", 1),   # region
]

# Values that differ between day and night.
DAY = {
    "background": ("A8C8E8", "F2EFE9"),
    "railroads": ("707070", "FFFFFF"),
    "highlight": ("3A7BD5", "1F4E99", "3A7BD5", "1F4E99"),
    "text": ("FFFFFF", "FFF4D0"),           # halo of raised labels, colour of plain ones
    "ink": "202020",
    "paper": "FFFFFF",
    "box": "303A48",
    "mark": ("E03030", "D04040"),
    "road_marks": ("5A5A5A", "D63B3B"),
    "no_map": ("F2EFE9", "404040"),
    "progress": ("3A7BD5", "D0D0D0", "1F4E99"),
}
NIGHT = {
    "background": ("101826", "1C1C20"),
    "railroads": ("505050", "8A8A8A"),
    "highlight": ("4A8FE8", "1A3A70", "4A8FE8", "1A3A70"),
    "text": ("E0E0E0", "C8C8C8"),
    "ink": "E0E0E0",
    "paper": "202020",
    "box": "1A2230",
    "mark": ("F05050", "E06060"),
    "road_marks": ("A0A0A0", "E05050"),
    "no_map": ("1C1C20", "C0C0C0"),
    "progress": ("4A8FE8", "404040", "1A3A70"),
}


def element(name, *attributes):
    return "  <%s %s/>" % (name, " ".join('%s="%s"' % (k, v) for k, v in attributes))


def number(value):
    text = ("%.3f" % value).rstrip("0").rstrip(".")
    return text if text else "0"


def sheet(night, three_d):
    p = NIGHT if night else DAY
    widen = 1.15 if three_d else 1.0
    icon = 34 if three_d else 30
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Map style: %s, %s view. Written by tools/mapstyle/make_styles.py. -->"
           % ("night" if night else "day", "3-D" if three_d else "2-D"),
           "<settings>",
           element("file-info", ("night-mode", int(night)), ("v3d-mode", int(three_d))),
           element("background", ("color", p["background"][0]), ("under-color", p["background"][1]))]

    out.append("  <!-- Roads by class: casing and fill, metres. -->")
    for road in ROADS:
        cls, day_out, day_in, outer, inner, night_out, night_in = road
        out.append(element("line", ("id", cls), ("outer-color", night_out if night else day_out),
                           ("inner-color", night_in if night else day_in),
                           ("outer-width", number(outer * widen)), ("inner-width", number(inner * widen))))
    out.append(element("railroads", ("outer-color", p["railroads"][0]), ("inner-color", p["railroads"][1]),
                       ("outer-width", number(2.4 * widen)), ("inner-width", number(1.6 * widen))))
    out.append(element("direction-arrow", ("color", p["road_marks"][0]), ("alpha", 200)))
    out.append(element("driving-ban", ("color", p["road_marks"][1]), ("alpha", 200)))

    out.append("  <!-- Areas, by the styles the area classes map to. -->")
    for area_id, day, night_colour in AREAS:
        out.append(element("polygon", ("id", area_id), ("color", night_colour if night else day)))
    for border_id, day, night_colour, width in BORDERS:
        out.append(element("border", ("id", border_id), ("color", night_colour if night else day),
                           ("width", width)))

    # The label builders draw a text "size" x 1.25 / 32 x scale wide per
    # pixel of the 25-pixel atlas text, and 2 x ("height" x scale x 0.85 +
    # "frame-size" x 1.25) high: a height of 12 keeps size-20 glyphs in shape.
    out.append("  <!-- Labels: road classes 0-9, settlements 0. -->")
    for text_id in range(10):
        size = 20 if text_id < 5 else 18
        out.append(element("text", ("id", text_id), ("color", p["text"][0]), ("back-color", p["paper"]),
                           ("height", 12), ("frame-size", 2), ("frame-color", p["text"][1]), ("size", size),
                           ("alpha", 1)))
    out.append(element("border-text", ("id", 0), ("color", p["ink"]), ("back-color", p["paper"]),
                       ("height", 10), ("frame-size", 2), ("frame-color", p["ink"]), ("size", 26), ("alpha", 1)))

    out.append("  <!-- Points of interest by category. -->")
    out.append(element("icon", ("size", icon)))
    for category, name in POIS:
        out.append(element("point", ("id", category), ("file-name", name + ".png")))

    h = p["highlight"]
    out.append(element("highlight", ("color", h[0]), ("bgcolor", h[1]), ("width", number(5 * widen)),
                       ("alpha", 0.85), ("event-color", h[2]), ("event-outline-color", h[3])))
    out.append(element("gps-arrow", ("color", "FFFFFF"), ("size", 28 if three_d else 24),
                       ("file-name", "gps_arrow.png")))
    out.append(element("direction", ("file-name", "direction.png")))
    out.append(element("cursor", ("file-name", "cursor.png")))
    out.append(element("clickpoint", ("file-name", "point.png")))
    out.append(element("screenlock", ("lock-icon", "lock.png")))
    for group, image, line, size, alpha in (("map-points", "mark.png", p["mark"][0], 12, 1),
                                            ("nav-target", "cil.png", p["mark"][1], 14, 0.8)):
        out.append(element(group, ("file-name", image), ("color", "FFFFFF"), ("line-color", line),
                           ("text-color", "FFFFFF"), ("back-color", p["box"]), ("size", size),
                           ("alpha", alpha), ("height", 16), ("width", 1)))
    out.append(element("recording", ("running-icon", "rec_running.png"), ("paused-icon", "rec_paused.png"),
                       ("size", 0.06)))
    out.append(element("track", ("low-color", "2EA043"), ("high-color", "D63B3B"), ("width", 3)))
    out.append(element("no-map", ("file-name", "no_map.png"), ("bgcolor", p["no_map"][0]),
                       ("text-color", p["no_map"][1]), ("height", 20)))
    for group in ("speed", "elevation"):
        out.append(element(group, ("text-color", p["ink"]), ("text-border-color", p["paper"])))
    out.append(element("ruler", ("text-color", p["ink"]), ("text-border-color", p["paper"]),
                       ("border-color", p["ink"]), ("black-color", "202020" if not night else "101010"),
                       ("white-color", "FFFFFF" if not night else "C0C0C0")))
    progress = p["progress"]
    out.append(element("progress", ("color", progress[0]), ("bgcolor", progress[1]), ("color2", progress[2])))
    out.append(element("gprs", ("data", "gprs_data.png"), ("connected", "gprs_connected.png"),
                       ("disconnected", "gprs_disconnected.png")))
    out.append(element("battery", *[(level, "battery_%s.png" % level)
                                    for level in ("full", "high", "medium", "low", "empty", "acon")]))
    out.append(element("mapbar", ("distance", "bar_distance.png"), ("speed", "bar_speed.png"),
                       ("elevation", "bar_elevation.png")))

    out.append("  <!-- On-map buttons, 64 pixels on a high-resolution screen. -->")
    for group, image in (("menu", "btn_menu"), ("wholeRoute", "btn_route"), ("popup-btn", "btn_popup"),
                         ("alt-route", "btn_altroute")):
        out.append(element(group, ("color", "FFFFFF"), ("size", 64), ("alpha", 0.9),
                           ("btnIcon", image + ".png"), ("btnIcon_p", image + "_p.png")))
    zoom = []
    for key in ("in", "out", "auto"):
        zoom += [(key, "zoom_%s.png" % key), (key + "_p", "zoom_%s_p.png" % key), (key + "_d", "zoom_%s_d.png" % key)]
    out.append(element("zoom", *zoom, ("color", "FFFFFF"), ("size", 64), ("alpha", 0.9)))

    out.append(element("traffic", *[(state, "traffic_%s.png" % state) for state in ("green", "gray", "red", "yellow")],
                       ("color", "FFFFFF"), ("size", 14), ("alpha", 1)))
    out.append(element("tmc", *[(event, "tmc_%s.png" % event)
                                for event in ("accident", "caution", "jam", "roadworks")],
                       ("color", "FFFFFF"), ("size", 30), ("alpha", 1)))
    out.append("</settings>")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "engine")
    for night in (False, True):
        for three_d in (False, True):
            name = "%s_settings%s.xml" % ("night" if night else "day", "3d" if three_d else "2d")
            with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
                f.write(sheet(night, three_d))
            print("make_styles: %s" % name)


if __name__ == "__main__":
    main()
