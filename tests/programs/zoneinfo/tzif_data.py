# ZoneInfo.from_file over TZif data built here: a version-1 table, footer
# TZ rules of each date form (Mm.w.d, Jn, n, hours past 24, quoted names),
# and a table of damaged files that must raise ValueError.
import io
from zoneinfo import ZoneInfo
from datetime import datetime, timedelta, UTC


def block(version, times, idx, types, chars, size):
    counts = (0, 0, 0, len(times), len(types), len(chars))
    data = b"TZif" + version + bytes(15) + b"".join(n.to_bytes(4, "big") for n in counts)
    data += b"".join(t.to_bytes(size, "big", signed=True) for t in times) + bytes(idx)
    data += b"".join(off.to_bytes(4, "big", signed=True) + bytes((dst, ai)) for off, dst, ai in types)
    return data + chars


def tzif(version=b"2", times=(), idx=(), types=((0, 0, 0),), chars=b"UTC\0", footer=b""):
    data = block(version, times, idx, types, chars, 4)
    if version != b"\0":
        data += block(version, times, idx, types, chars, 8) + b"\n" + footer + b"\n"
    return data


def zone(data, key=None):
    return ZoneInfo.from_file(io.BytesIO(data), key=key)


def show(z, *fields, fold=0):
    x = datetime(*fields, tzinfo=z, fold=fold)
    print(" ", x.replace(tzinfo=None).isoformat(" "), fold, x.utcoffset(), x.dst(), x.tzname())


def conv(z, *fields):
    x = datetime(*fields, tzinfo=UTC).astimezone(z)
    print(" ", datetime(*fields).isoformat(" "), "UTC ->", x.replace(tzinfo=None).isoformat(" "),
          x.fold, x.tzname())


# Version 1: two transitions (2001-09-09 01:46:40 and 2002-01-02 19:33:20 UTC).
v1 = zone(tzif(b"\0", (1000000000, 1010000000), (1, 0), ((3600, 0, 0), (7200, 1, 4)), b"AAA\0BBB\0"),
          key="Test/One")
print(repr(v1), str(v1), v1.key)
show(v1, 2001, 1, 1)
show(v1, 2001, 9, 9, 3, 0)
show(v1, 2001, 9, 9, 3, 0, fold=1)
show(v1, 2001, 12, 1)
show(v1, 2002, 1, 2, 21, 0)
show(v1, 2002, 1, 2, 21, 0, fold=1)
show(v1, 2030, 1, 1)
for h, m in ((19, 0), (20, 0), (20, 40)):
    conv(v1, 2002, 1, 2, h, m)

print("fixed footer")
fixed = zone(tzif(footer=b"<+03>-3"))
print(fixed.key)
show(fixed, 2026, 6, 1)
fixed = zone(tzif(footer=b"XYZ-3:30:15"))
show(fixed, 1, 1, 1)

print("M rule, like central Europe")
cet = zone(tzif(footer=b"AAA-1BBB,M3.5.0,M10.5.0/3"))
show(cet, 2026, 1, 15)
show(cet, 2026, 7, 15)
show(cet, 2026, 3, 29, 2, 30)
show(cet, 2026, 3, 29, 2, 30, fold=1)
show(cet, 2026, 10, 25, 2, 30)
show(cet, 2026, 10, 25, 2, 30, fold=1)
for h, m in ((0, 59), (1, 0)):
    conv(cet, 2026, 3, 29, h, m)
for h, m in ((0, 30), (1, 0), (1, 30), (2, 0)):
    conv(cet, 2026, 10, 25, h, m)

print("J and n rules")
jn = zone(tzif(footer=b"XXX5YYY,J60,300"))
for fields in ((2026, 2, 28, 12), (2026, 3, 1, 12), (2026, 10, 27, 12), (2026, 10, 28, 12),
               (2024, 3, 1, 12), (2024, 10, 26, 12), (2024, 10, 27, 12)):
    show(jn, *fields)

print("hours past 24")
il = zone(tzif(footer=b"IST-2IDT,M3.4.4/26,M10.5.0"))
show(il, 2026, 3, 27, 1, 30)
show(il, 2026, 3, 27, 3, 0)
conv(il, 2026, 3, 27, 0, 0)

print("southern hemisphere")
south = zone(tzif(footer=b"AEST-10AEDT,M10.1.0,M4.1.0/3"))
show(south, 2026, 1, 15)
show(south, 2026, 6, 15)
show(south, 2026, 12, 31, 23)

good = tzif(b"2", (0,), (0,), ((0, 0, 0),), b"UTC\0", b"UTC0")
bad = [
    b"",
    b"TZif",
    b"TZip" + good[4:],
    good[:30],
    good[:60],
    tzif(b"\0", (5,), (1,)),
    tzif(b"\0", (5, 4), (0, 0)),
    tzif(b"\0", types=()),
    tzif(b"\0", types=((0, 2, 0),)),
    tzif(b"\0", types=((100000, 0, 0),)),
    tzif(b"\0", types=((0, 0, 9),)),
    block(b"2", (), (), ((0, 0, 0),), b"UTC\0", 4),
    tzif(footer=b"EST"),
    tzif(footer=b"E5"),
    tzif(footer=b"EST5EDT,M3.2.0"),
    tzif(footer=b"EST5EDT,M13.2.0,M11.1.0"),
    tzif(footer=b"EST5EDT,M3.6.0,M11.1.0"),
    tzif(footer=b"EST5EDT,M3.2.7,M11.1.0"),
    tzif(footer=b"EST5EDT,J0,J100"),
    tzif(footer=b"EST5EDT,J1,400"),
    tzif(footer=b"<EST5"),
    tzif(footer=b"EST5EDT,M3.2.0,M11.1.0x"),
    tzif(footer=b"EST99"),
    good[:-1],
]
rejected = 0
for i, data in enumerate(bad):
    try:
        zone(data)
        print("accepted", i)
    except ValueError:
        rejected += 1
print("rejected", rejected, "of", len(bad))
print(zone(good).utcoffset(datetime(2026, 1, 1)))
try:
    ZoneInfo.from_file(io.StringIO("TZif"))
except TypeError:
    print("TypeError")

# The table's last change (back from +2 to +1 on 2002-01-02, 19:33:20 UTC)
# hands over to the footer: the repeated hour keeps its fold whether the
# footer is a fixed offset or a rule whose latest change came earlier.
table = ((1000000000, 1010000000), (1, 0), ((3600, 0, 0), (7200, 1, 4)), b"AAA\0BBB\0")
for footer in (b"AAA-1", b"AAA-1BBB,M3.5.0,M10.5.0/3"):
    print("table then", footer.decode())
    handed = zone(tzif(b"2", *table, footer=footer))
    for h, m in ((20, 0), (21, 0), (21, 40)):
        show(handed, 2002, 1, 2, h, m)
        show(handed, 2002, 1, 2, h, m, fold=1)
    for h, m, s in ((19, 0, 0), (19, 33, 19), (19, 33, 20), (20, 0, 0), (20, 33, 20)):
        conv(handed, 2002, 1, 2, h, m, s)
    conv(handed, 2002, 3, 31, 0, 59)
    conv(handed, 2002, 3, 31, 1, 0)
