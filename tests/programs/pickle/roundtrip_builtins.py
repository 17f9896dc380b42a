# Round trips through dumps and loads at every protocol: builtin values,
# shared and recursive structures, objects rebuilt by reduction, global
# references, out-of-band buffers, persistent ids, several pickles in one
# file, and copy of reduce-based objects.
import copy
import copyreg
import io
import pickle

values = [None, True, False, 0, 1, -1, 255, 256, 65535, 65536, 2**31 - 1,
          2**31, -2**31, -2**31 - 1, 2**63, -2**63, 2**1000, -2**1000,
          0.0, -0.0, 1.5, 1e300, float("inf"), -float("inf"),
          "", "abc", "\u20ac\n\\\r\x00\x1a", "\xe9", "\U0001f600", "\ud800",
          "x" * 70000, b"", b"ab\x00\xff", b"z" * 70000, bytearray(),
          bytearray(b"xy"), [], [1, [2, "s"]], list(range(2500)), (), (1,),
          (1, 2), (1, 2, 3), (1, 2, 3, 4), {}, {"a": 1, 2: [3]},
          dict.fromkeys(range(1500)), set(), {1, "two", (3,)},
          set(range(1500)), frozenset(), frozenset({3, 4}), 1 + 2j,
          Ellipsis, NotImplemented, type(None), type(Ellipsis), len, int,
          pickle.Pickler, range(1, 10, 2), slice(1, 2, 3)]
bad = []
for proto in range(6):
    for v in values:
        w = pickle.loads(pickle.dumps(v, proto))
        if type(w) is not type(v) or w != v:
            bad.append((proto, repr(v)[:30]))
print("values:", bad)

for proto in range(6):
    l = [1]
    l.append(l)
    w = pickle.loads(pickle.dumps(l, proto))
    a = [0]
    t = (a, a)
    u = pickle.loads(pickle.dumps(t, proto))
    r = ([],)
    r[0].append(r)
    s = pickle.loads(pickle.dumps(r, proto))
    d = {}
    d["self"] = d
    e = pickle.loads(pickle.dumps(d, proto))
    print(proto, w[1] is w, u[0] is u[1], s[0][0] is s, e["self"] is e)

class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y
    def __eq__(self, other):
        return type(other) is type(self) and vars(other) == vars(self)

class Slotted:
    __slots__ = ("a", "b")
    def __init__(self):
        self.a, self.b = 1, 2
    def __eq__(self, other):
        return (self.a, self.b) == (other.a, other.b)

class Tagged(list):
    def __eq__(self, other):
        return list.__eq__(self, other) and self.tag == other.tag

class Keyed:
    def __new__(cls, *, key):
        o = object.__new__(cls)
        o.key = key
        return o
    def __getnewargs_ex__(self):
        return (), {"key": self.key}
    def __eq__(self, other):
        return self.key == other.key

class WithState:
    def __init__(self):
        self.v = 1
    def __getstate__(self):
        return {"v": self.v * 10}
    def __setstate__(self, state):
        self.v = state["v"] + 1

def set_it(obj, state):
    obj.v = state

class Setter:
    def __reduce__(self):
        return (Setter, (), 42, None, None, set_it)

tagged = Tagged([1, 2])
tagged.tag = "t"
for proto in range(6):
    objs = [Point(1, [2]), tagged, Keyed(key=5)]
    if proto >= 2:
        objs.append(Slotted())
    back = pickle.loads(pickle.dumps(objs, proto))
    ws = pickle.loads(pickle.dumps(WithState(), proto))
    st = pickle.loads(pickle.dumps(Setter(), proto))
    print(proto, back == objs, ws.v, st.v)

print("copy:", copy.copy(Point(1, 2)) == Point(1, 2), copy.deepcopy([Point(1, [2])]) == [Point(1, [2])],
      copy.copy(tagged) == tagged)

buffers = []
ro = pickle.PickleBuffer(b"ab")
rw = pickle.PickleBuffer(bytearray(b"cd"))
data = pickle.dumps([ro, rw], buffer_callback=buffers.append)
back = pickle.loads(data, buffers=[b.raw() for b in buffers])
print("buffers:", [bytes(b) for b in back], memoryview(back[0]).readonly)
print("in band:", pickle.loads(pickle.dumps([ro, rw])))

# Protocol 0 writes str(pid) as a text line, so the id comes back as the
# text "('row', 7)" and pid[1] is its second character.
class Db(pickle.Pickler):
    def persistent_id(self, obj):
        return ("row", obj.x) if isinstance(obj, Point) else None
class DbLoad(pickle.Unpickler):
    def persistent_load(self, pid):
        return Point(pid[1], "loaded")
for proto in range(6):
    f = io.BytesIO()
    Db(f, proto).dump([Point(7, 0), "x"])
    f.seek(0)
    print(proto, vars(DbLoad(f).load()[0]))

f = io.BytesIO()
p = pickle.Pickler(f)
shared = ["shared"]
p.dump(shared)
p.dump("second")
f.seek(0)
u = pickle.Unpickler(f)
print("two pickles:", u.load(), u.load())

copyreg.add_extension("__main__", "Point", 4242)
print("extension:", pickle.loads(pickle.dumps(Point, 2)) is Point)
copyreg.remove_extension("__main__", "Point", 4242)

class Outer:
    class Inner:
        pass
print("nested:", [pickle.loads(pickle.dumps(Outer.Inner, p)) is Outer.Inner for p in range(6)])
