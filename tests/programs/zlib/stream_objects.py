# Compress and Decompress objects: one case table for the decompressor's
# unused_data / unconsumed_tail / eof over calls, then flush modes, copies,
# dictionaries and the errors.
import copy
import zlib

data = b"abcdefghij" * 3 + b"0123456789" * 10
c = zlib.compress(data)


def state(d):
    return "unused=%r tail=%s eof=%s" % (d.unused_data, len(d.unconsumed_tail) > 0, d.eof)


def feed_back(d, out, n):
    while d.unconsumed_tail:
        out += d.decompress(d.unconsumed_tail, n)
    return out


def run(name, steps):
    d = zlib.decompressobj()
    out = b""
    for step in steps:
        try:
            out = step(d, out)
        except zlib.error as e:
            print(name, "error:", e)
            return
    print(name, out == data, state(d))


cases = [
    ("whole", [lambda d, o: o + d.decompress(c)]),
    ("max_length 10 then fed back", [lambda d, o: o + d.decompress(c, 10),
                                     lambda d, o: (print("  first", o, state(d)), o)[1],
                                     lambda d, o: feed_back(d, o, 10),
                                     lambda d, o: o + d.flush()]),
    ("max_length boundary", [lambda d, o: o + d.decompress(c, len(data) - 1),
                             lambda d, o: (print("  first", len(o), state(d)), o)[1],
                             lambda d, o: o + d.decompress(d.unconsumed_tail)]),
    ("bytes after the end", [lambda d, o: o + d.decompress(c + b"xyz"),
                             lambda d, o: o + d.decompress(b"123")]),
    ("end split over calls", [lambda d, o: o + d.decompress(c[:-2]),
                              lambda d, o: o + d.decompress(c[-2:] + b"!")]),
    ("one byte at a time", [lambda d, o: o + b"".join(d.decompress(c[i:i + 1]) for i in range(len(c)))]),
    ("empty input clears the tail", [lambda d, o: o + d.decompress(c, 5),
                                     lambda d, o: o + d.decompress(b""),
                                     lambda d, o: (print("  after empty", len(o), state(d)), o)[1],
                                     lambda d, o: o + d.flush()]),
    ("flush takes the tail", [lambda d, o: o + d.decompress(c, 5), lambda d, o: o + d.flush()]),
    ("flush before the end", [lambda d, o: o + d.decompress(c[:10]),
                              lambda d, o: o + d.flush(),
                              lambda d, o: (print("  flushed early", state(d)), o)[1],
                              lambda d, o: o + d.decompress(c[10:])]),
    ("flush length 1", [lambda d, o: o + d.decompress(c, 3), lambda d, o: o + d.flush(1)]),
    ("bad data", [lambda d, o: o + d.decompress(b"garbage!")]),
]
for name, steps in cases:
    run(name, steps)

# After the end: flush releases the stream.
d = zlib.decompressobj()
d.decompress(c)
print(d.flush(), d.eof)
for f in (lambda: d.decompress(b"x"), lambda: d.decompress(b""), lambda: d.flush()):
    try:
        f()
    except zlib.error as e:
        print("released:", e)
try:
    d.copy()
except ValueError as e:
    print("ValueError", e)
# Mirror objects stay the same object between calls.
d = zlib.decompressobj()
d.decompress(c + b"x", 0)
print(d.unused_data is d.unused_data, d.unconsumed_tail is d.unconsumed_tail)

# Containers of decompressobj.
gz = zlib.compress(data, wbits=31)
raw = zlib.compress(data, wbits=-15)
for wbits, stream in ((31, gz), (47, gz), (47, c), (0, c), (-15, raw), (15, c)):
    print("wbits", wbits, zlib.decompressobj(wbits).decompress(stream) == data)
try:
    zlib.decompressobj(16)
except ValueError as e:
    print("ValueError", e)

# Copies go on independently.
d = zlib.decompressobj()
first = d.decompress(c[:8])
for e in (d.copy(), copy.copy(d), copy.deepcopy(d)):
    print("copy", first + e.decompress(c[8:]) == data, type(e).__name__)
print("original", first + d.decompress(c[8:]) == data)

# Dictionaries.
zd = b"0123456789abcdefghij"
co = zlib.compressobj(zdict=zd)
cd = co.compress(data) + co.flush()
print("zdict", zlib.decompressobj(zdict=zd).decompress(cd) == data,
      zlib.decompressobj(zdict=bytearray(zd)).decompress(cd) == data)
for f in (lambda: zlib.decompressobj().decompress(cd), lambda: zlib.decompressobj(zdict=b"wrong").decompress(cd),
          lambda: zlib.decompress(cd)):
    try:
        f()
    except zlib.error as e:
        print("zdict error:", e)
co = zlib.compressobj(wbits=-15, zdict=zd)
print("raw zdict", zlib.decompressobj(-15, zd).decompress(co.compress(data) + co.flush()) == data)

# Argument errors.
d = zlib.decompressobj()
for f in (lambda: d.decompress(c, -1), lambda: d.flush(0), lambda: d.flush(-3),
          lambda: d.decompress(c, 2**31), lambda: d.flush(2**31), lambda: d.decompress("text"),
          lambda: zlib.Decompress.decompress(zlib.compressobj(), b"")):
    try:
        f()
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__, e if type(e) is ValueError else "")
print("max_length by keyword", zlib.decompressobj().decompress(c, max_length=4))

# Compress objects.
co = zlib.compressobj()
print("same as one-shot", co.compress(data) + co.flush() == c)
try:
    co.flush()
except zlib.error as e:
    print("second flush:", e)
print("no-flush after the end", co.flush(zlib.Z_NO_FLUSH))
for f in (lambda: co.compress(b"x"), lambda: co.flush(zlib.Z_SYNC_FLUSH), lambda: co.copy()):
    try:
        f()
    except (zlib.error, ValueError) as e:
        print(type(e).__name__, e)
co = zlib.compressobj()
s1 = co.compress(b"hello") + co.flush(zlib.Z_SYNC_FLUSH)
print("sync flush", s1.endswith(b"\x00\x00\xff\xff"), co.flush(zlib.Z_SYNC_FLUSH), co.flush(zlib.Z_NO_FLUSH))
# A sync-flushed prefix decompresses to what was fed so far.
print("prefix", zlib.decompressobj().decompress(s1))
s2 = co.compress(b" world") + co.flush(zlib.Z_FULL_FLUSH) + co.compress(b"!") + co.flush()
print("whole", zlib.decompress(s1 + s2))
for mode in (6, -1, 7):
    try:
        zlib.compressobj().flush(mode)
    except zlib.error as e:
        print("mode", mode, e)
try:
    zlib.compressobj().flush(4.0)
except TypeError:
    print("mode 4.0 TypeError")
co = zlib.compressobj(9)
prefix = co.compress(b"abc")
copies = [co.copy(), copy.copy(co), copy.deepcopy(co)]
outs = {x.compress(b"def") + x.flush() for x in copies + [co]}
print("compress copies", len(outs), zlib.decompress(prefix + outs.pop()))
for strategy in range(5):
    o = zlib.compressobj(strategy=strategy)
    print("strategy", strategy, zlib.decompress(o.compress(data) + o.flush()) == data)
for kw in ({"level": 10}, {"level": -2}, {"method": 9}, {"memLevel": 0}, {"memLevel": 10},
           {"strategy": 5}, {"strategy": -1}, {"wbits": 40}, {"wbits": 0}, {"wbits": -8}, {"wbits": 24}):
    try:
        zlib.compressobj(**kw)
    except ValueError as e:
        print(kw, e)
for kw in ({"memLevel": -1}, {"memLevel": 256}, {"method": 8.0}, {"zdict": "text"}):
    try:
        zlib.compressobj(**kw)
    except (ValueError, OverflowError, TypeError) as e:
        print(kw, type(e).__name__, e if type(e) is ValueError else "")
try:
    zlib.compressobj(wbits=31, zdict=b"abc")
except zlib.error as e:
    print("gzip with zdict:", e)
o = zlib.compressobj(1, zlib.DEFLATED, -9, 1, zlib.Z_RLE)
print("positional", zlib.decompress(o.compress(data) + o.flush(), -9) == data)
