#!/usr/bin/env python3
"""Prints every record of an address database ("GCDB" file), one line each.

A reader apart from the program's (only struct and lzma), to check what the
writer wrote. Lines, fields separated by tabs, coordinates in 1/3,600,000
degree (2147483647 when unset):

  V version code-page-word
  R index code name                                     (regions)
  M index number region streets first-street script name lat lon
  S index value1 municipality house-number-set name lat lon
  H index number ranges crossings lat lon                 (house-number sets; a set without
                                                         ranges lies at crossing crossings / 2)
  C category value slot municipality:count:first ...    (POI categories)
  K category record record ...                           (records under the category's root of
                                                         the spatial index, ascending, once each)
  P index id municipality category name address phone text3 mail web brand company lat lon lat2 lon2
  I index id poi-index                                   (POI id table)

Texts are printed as they are stored (UTF-8), with tab, newline and the
character 7 written as \\t, \\n and \\a.

usage: gcdb_dump.py FILE
"""
import lzma
import struct
import sys
import zlib

UNSET = 0x7FFFFFFF


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise ValueError("record cut short")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def text(self):
        return self.take(self.u16()).decode("utf-8")

    def coordinate(self):
        v = (self.u32() << 5) & 0xFFFFFFFF
        if v == 0x7FFFFFE0:
            return UNSET
        return v - (1 << 32) if v >= 1 << 31 else v


def show(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\x07", "\\a")


def unpack_block(data, offset):
    unpacked, packed = struct.unpack_from("<II", data, offset)
    body = data[offset + 8:offset + 8 + packed]
    if packed < 13 or len(body) != packed:
        raise ValueError("bad block at %d" % offset)
    # 5 property bytes, 8 size bytes (not used), then raw LZMA1 data.
    props = body[0]
    lc, lp, pb = props % 9, (props // 9) % 5, props // 45
    dict_size = struct.unpack_from("<I", body, 1)[0]
    filters = [{"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": max(dict_size, 4096)}]
    out = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters).decompress(body[13:], unpacked)
    if len(out) != unpacked:
        raise ValueError("block at %d unpacks to %d bytes, not %d" % (offset, len(out), unpacked))
    return Reader(out)


def section_blocks(data, offset):
    records, blocks, per_block = struct.unpack_from("<IIH", data, offset)
    if per_block == 0:
        raise ValueError("section at %d has no records per block" % offset)
    entries = [struct.unpack_from("<II", data, offset + 10 + 8 * i) for i in range(blocks)]
    return records, [unpack_block(data, block) for block, _key in entries]


def spatial_index(data, node_table, leaf_table, roots):
    if not roots:
        return []
    if node_table == 0 or leaf_table == 0:
        raise ValueError("categories have roots but the file has no spatial index")
    count, packed = struct.unpack_from("<II", data, node_table)
    table = zlib.decompress(data[node_table + 8:node_table + 8 + packed])
    if len(table) != 36 * count:
        raise ValueError("the node table unpacks to %d bytes, not %d" % (len(table), 36 * count))
    nodes = [struct.unpack_from("<5i3IB", table, 36 * i) for i in range(count)]

    def leaf(number):
        at = struct.unpack_from("<I", data, leaf_table + 4 * number)[0]
        n = struct.unpack_from("<I", data, at)[0]
        if n == 0:
            return []
        size = struct.unpack_from("<I", data, at + 4)[0]
        raw = zlib.decompress(data[at + 8:at + 8 + size])
        return list(struct.unpack("<%dI" % n, raw))

    lines = []
    for category, root in roots:
        found, todo, visits = set(), [root], 0
        while todo:
            i = todo.pop()
            if i == 0xFFFFFFFF:
                continue
            visits += 1
            if i >= count or visits > count:
                raise ValueError("the tree of category %d is corrupt" % category)
            node = nodes[i]
            if node[5] != 0xFFFFFFFF:
                found.update(leaf(node[5]))
            else:
                todo += [node[6], node[7]]
        lines.append("K\t%d\t%s" % (category, " ".join(str(n) for n in sorted(found))))
    return lines


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    words = struct.unpack_from("<22I", data, 0)
    if data[:4] != b"GCDB" or words[1] < 0x01000000 or words[2] > 16:
        raise ValueError("not an address database")
    version, code_page = words[1], words[21]
    mixed = (code_page & 0xFFFF) != 0 and (code_page >> 16) != 0
    out = ["V\t%d\t%d" % (version, code_page)]
    sections = []
    for k in range(7):
        if words[3 + k] == 0:
            raise ValueError("section %d is absent" % k)
        sections.append(section_blocks(data, words[3 + k]))

    def records(k):
        n = 0
        for block in sections[k][1]:
            for _ in range(block.u16()):
                yield n, block
                n += 1

    for n, r in records(0):
        out.append("R\t%d\t%d\t%s" % (n, r.u32(), show(r.text())))
    for n, r in records(1):
        number, region, streets, first = r.i32(), r.i32(), r.u32(), r.i32()
        script = r.i32() if mixed else -1
        name = r.text()
        lat, lon = r.coordinate(), r.coordinate()
        out.append("M\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d\t%d" % (n, number, region, streets, first, script, show(name), lat, lon))
    for n, r in records(2):
        value1, municipality, numbers = r.i32(), r.i32(), r.i32()
        name = r.text()
        lat, lon = r.coordinate(), r.coordinate()
        out.append("S\t%d\t%d\t%d\t%d\t%s\t%d\t%d" % (n, value1, municipality, numbers, show(name), lat, lon))
    for n, r in records(3):
        number = r.i32()
        ranges = r.u32()
        for _ in range(ranges):
            flags = r.u32()
            r.u32()
            for _side in range(2):
                r.take(12)
                r.text()
                r.text()
            for _ in range(r.u32()):
                r.take(10)
                r.text()
            if flags & 0x80000000:
                for _ in range(r.u32()):
                    r.i32()
                    r.text()
                    r.take(8)
        crossings = r.u32()
        places = []
        for _ in range(crossings):
            r.take(12)
            places.append((r.coordinate(), r.coordinate()))
        lat, lon = r.coordinate(), r.coordinate()
        if ranges == 0 and crossings:
            lat, lon = places[crossings // 2]
        out.append("H\t%d\t%d\t%d\t%d\t%d\t%d" % (n, number, ranges, crossings, lat, lon))
    roots = []
    for n, r in records(4):
        value = r.u16()
        groups = ["%d:%d:%d" % (r.i32(), r.i32(), r.i32()) for _ in range(r.u32())]
        slot = r.i32()
        out.append("C\t%d\t%d\t%d\t%s" % (7000 + n, value, slot, " ".join(groups)))
        if slot != -1:
            roots.append((7000 + n, slot))
    for n, r in records(5):
        index, poi_id, municipality, category = r.i32(), r.u32(), r.i32(), r.u16()
        texts = [show(r.text()) for _ in range(8)]
        positions = [r.coordinate(), r.coordinate()]
        positions += [r.coordinate(), r.coordinate()] if version >= 0x01000001 else [UNSET, UNSET]
        out.append("P\t%d\t%d\t%d\t%d\t%s\t%s" % (index, poi_id, municipality, category, "\t".join(texts),
                                                  "\t".join(str(p) for p in positions)))
    for n, r in records(6):
        out.append("I\t%d\t%d\t%d" % (n, r.u32(), r.u32()))
    out += spatial_index(data, words[19], words[20], roots)
    for k in range(7):
        count = sections[k][0]
        found = sum(1 for line in out if line[0] == "RMSHCPI"[k])
        if found != count:
            raise ValueError("section %d holds %d records, its header says %d" % (k, found, count))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    try:
        main(sys.argv[1])
    except (OSError, ValueError, struct.error, lzma.LZMAError, zlib.error) as e:
        sys.stderr.write("gcdb_dump.py: %s\n" % e)
        sys.exit(1)
