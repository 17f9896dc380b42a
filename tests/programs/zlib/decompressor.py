# zlib._ZlibDecompressor: a case table of eof / needs_input / unused_data
# over calls, the max_length boundary, and the promise needs_input makes.
import zlib

data = bytes(range(256)) * 2 + b"a" * 600
c = zlib.compress(data)
ZD = zlib._ZlibDecompressor


def state(d):
    return "eof=%s needs_input=%s unused=%r" % (d.eof, d.needs_input, d.unused_data)


cases = [
    ("whole", ZD, [(c, -1)]),
    ("no limit given", ZD, [(c, None)]),
    ("negative limit", ZD, [(c, -5)]),
    ("bytes after the end", ZD, [(c + b"tail", -1)]),
    ("limit 0 keeps the input", ZD, [(c, 0), (b"", -1)]),
    ("limit one short", ZD, [(c, len(data) - 1), (b"", -1)]),
    ("limit exact", ZD, [(c, len(data))]),
    ("halves", ZD, [(c[:20], -1), (c[20:], -1)]),
    ("end split", ZD, [(c[:-1], -1), (c[-1:] + b"xy", -1)]),
    ("small limits", ZD, [(c, 300), (b"", 300), (b"", 300), (b"", 300)]),
]
for name, make, calls in cases:
    d = make()
    out = b""
    states = []
    for chunk, limit in calls:
        if limit is None:
            got = d.decompress(chunk)
        else:
            got = d.decompress(chunk, limit)
        out += got
        states.append("%s:%s" % (len(got) if name != "halves" else "?", state(d)))
    print(name, out == data)
    for s in states:
        print("  ", s)

d = ZD()
print(d.eof, d.needs_input, d.unused_data)
d.decompress(c + b"!")
try:
    d.decompress(b"more")
except EOFError as e:
    print("EOFError", e, d.unused_data)

# needs_input is true only when the codec holds no output: for every cut of
# a raw stream and every small limit, a decompressor that says it needs
# input gives nothing more without it.
raw = zlib.compress(b"a" * 1000 + b"b" * 700, wbits=-15)
ok = True
for cut in range(len(raw) + 1):
    for limit in (1, 2, 7, 50, 255, 256, 257, 258, 259, 600):
        d = ZD(-15)
        out = d.decompress(raw[:cut], limit)
        if d.needs_input and d.decompress(b"", 10**6):
            ok = False
        elif not d.needs_input and not d.eof:
            # The rest comes out without more input, or input is asked for.
            while not d.needs_input and not d.eof:
                out += d.decompress(b"", limit)
print("needs_input promise", ok)
# Read through in pieces, asking for input only when it is needed.
d = ZD(-15)
out = b""
pos = 0
while not d.eof:
    chunk = b""
    if d.needs_input:
        chunk = raw[pos:pos + 1]
        pos += 1
    out += d.decompress(chunk, 37)
print("piecewise", out == b"a" * 1000 + b"b" * 700, pos == len(raw))

# Containers and dictionaries.
for wbits, stream in ((31, zlib.compress(data, wbits=31)), (47, c), (0, c), (-15, zlib.compress(data, wbits=-15))):
    print("wbits", wbits, ZD(wbits).decompress(stream) == data, ZD(wbits=wbits).decompress(stream) == data)
zd = bytes(range(256))
co = zlib.compressobj(zdict=zd)
cd = co.compress(data) + co.flush()
print("zdict", ZD(zdict=zd).decompress(cd) == data)
co = zlib.compressobj(wbits=-12, zdict=zd)
print("raw zdict", ZD(-12, zd).decompress(co.compress(data) + co.flush()) == data)
for f in (lambda: ZD().decompress(cd), lambda: ZD().decompress(b"garbage!"), lambda: ZD(zdict=b"x").decompress(cd)):
    try:
        f()
    except zlib.error as e:
        print("error:", e)
for f in (lambda: ZD(16), lambda: ZD().decompress(c, 2**31), lambda: ZD().decompress(data=c),
          lambda: ZD.decompress(zlib.decompressobj(), c)):
    try:
        f()
    except Exception as e:
        print(type(e).__name__, e if type(e) is ValueError else "")


class Sub(ZD):
    pass


s = Sub(zdict=zd)
s.note = 1
print(type(s).__name__, isinstance(s, ZD), s.decompress(cd) == data, s.eof, s.note)
print(ZD.__doc__.splitlines()[0] if ZD.__doc__.startswith("Create") else ZD.__doc__.split("\n")[3])
print(ZD.eof.__doc__)
print(ZD.unused_data.__doc__)
print(ZD.needs_input.__doc__)
print(hasattr(ZD, "flush"), hasattr(ZD, "copy"))
