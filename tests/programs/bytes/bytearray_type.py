# bytearray construction, repr, comparison, sequence operators, the export
# rule, __alloc__/__sizeof__/pickling, and the bytes and bytearray iterators.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(bytearray(), bytearray(3), bytearray(b"ab"), bytearray([1, 2]), bytearray("hé", "utf-8"))
print(bytearray(range(3)), bytearray((65, 66)), bytearray(iter([67])))
show(lambda: bytearray(-1))
show(lambda: bytearray("abc"))
show(lambda: bytearray(5, "ascii"))
show(lambda: bytearray(errors="strict"))
show(lambda: bytearray(1.5))
show(lambda: bytearray([1, 300]))
show(lambda: bytearray([1, "a"]))
show(lambda: bytes([1, 300]))

print(repr(bytearray(b"'")), repr(bytearray(b'a"')), repr(bytearray(b"\x00\x7f\t\\")))
class BA(bytearray):
    pass
sub = BA(b"xy")
print(repr(sub), str(bytearray(b"s")), type(sub).__name__, sub.__class__ is BA)
print(repr(bytearray(b"'\"")))

a = bytearray(b"abc")
print(a == b"abc", a == bytearray(b"abc"), b"abc" == a, a != b"abd")
print(a < b"abd", a > b"ab", bytearray(b"\xff") > b"\x00\x00", a <= a, a == "abc")
show(lambda: a < "abc")
show(lambda: hash(a))
print(bytearray.__hash__)

print(a + b"de", a + bytearray(b"!"), type(a + b"").__name__, a * 2, a * 0, 2 * a)
r = a * 1
print(r == a, r is a)
print(98 in a, b"bc" in a, b"" in bytearray(), bytearray(b"c") in a, 100 in a)
show(lambda: 256 in a)
show(lambda: "a" in a)
show(lambda: a + "x")

c = bytearray(b"ab")
c += b"cd"
c += bytearray(b"e")
c *= 2
print(c)
c *= -1
print(c, c.__alloc__() > 0)
d = bytearray(b"xy")
show(lambda: d.__iadd__(d))
print(d)

e = bytearray()
print(e.__sizeof__(), e.__alloc__())
e.append(1)
print(e.__sizeof__(), e.__alloc__())
e.extend(b"12345678")
print(len(e), e.__alloc__())

m = bytearray(b"abcd")
print(m.__reduce__(), m.__reduce_ex__(0) == m.__reduce_ex__(4))
sub.attr = 1
print(sub.__reduce__())
try:
    m.__reduce_ex__(-1)
except Exception as exc:
    print("refused")
print(bytearray(b"\xe2\x82\xac").decode(), bytearray(b"a").decode("ascii", errors="strict"), bytearray().decode("nope"))

# iterators
print(list(iter(b"ab")), list(bytearray(b"\x00\xff")), type(iter(b"")).__name__, type(iter(bytearray())).__name__)
it = iter(b"abc")
next(it)
print(it.__length_hint__(), it.__reduce__())
for _ in it:
    pass
print(it.__length_hint__(), it.__reduce__())
it = iter(b"ab")
it.__setstate__(5)
print(list(it))
it = iter(b"ab")
next(it)
it.__setstate__(-1)
print(list(it))
g = bytearray(b"a")
gi = iter(g)
print(next(gi))
g.append(66)
print(next(gi), gi.__reduce__()[2])
g.clear()
show(lambda: next(gi))
g.append(1)
show(lambda: next(gi))
print(gi.__reduce__())
show(lambda: type(iter(b""))())

# __init__ replaces the contents; __new__ checks the class
r = bytearray(b"old")
r.__init__(b"new!")
print(r, len(r))
r.__init__()
print(r)
print(type(bytearray.__new__(BA)).__name__, bytearray.__new__(bytearray, b"ignored"))
show(lambda: bytearray.__new__(int))
show(lambda: bytearray(b"x", "ascii"))
