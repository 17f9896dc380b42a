# The memo proxy and memo assignment: copies keyed by id(), clear, reduce,
# and the setter, which keys each entry by the object it keeps alive.
import pickle

class Sink:
    def __init__(self):
        self.writes = []
    def write(self, b):
        self.writes.append(bytes(b))

def err(f):
    try:
        f()
    except Exception as e:
        print(" ", type(e).__name__ + ":", e)

s = Sink()
p = pickle.Pickler(s)
print(type(p.memo).__name__, p.memo is not p.memo, p.memo.copy())
l = []
p.dump(l)
print("copy:", p.memo.copy() == {id(l): (0, l)})
r = p.memo.__reduce__()
print("reduce:", r[:4], next(r[4]) == (id(l), (0, l)))
p.memo.clear()
print("cleared:", p.memo.copy())
p.dump(l)
print(s.writes)

# Another pickler's memo (proxy or its copy) carries over, indices included.
q = pickle.Pickler(Sink())
q.memo = p.memo
p.memo = p.memo
q2 = pickle.Pickler(Sink())
q2.memo = p.memo.copy()
print(q.memo.copy() == {id(l): (0, l)}, q2.memo.copy() == {id(l): (0, l)})
q.dump(l)

# The key given with a dict entry is not trusted: the entry is keyed by the
# object it holds, so the object is found by its own identity.
s = Sink()
p = pickle.Pickler(s)
m = [1, 2]
p.memo = {12345: (7, m)}
p.dump(m)
print("keyed by object:", s.writes, list(p.memo.copy()) == [id(m)])
p.memo = {}
p.dump(m)
print("emptied:", s.writes[-1])

print("setter errors:")
err(lambda: setattr(p, "memo", {1: (0,)}))
err(lambda: setattr(p, "memo", {1: [0, m]}))
err(lambda: setattr(p, "memo", {"k": (0, m)}))
err(lambda: setattr(p, "memo", {1: ("0", m)}))
err(lambda: setattr(p, "memo", {1: (2**32, m)}))
err(lambda: setattr(p, "memo", []))
err(lambda: delattr(p, "memo"))
err(lambda: type(p.memo)())

# A pickled memo proxy is the dict of its copy.
p = pickle.Pickler(Sink(), 2)
p.dump("x")
data = pickle.dumps(p.memo, 2)
print("pickled proxy:", data.startswith(b"\x80\x02c__builtin__\ndict\nq\x00)Rq\x01"), data.endswith(b"\x86q\x03s."))
