# Pickling by reduction: the REDUCE, NEWOBJ and NEWOBJ_EX forms, list and
# dict items, state and state setters, the checks on reduce values and the
# notes added to errors on the way out.
import copyreg
import pickle

def err(f):
    try:
        f()
    except Exception as e:
        print(" ", type(e).__name__ + ":", e)
        for note in getattr(e, "__notes__", []):
            print("    note:", note)

class Point:
    value = None
    def __reduce__(self):
        return self.value

class Other:
    pass

def setstate(obj, state):
    pass

def reduced(value, proto):
    p = Point()
    p.value = value
    return pickle.dumps(p, proto)

print("forms:")
cases = [
    ((Point, ()), 0, b"c__main__\nPoint\np0\n(tRp1\n."),
    ((Point, ()), 2, b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01."),
    ((Point, ()), 4, b"\x80\x04\x95\x19\x00\x00\x00\x00\x00\x00\x00\x8c\x08__main__\x94\x8c\x05Point\x94\x93\x94)R\x94."),
    ((copyreg.__newobj__, (Point,)), 2, b"\x80\x02c__main__\nPoint\nq\x00)\x81q\x01."),
    ((copyreg.__newobj__, (Point, 1, 2)), 3, b"\x80\x03c__main__\nPoint\nq\x00K\x01K\x02\x86q\x01\x81q\x02."),
    ((copyreg.__newobj__, (Point,)), 1, b"ccopy_reg\n__newobj__\nq\x00(c__main__\nPoint\nq\x01tq\x02Rq\x03."),
    ((copyreg.__newobj_ex__, (Point, (1,), {"a": 2})), 4,
     b"\x80\x04\x95\x25\x00\x00\x00\x00\x00\x00\x00\x8c\x08__main__\x94\x8c\x05Point\x94\x93\x94K\x01\x85\x94}\x94\x8c\x01a\x94K\x02s\x92\x94."),
    ((Point, (), None, iter([1, 2])), 2, b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01(K\x01K\x02e."),
    ((Point, (), None, iter([1])), 0, b"c__main__\nPoint\np0\n(tRp1\nI1\na."),
    ((Point, (), None, None, iter([(1, 2)])), 2, b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01K\x01K\x02s."),
    ((Point, (), None, None, iter([(1, 2), (3, 4)])), 2, b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01(K\x01K\x02K\x03K\x04u."),
    ((Point, (), {"x": 1}), 2, b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01}q\x02X\x01\x00\x00\x00xq\x03K\x01sb."),
    ((Point, (), 5, None, None, setstate), 2,
     b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01c__main__\nsetstate\nq\x02h\x01K\x05\x86R0."),
    ((Point, (), None, None, None, setstate), 2, b"\x80\x02c__main__\nPoint\nq\x00)Rq\x01."),
]
for value, proto, want in cases:
    got = reduced(value, proto)
    if got != want:
        print("MISMATCH", value, proto, got, want)
data = reduced((Point, (), None, iter(range(1001))), 2)
print("  listitems 1001:", data.endswith(b"eM\xe8\x03a."))
# Below protocol 4 NEWOBJ_EX becomes a call of a functools.partial object.
data = reduced((copyreg.__newobj_ex__, (Point, (1,), {"a": 2})), 3)
print("  newobj_ex p3:", b"\x92" in data, b"cfunctools\npartial\n" in data, data[-6:])

# A reduce value that is a string names a global.
class Single:
    def __reduce__(self):
        return "SINGLE"
SINGLE = Single()
print("  string:", pickle.dumps(SINGLE, 0), pickle.dumps([SINGLE, SINGLE], 2))
seen = []
class Proto:
    def __reduce_ex__(self, proto):
        seen.append(proto)
        return (Proto, ())
for proto in range(6):
    pickle.dumps(Proto(), proto)
pickle.dumps(Proto())
print("  __reduce_ex__ got:", seen)
print("  type(None):", pickle.dumps(type(None), 2), pickle.dumps(type(...), 4)[-6:])

print("bad reduce values:")
err(lambda: reduced((Point,), 2))
err(lambda: reduced((Point, (), None, None, None, None, None), 2))
err(lambda: reduced([Point, ()], 2))
err(lambda: reduced((print, [1]), 2))
err(lambda: reduced((1, ()), 2))
err(lambda: reduced((Point, (), 1, None, None, 5), 2))
err(lambda: reduced((Point, (), None, [1]), 2))
err(lambda: reduced((Point, (), None, None, {1: 2}), 2))
err(lambda: reduced((Point, (), None, None, iter([(1, 2, 3)])), 2))
err(lambda: reduced((copyreg.__newobj__, ()), 2))
err(lambda: reduced((copyreg.__newobj__, (Other,)), 2))
err(lambda: reduced((copyreg.__newobj_ex__, (Point, (), {}, 1)), 4))
err(lambda: reduced((copyreg.__newobj_ex__, (Other, (), {})), 4))
err(lambda: reduced((copyreg.__newobj_ex__, (Point, [], {})), 4))
err(lambda: reduced((copyreg.__newobj_ex__, (Point, (), [])), 4))
err(lambda: reduced((copyreg.__newobj_ex__, (Point, (), {1: 2})), 3))
class Hidden:
    def __getattribute__(self, name):
        if name in ("__reduce_ex__", "__reduce__"):
            raise AttributeError(name)
        return object.__getattribute__(self, name)
err(lambda: pickle.dumps(Hidden()))

print("notes:")
class Bad:
    def __reduce__(self):
        raise ValueError("cannot")
class BadRepr:
    def __repr__(self):
        raise RuntimeError("no repr")
    def __hash__(self):
        return 1
err(lambda: pickle.dumps([1, {"k": (0, Bad())}], 2))
err(lambda: pickle.dumps({BadRepr(): Bad()}, 2))
err(lambda: pickle.dumps({Bad()}, 4))
err(lambda: pickle.dumps(frozenset([Bad()]), 4))
err(lambda: reduced((Point, (), None, None, iter([("key", Bad())])), 2))
err(lambda: reduced((Point, (), Bad()), 2))
err(lambda: reduced((Point, (Bad(),)), 2))
err(lambda: reduced((copyreg.__newobj__, (Point, Bad())), 2))
# The notes go in through BaseException.add_note, not an add_note of the
# exception's own class.
class LoudError(Exception):
    def add_note(self, note):
        print("    own add_note called")
class Loud:
    def __reduce__(self):
        raise LoudError("loud")
err(lambda: reduced((Point, (Loud(),)), 2))

print("containers changed while written:")
victim = []
class Grow:
    def __reduce__(self):
        victim.append(1)
        return (Grow, ())
victim.extend([Grow(), 2])
err(lambda: pickle.dumps(victim, 2))
d = {}
class GrowDict:
    def __reduce__(self):
        d["new"] = 1
        return (GrowDict, ())
d["a"] = GrowDict()
err(lambda: pickle.dumps(d, 2))
