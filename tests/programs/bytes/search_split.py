# find/count/index with ranges and integer needles, startswith/endswith,
# replace, split/rsplit, partition, splitlines, join, removeprefix/suffix:
# the same routines serve bytes and bytearray.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

b = b"abc"
print(b.find(b""), b.find(b"", 3), b.find(b"", 4), b.rfind(b""), b.count(b""))
print(b.find(98), b.find(b"c", -10**30), b.rfind(b"a", 1), b.find(b"b", -2), b.count(b"a", 10**30))
print(b"aaaa".count(b"aa"), b"aaaa".find(b"aa"), b"aaaa".rfind(b"aa"), b"abcabc".rindex(b"bc"))
print(b.find(bytearray(b"bc")), b.index(99, 0, 3))
show(lambda: b.find(256))
show(lambda: b.find("b"))
show(lambda: b.find(b"a", 1.0))
show(lambda: b.index(b"x"))
show(lambda: b.rindex(b"a", 1))
show(lambda: b.find(b"a", start=0))

print(b.startswith(b"ab"), b.startswith(b"bc", 1), b.endswith(b"ab", 0, 2), b.endswith((b"x", b"c")))
print(b.startswith(b"", 3), b.startswith(b"", 4), b.startswith(b"a", 2, 1), b.startswith(bytearray(b"a")))
show(lambda: b.startswith("a"))
show(lambda: b.endswith([b"c"]))
show(lambda: b.startswith((b"a", "b")))
show(lambda: b.startswith((b"x", "b")))

print(b"ab".replace(b"", b"-"), b"ab".replace(b"", b"-", 2), b"".replace(b"", b"x"))
print(b"aXbXc".replace(b"X", b"--"), b"aXbXc".replace(b"X", b"", 1), b"aXbXc".replace(b"X", b"Y", -1))
print(b"abab".replace(b"ab", b"cd", 1), b"abc".replace(b"q", b"z"), b"abc".replace(b"a", b"z", 0))
show(lambda: b"abc".replace("a", b"z"))

print(b"  a  b  ".split(), b"  a  b  ".split(None, 1), b"  a  b  ".rsplit(None, 1))
print(b"a b c ".split(maxsplit=1), b"\t\n\x0b\x0c\r ".split(), b"a\xa0b".split())
print(b"a,,b".split(b","), b"a,,b".rsplit(b",", 1), b"a,b,c".split(b",", 1), b"a,b,c".rsplit(sep=b","))
print(b"".split(b","), b"".split(), b"abc".split(b"abc"))
show(lambda: b"a".split(b""))
show(lambda: b"a".split(","))

p = bytearray(b"b")
t = b"abc".partition(p)
print(t, t[1] is p)
print(b"abc".partition(b"x"), b"abc".rpartition(b"x"), b"a.b.c".rpartition(b"."))
show(lambda: b"abc".partition(b""))

print(b"a\r\nb\rc\n".splitlines(), b"a\r\nb\rc\n".splitlines(True), b"a\x0cb\x1cc".splitlines())
print(b"".splitlines(), b"\n\n".splitlines(keepends=True), b"x".splitlines())

print(b", ".join([b"a", bytearray(b"b"), b"c"]), b"".join([]), b"-".join(iter([b"x"])))
show(lambda: b"".join([b"a", "b"]))
show(lambda: b"".join(5))

print(b"prefix.py".removeprefix(b"prefix"), b"a.py".removesuffix(b".py"), b"abc".removeprefix(b"x"))
