# plistlib: XML and bplist00 reading and writing, from hand-built bytes.
import datetime
import enum
import os
import plistlib
import struct
import tempfile
from collections import OrderedDict
from plistlib import FMT_BINARY, FMT_XML, UID, InvalidFileException

print(FMT_XML, FMT_BINARY, repr(FMT_XML))


def trailer(offset_size, ref_size, count, top, table_at):
    return bytes(6) + bytes([offset_size, ref_size]) + struct.pack(
        ">QQQ", count, top, table_at)


# {"a": 1, "b": [True, "é"]} as a bplist00: seven objects, one-byte offsets
# and references.
objects = [
    b"\xd2\x01\x02\x03\x04",    # dict of 2: key refs 1 2, value refs 3 4
    b"\x51a", b"\x51b",         # ASCII strings of length 1
    b"\x10\x01",                # 1-byte int 1
    b"\xa2\x05\x06",            # array of 2: refs 5 6
    b"\x09",                    # true
    b"\x61\x00\xe9",            # UTF-16BE string of 1 unit
]
body = b"bplist00"
offsets = []
for obj in objects:
    offsets.append(len(body))
    body += obj
fixture = body + bytes(offsets) + trailer(1, 1, len(objects), 0, len(body))
print(len(fixture), offsets)
value = plistlib.loads(fixture)
print(value)
print(plistlib.loads(fixture, fmt=FMT_BINARY) == value)
# Writing the same value numbers objects depth first, keys before values.
print(plistlib.dumps(value, fmt=FMT_BINARY) == fixture)

# Scalars in the binary format: the marker byte and payload of each.
def single(obj_bytes):
    return b"bplist00" + obj_bytes + bytes([8]) + trailer(1, 1, 1, 0, 8 + len(obj_bytes))

for raw in (b"\x00", b"\x08", b"\x11\x01\x00", b"\x12\xff\xff\xff\xff",
            b"\x13\xff\xff\xff\xff\xff\xff\xff\xfe",
            b"\x14" + (1 << 63).to_bytes(16, "big"),
            b"\x22" + struct.pack(">f", 0.5), b"\x23" + struct.pack(">d", -2.25),
            b"\x33" + struct.pack(">d", 86400.5), b"\x43abc",
            b"\x5f\x10\x0f" + b"f" * 15, b"\x81\x01\x02", b"\xa0", b"\xd0"):
    print(raw[:1].hex(), repr(plistlib.loads(single(raw))))

# The writer's markers, widths and lengths.
for obj in (255, 256, 65536, 1 << 32, -1, 1 << 63, 1.0, "x" * 15, "\u20ac",
            b"", UID(300), None, datetime.datetime(2001, 1, 2)):
    raw = plistlib.dumps(obj, fmt=FMT_BINARY)
    print(raw[8:-33].hex(), plistlib.loads(raw) == obj)

# Shared objects are written once; a self-containing list round-trips into
# an error on reading.
shared = ["same", "same", 7, 7, True, 1]
raw = plistlib.dumps(shared, fmt=FMT_BINARY)
print(struct.unpack(">Q", raw[-24:-16])[0], plistlib.loads(raw))

bad = {
    "cycle": b"bplist00\xa1\x00" + bytes([8]) + trailer(1, 1, 1, 0, 10),
    "ref out of range": b"bplist00\xa1\x05" + bytes([8]) + trailer(1, 1, 1, 0, 10),
    "truncated": fixture[:-40],
    "offset table past end": fixture[:-8] + struct.pack(">Q", 1000),
    "bad marker": b"bplist00\x70" + bytes([8]) + trailer(1, 1, 1, 0, 9),
    "unhashable key": b"bplist00\xd1\x01\x02\xa0\x09" + bytes([8, 11, 12])
                      + trailer(1, 1, 3, 0, 13),
    "not a plist": b"GIF89a and so on",
    "empty": b"",
}
for name, data in bad.items():
    try:
        plistlib.loads(data)
    except InvalidFileException as exc:
        print(name, "->", exc, isinstance(exc, ValueError))

# Marker bytes whose low nibble the format leaves undefined.
for marker in (0x01, 0x15, 0x21, 0x34):
    try:
        plistlib.loads(single(bytes([marker]) + bytes(40)))
    except InvalidFileException as exc:
        print(hex(marker), exc)

# Subclasses are written as their base types, in both formats.
class Color(enum.IntEnum):
    RED = 3


class Name(str):
    pass


mixed = OrderedDict(a=Color.RED, b=Name("hi"), c=(1, 2), d=bytearray(b"xy"))
print(plistlib.loads(plistlib.dumps(mixed)),
      plistlib.loads(plistlib.dumps(mixed, fmt=FMT_BINARY)))

# Wide values: a count after the marker, UTF-16 surrogate pairs counted as
# two units, the largest integer, two-byte references and offsets.
print(plistlib.dumps(bytes(300), fmt=FMT_BINARY)[8:12].hex(),
      plistlib.dumps("\U0001F600", fmt=FMT_BINARY)[8:-33].hex(),
      plistlib.dumps((1 << 64) - 1, fmt=FMT_BINARY)[8:-33].hex())
raw = plistlib.dumps(list(range(300)), fmt=FMT_BINARY)
print(raw[8:12].hex(), raw[-26:-24].hex(), plistlib.loads(raw) == list(range(300)))

# XML output: the documented layout, tab indentation, escapes, empties.
when = datetime.datetime(2024, 1, 2, 3, 4, 5)
doc = {"b": [True, 1.5, b"\x00\x01\x02", -3], "a": "x<y&z>", "d": when,
       "e": {}, "f": [], "g": False}
xml = plistlib.dumps(doc)
print(xml.decode().replace("\t", "->"), end="")
print(plistlib.loads(xml) == doc, plistlib.loads(xml.decode()) == doc)
print(plistlib.dumps({"z": 1, "y": 2}, sort_keys=False).split(b"<dict>")[1][:18])

# Base64 lines fit in 76 columns, counting a tab as eight.
def data_widths(xml):
    inner = xml.split(b"<data>\n")[1].split(b"</data>")[0]
    return [len(line.expandtabs(8)) for line in inner.split(b"\n")[:-1]]


print(data_widths(plistlib.dumps(bytes(100))),
      data_widths(plistlib.dumps([bytes(100)])),
      data_widths(plistlib.dumps([[[[[[[[bytes(30)]]]]]]]])))

# XML reading: hex integers, partial dates, dict_type, whitespace in data.
text = b"""<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>hex</key><integer>0x1F</integer>
  <key>day</key><date>2020-05Z</date>
  <key>blob</key><data>
      AAEC
      AwQ=
  </data>
  <key>s</key><string>  keep\tspaces </string>
  <key>n</key><real>-0.5</real>
</dict></plist>
"""
got = plistlib.loads(text, dict_type=OrderedDict)
print(type(got).__name__, list(got.items()))
print(plistlib.loads(b"\xef\xbb\xbf<plist><integer>5</integer></plist>"))
print(plistlib.loads("<plist><string>\u00e9</string></plist>".encode("utf-16")))

for name, data in {
    "missing value": b"<plist><dict><key>a</key></dict></plist>",
    "key in array": b"<plist><array><key>a</key></array></plist>",
    "value without key": b"<plist><dict><string>a</string></dict></plist>",
    "bad integer": b"<plist><integer>x</integer></plist>",
}.items():
    try:
        plistlib.loads(data)
    except ValueError as exc:
        print(name, "-> ValueError", isinstance(exc, InvalidFileException))
entity = (b'<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY e "boom">]>'
          b'<plist><string>&e;</string></plist>')
try:
    plistlib.loads(entity)
except InvalidFileException as exc:
    print(exc)

# Elements other than the plist types are passed over.
print(plistlib.loads(b"<plist><dict><key>a</key><note/><integer>1</integer>"
                     b"</dict></plist>"))

# Writing errors and options.
for value, kwargs in (({1: "x"}, {}), (None, {}), (UID(1), {}),
                      ({"k": object()}, {"fmt": FMT_BINARY}), ("a\x00b", {}),
                      (1 << 64, {}), (1 << 64, {"fmt": FMT_BINARY}),
                      (-(1 << 63) - 1, {"fmt": FMT_BINARY}), ([], {"fmt": 3})):
    try:
        plistlib.dumps(value, **kwargs)
    except (TypeError, ValueError, OverflowError) as exc:
        print(type(exc).__name__, exc)
print(plistlib.loads(plistlib.dumps({1: "x", "k": "v"}, skipkeys=True)))
print(plistlib.loads(plistlib.dumps({1: "x", "k": "v"}, skipkeys=True,
                                    fmt=FMT_BINARY)))
print(plistlib.dumps("a\r\nb\rc").split(b"\n")[3:6])

# UID objects.
print(UID(5), UID(5) == UID(5), UID(5) == 5, hash(UID(5)) == hash(5),
      [0, 1, 2][UID(1)])
for arg in (-1, 1 << 64, "1"):
    try:
        UID(arg)
    except (ValueError, TypeError) as exc:
        print(type(exc).__name__, exc)
print(plistlib.loads(plistlib.dumps({"$top": UID(7)}, fmt=FMT_BINARY)))

# aware_datetime: reading gives UTC-aware values; writing converts to UTC.
plus2 = datetime.timezone(datetime.timedelta(hours=2))
aware = datetime.datetime(2024, 1, 1, 12, 0, tzinfo=plus2)
for fmt in (FMT_XML, FMT_BINARY):
    raw = plistlib.dumps(aware, fmt=fmt, aware_datetime=True)
    print(plistlib.loads(raw, aware_datetime=True), plistlib.loads(raw))
print(plistlib.loads(plistlib.dumps(aware)), plistlib.loads(plistlib.dumps(
    datetime.datetime(2024, 1, 1, 12, 0), aware_datetime=True)))

# load/dump with real files; the format is found from the content.
tmp = tempfile.mkdtemp()
for fmt in (FMT_XML, FMT_BINARY):
    path = os.path.join(tmp, "p.plist")
    with open(path, "wb") as fh:
        plistlib.dump(doc, fh, fmt=fmt)
    with open(path, "rb") as fh:
        print(fmt.name, plistlib.load(fh) == doc)
print(sorted(plistlib.__all__))
