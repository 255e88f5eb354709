# The command interface's request frames and the replies they must get, built
# with struct from the message layout alone: one line per case, "name
# request-hex reply-hex" ("-" for no reply). Read by commapi_dispatch_test.cpp.
import struct

SUCCESS = 0x10000001
FAILURE = 0x10000002


def header(total, code):
    return struct.pack("<IHHII", total, 1, 16, code, 0)


def message(code, payload=b""):
    return header(16 + len(payload), code) + payload


def plain(code):
    return header(16, code)


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def entry(query):
    body = b"\0\0\0\0" + utf16z(query)
    return body + b"\0" * (500 - len(body))


# The record of request 4097 without a fix: mask 0, 200.0 twice, time stamp 0.
no_fix = struct.pack("<Iff", 0, 200.0, 200.0) + b"\0" * (256 - 12)

cases = [
    ("short15", message(4102)[:15], None),
    ("noop", message(4102), plain(SUCCESS)),
    ("unknown5000", message(5000), plain(SUCCESS)),
    ("unknownHigh", message(0xFFFFFFFF, b"abc"), plain(SUCCESS)),
    ("length4", struct.pack("<I", 4), None),
    ("fixNone", message(4097), header(272, SUCCESS) + no_fix),
    ("front", message(4098), plain(SUCCESS)),
    ("minimize", message(4099), plain(SUCCESS)),
    ("navPoint8", message(4096, struct.pack("<ii", 1000, -2000)), plain(SUCCESS)),
    ("navPointFlags", message(4096, struct.pack("<iiII", 1000, -2000, 1, 0x105)), plain(SUCCESS)),
    ("navPoint4", message(4096, struct.pack("<i", 1000)), plain(FAILURE)),
]
for flags, name in [(0x105, "105"), (0x1, "1"), (0x4, "4"), (0x5, "5"), (0x100, "100"), (0, "0")]:
    cases.append(("navPoints" + name,
                  message(4101, struct.pack("<Iiiii", 2, 10, 20, 30, 40) + struct.pack("<I", flags)),
                  plain(SUCCESS)))
cases += [
    # The positions end the payload: flags 0.
    ("navPointsNoFlags", message(4101, struct.pack("<Iii", 1, 10, 20)), plain(SUCCESS)),
    ("navPointsShort", message(4101, struct.pack("<Iiii", 2, 10, 20, 30)), plain(FAILURE)),
    ("navPointsHuge", message(4101, struct.pack("<Iii", 0x20000000, 10, 20)), plain(FAILURE)),
    ("navPointsEmpty", message(4101), plain(FAILURE)),
    ("navAddrShort", message(4103, struct.pack("<I", 1) + entry("usa,Oakland")[:499]), plain(FAILURE)),
    ("navAddrHuge", message(4103, struct.pack("<I", 0xFFFFFFFF) + entry("x")), plain(FAILURE)),
    ("showZoom", message(4106, struct.pack("<iiIi", 11, -22, 1, 1000)), plain(SUCCESS)),
    ("showZoomNegative", message(4106, struct.pack("<iiIi", 11, -22, 1, -1)), plain(SUCCESS)),
    ("showZoomAbsent", message(4106, struct.pack("<iiIi", 11, -22, 0, 1000)), plain(SUCCESS)),
    ("showPlain", message(4106, struct.pack("<ii", 11, -22)), plain(SUCCESS)),
    ("showShort", message(4106, struct.pack("<i", 11)), plain(FAILURE)),
    ("quit", message(4105), plain(SUCCESS)),
    ("boxEmpty", message(4100), plain(SUCCESS)),
    ("boxNoWait", message(4100, struct.pack("<I", 3) + utf16z("Hi") + struct.pack("<ii", 0, 1)), plain(SUCCESS)),
    ("boxTypeOut", message(4100, struct.pack("<I", 3) + utf16z("Hi") + struct.pack("<ii", 0, 9)), plain(SUCCESS)),
    ("boxZero", message(4100, struct.pack("<I", 0) + struct.pack("<ii", 0, 1)), plain(FAILURE)),
    ("boxPastEnd", message(4100, struct.pack("<I", 50) + utf16z("Hi") + struct.pack("<ii", 0, 1)), plain(FAILURE)),
    ("lookupEmpty", message(4104), plain(FAILURE)),
    # A header size beyond the message: no payload.
    ("headerBeyond", header(24, 4106)[:6] + struct.pack("<H", 200) + header(24, 4106)[8:] + struct.pack("<ii", 1, 2),
     plain(FAILURE)),
    # The length word says more than came: the dispatcher reads what came.
    ("twoInOne", message(4102) + message(4102), None),
]
for name, request, reply in cases:
    print(name, request.hex(), reply.hex() if reply is not None else "-")
