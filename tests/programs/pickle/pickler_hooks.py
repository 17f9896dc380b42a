# The pickler's hooks: persistent_id (method or instance attribute),
# reducer_override and dispatch_table, and what a hook may do to the
# pickler that is running it.
import copyreg
import io
import pickle

def err(f):
    try:
        f()
    except Exception as e:
        print(" ", type(e).__name__ + ":", e)

def dump_with(proto, obj, **hooks):
    f = io.BytesIO()
    p = pickle.Pickler(f, proto)
    for name, value in hooks.items():
        setattr(p, name, value)
    p.dump(obj)
    return f.getvalue()

class Ref:
    def __init__(self, key):
        self.key = key

def pid(obj):
    return obj.key if isinstance(obj, Ref) else None

print("persistent ids:")
print(" ", dump_with(2, [Ref("abc"), 1], persistent_id=pid))
print(" ", dump_with(0, [Ref(42)], persistent_id=pid))
# The persistent id itself is not offered to the hook again.
print(" ", dump_with(2, "x", persistent_id=lambda o: "id" if isinstance(o, str) else None))
err(lambda: dump_with(0, Ref("\xe9"), persistent_id=pid))
err(lambda: dump_with(0, Ref("\ud800"), persistent_id=pid))
# A line feed would end the PERSID line early and let the rest be read as
# opcodes.
err(lambda: dump_with(0, Ref("a\n."), persistent_id=pid))
print(" ", dump_with(1, Ref("a\n."), persistent_id=pid))

class Sub(pickle.Pickler):
    def persistent_id(self, obj):
        return pid(obj)
f = io.BytesIO()
Sub(f, 2).dump(Ref(7))
print("  subclass:", f.getvalue())
print("  default method:", pickle.Pickler(io.BytesIO()).persistent_id(Ref(1)))

print("reducer_override:")
class Point:
    def __init__(self, x):
        self.x = x
    def __reduce__(self):
        return (Point, (self.x,))
plain = pickle.dumps([Point(1), (2, "s")], 2)
print(" ", dump_with(2, [Point(1), (2, "s")], reducer_override=lambda o: NotImplemented) == plain)
print(" ", dump_with(2, Point(5), reducer_override=lambda o: (Point, (9,)) if isinstance(o, Point) else NotImplemented))
# Atoms and builtin containers never reach it.
seen = []
dump_with(2, [1, "a", (None,)], reducer_override=lambda o: seen.append(o) or NotImplemented)
print("  seen:", seen)
err(lambda: dump_with(2, Point(5), reducer_override=lambda o: 5 if isinstance(o, Point) else NotImplemented))

print("dispatch_table:")
table = {Point: lambda p: (Point, (p.x * 10,))}
print(" ", dump_with(2, Point(3), dispatch_table=table))
class Table:
    def __getitem__(self, cls):
        raise KeyError(cls)
print(" ", dump_with(2, Point(3), dispatch_table=Table()) == pickle.dumps(Point(3), 2))
err(lambda: dump_with(2, Point(3), dispatch_table=object()))
# copyreg's table serves when the pickler has none.
print(" ", pickle.dumps(1+2j, 2))

print("re-entry:")
class Reenter(pickle.Pickler):
    def persistent_id(self, obj):
        if obj == "dump":
            self.dump(1)
        if obj == "init":
            self.__init__(io.BytesIO())
        if obj == "clear":
            self.clear_memo()
        return None
f = io.BytesIO()
r = Reenter(f, 2)
err(lambda: r.dump("dump"))
err(lambda: r.dump("init"))
shared = ["x"]
r.dump([shared, "clear", shared])
print(" ", f.getvalue()[-40:])
