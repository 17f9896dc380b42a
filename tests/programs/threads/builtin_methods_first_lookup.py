# Threads meet methods and slot wrappers of builtin classes that nothing has
# looked up before, all at once, while others list the same classes with
# dir() and vars(). Every thread must see one object per name (the class's
# own), the class dicts must keep their names and order, and the methods
# must work.
import threading

NAMES = [
    (complex, "conjugate"), (complex, "__rpow__"), (complex, "__neg__"),
    (complex, "__abs__"), (complex, "__getnewargs__"),
    (bytearray, "zfill"), (bytearray, "swapcase"), (bytearray, "__imul__"),
    (bytearray, "__alloc__"), (bytearray, "istitle"), (bytearray, "expandtabs"),
    (frozenset, "isdisjoint"), (frozenset, "__rxor__"), (frozenset, "symmetric_difference"),
    (memoryview, "hex"), (memoryview, "tolist"), (memoryview, "__len__"),
    (bytes, "rjust"), (bytes, "swapcase"), (bytes, "__rmod__"),
    (float, "hex"), (float, "is_integer"), (float, "__rdivmod__"), (float, "__trunc__"),
    (int, "bit_count"), (int, "__rlshift__"), (int, "as_integer_ratio"),
    (range, "count"), (range, "__reversed__"), (slice, "indices"),
    (str, "swapcase"), (str, "zfill"), (str, "__rmod__"), (str, "isidentifier"),
]
CLASSES = sorted({c for c, _ in NAMES}, key=lambda c: c.__name__)
THREADS = 8
start = threading.Barrier(THREADS + 2)
seen = [None] * THREADS
listings = []
lock = threading.Lock()

def looker(k):
    start.wait()
    # Half the threads go in reverse so that different names race first.
    order = NAMES if k % 2 == 0 else NAMES[::-1]
    got = {}
    for cls, name in order:
        a = getattr(cls, name)
        b = cls.__dict__[name]
        got[(cls.__name__, name)] = (id(a), a is b)
    seen[k] = got

def lister():
    start.wait()
    out = []
    for cls in CLASSES:
        out.append((cls.__name__, tuple(dir(cls)), tuple(vars(cls))))
    with lock:
        listings.append(out)

threads = [threading.Thread(target=looker, args=(k,)) for k in range(THREADS)]
threads += [threading.Thread(target=lister) for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()

# One object per name, the same in every thread, and the one the class holds.
print(all(s == seen[0] for s in seen))
print(all(same for _, same in seen[0].values()))
print(all(seen[0][(c.__name__, n)][0] == id(getattr(c, n)) for c, n in NAMES))
print(len({i for i, _ in seen[0].values()}) == len(NAMES))

# The two listings agree, and agree with a listing made afterwards.
print(listings[0] == listings[1])
print(listings[0] == [(c.__name__, tuple(dir(c)), tuple(vars(c))) for c in CLASSES])
for cls, name in NAMES:
    assert name in vars(cls) and name in dir(cls), (cls, name)

# The kinds and the calls.
print(type(str.__dict__["swapcase"]).__name__, type(str.__dict__["__rmod__"]).__name__)
print(complex.conjugate(1 + 2j), complex.__rpow__(2j, 1), complex.__neg__(1j))
print(bytearray.zfill(bytearray(b"7"), 3), bytes.rjust(b"ab", 4, b"."))
print(frozenset.isdisjoint(frozenset({1}), {2}), frozenset.__rxor__(frozenset({1, 2}), {2}))
print(memoryview.hex(memoryview(b"\x01\xff")), memoryview.tolist(memoryview(b"ab")))
print(float.hex(1.5), float.is_integer(2.0), float.__rdivmod__(2.0, 7.0))
print(int.bit_count(255), int.__rlshift__(3, 1), int.as_integer_ratio(6))
print(range.count(range(10), 3), list(range.__reversed__(range(3))), slice.indices(slice(1, None), 4))
print(str.swapcase("aB"), str.zfill("-5", 3), str.__rmod__("x", "%s!"), str.isidentifier("a1"))
