# Reading details: global pax records, archives concatenated end to end
# (ignore_zeros), and iterating a stream or a file more than once.
import io, tarfile

def build(names, **kw):
    b = io.BytesIO()
    with tarfile.open(fileobj=b, mode="w", **kw) as t:
        for n in names:
            ti = tarfile.TarInfo(n)
            ti.size = len(n)
            t.addfile(ti, io.BytesIO(n.encode()))
    return b.getvalue()

data = build(["a", "b"], pax_headers={"comment": "hi"})
with tarfile.open(fileobj=io.BytesIO(data)) as t:
    print(t.pax_headers, t.getmember("b").pax_headers)

two = build(["x"]) + build(["y", "zz"])
with tarfile.open(fileobj=io.BytesIO(two)) as t:
    print(t.getnames())
with tarfile.open(fileobj=io.BytesIO(two), ignore_zeros=True) as t:
    print(t.getnames(), t.extractfile("zz").read())

with tarfile.open(fileobj=io.BytesIO(two), mode="r|", ignore_zeros=True) as t:
    print([(m.name, t.extractfile(m).read()) for m in t])
with tarfile.open(fileobj=io.BytesIO(data)) as t:
    first = [m.name for m in t]
    print(first, [m.name for m in t], t.next())

# A block that starts no member, after the first one: a damaged header or
# one cut short ends reading with ReadError.  ignore_zeros skips damage
# (also in the headers in front of a member) to reach the members after
# it, and reports that at debug level 1; zero blocks it skips show only
# at level 3.  A damaged first block is skipped the same way.
import sys
three = build(["p", "q", "r"])                     # headers at 0, 1024, 2048
pax = build(["a", "b" * 120, "c"], format=tarfile.PAX_FORMAT)
bad_pax = pax[:1536] + b"x" + pax[1537:]           # b's pax record length
cases = [
    ("damaged", three[:1024] + b"junk" + three[1028:], {}),
    ("damaged", three[:1024] + b"junk" + three[1028:],
     {"ignore_zeros": True, "debug": 1}),
    ("cut", three[:1324], {"ignore_zeros": True}),
    ("pax", bad_pax, {}),
    ("pax", bad_pax, {"ignore_zeros": True, "debug": 1}),
    ("zeros", three[:1024] + bytes(512) + three[1024:2048],
     {"ignore_zeros": True, "debug": 3}),
    ("first", b"junk" + three[4:], {"ignore_zeros": True}),
]
for label, data, options in cases:
    names = []
    err, sys.stderr = sys.stderr, io.StringIO()
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:", **options) as t:
            for m in t:
                names.append(m.name[:4])
        outcome = "end"
    except tarfile.ReadError as e:
        outcome = "ReadError: %s" % e
    finally:
        said, sys.stderr = sys.stderr.getvalue(), err
    print(label, names, outcome, repr(said))
# Appending after a member whose data is cut short would leave a gap.
try:
    tarfile.open(fileobj=io.BytesIO(three[:2660]), mode="a")
except tarfile.ReadError as e:
    print("append", e)
# A stream may start with the zero blocks of an empty archive.
with tarfile.open(fileobj=io.BytesIO(bytes(1024) + build(["x"])), mode="r|",
                  ignore_zeros=True) as t:
    print([(m.name, t.extractfile(m).read()) for m in t])
