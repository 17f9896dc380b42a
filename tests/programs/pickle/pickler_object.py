# The Pickler object: construction and its errors, output to a file in
# frame-sized writes, the memo across dumps, the bin and fast settings, and
# the module functions' argument checks.
import _pickle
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
    else:
        print("  no error")

print(_pickle.Pickler.__module__, _pickle.HIGHEST_PROTOCOL, _pickle.DEFAULT_PROTOCOL)
print(_pickle.PicklingError.__mro__)

# One dump, one write call.
s = Sink()
pickle.Pickler(s).dump(None)
print("dump None:", s.writes)
s = Sink()
pickle.Pickler(s, -1).dump(1)
print("protocol -1:", s.writes)

print("construction errors:")
for proto in (6, 2**70, -(2**70)):
    err(lambda: pickle.Pickler(Sink(), proto))
err(lambda: pickle.Pickler(Sink(), "1"))
err(lambda: pickle.Pickler(Sink(), 4, fix_imports="yes"))
err(lambda: pickle.Pickler(Sink(), 4, buffer_callback=print))
err(lambda: pickle.Pickler(object()))
err(lambda: print(type(pickle.Pickler(Sink(), 4, True))))
err(lambda: pickle.Pickler(Sink(), buffer_callback=print))
err(lambda: pickle.Pickler(Sink(), fix_imports=0))

class Lazy(pickle.Pickler):
    def __init__(self, f):
        pass
err(lambda: Lazy(Sink()).dump(1))

class BadWrite:
    @property
    def write(self):
        raise ValueError("no writing here")
err(lambda: pickle.Pickler(BadWrite()))
err(lambda: _pickle.dump(1, BadWrite()))
err(lambda: _pickle.dump(1, object()))
err(lambda: _pickle.dumps(1, 6))
err(lambda: _pickle.dumps(1, 4, buffer_callback=print))
print(_pickle.dumps(1, -1), _pickle.dumps(1, 5, buffer_callback=print))

# Large outputs reach the file frame by frame; payloads of 64 KiB or more
# go to write() on their own.
s = Sink()
pickle.Pickler(s, 4).dump([bytes([i % 256]) * 100 for i in range(1000)])
print("frames written:", [len(w) for w in s.writes])
s = Sink()
pickle.Pickler(s, 4).dump(b"z" * 65536)
print("large payload:", [len(w) for w in s.writes], s.writes[0], s.writes[2])
s = Sink()
pickle.Pickler(s, 2).dump(["a", b"q" * 70000])
print("large payload p2:", [len(w) for w in s.writes], s.writes[0])

# The memo lives across dumps.
s = Sink()
p = pickle.Pickler(s)
l = []
p.dump(l)
p.dump(l)
p.clear_memo()
p.dump(l)
print("memo:", s.writes)

# fast: nothing is memoized, so a recursive list never ends.
s = Sink()
p = pickle.Pickler(s, 2)
p.fast = True
print("fast:", p.fast)
p.dump([[], "a"])
print(" ", s.writes)
r = []
r.append(r)
err(lambda: p.dump(r))
err(lambda: delattr(p, "fast"))
err(lambda: delattr(p, "bin"))

# bin false at protocol 2: text PUT and GET, LONG1 for every int.
s = Sink()
p = pickle.Pickler(s, 2)
p.bin = 0
print("bin:", p.bin)
shared = []
p.dump([shared, shared, 0, 300])
print(" ", s.writes)

# A new __init__ resets the settings and the memo.
p.__init__(s, 1)
print("reinit:", p.bin, p.fast, len(p.memo.copy()))

# Dumping goes on after a failure, with a fresh output.
s = Sink()
p = pickle.Pickler(s, 2)
class Bad:
    def __reduce__(self):
        raise ValueError("nope")
err(lambda: p.dump([1, Bad()]))
p.dump(1)
print("after failure:", s.writes)
