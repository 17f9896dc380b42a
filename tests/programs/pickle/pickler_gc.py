# The collector follows what a Pickler, its memo proxy and a PickleBuffer
# hold, so reference cycles through them are reclaimed.
import gc
import io
import pickle
import weakref

class Node:
    pass

# Pickler -> memo -> node -> pickler.
p = pickle.Pickler(io.BytesIO())
n = Node()
n.p = p
p.memo = {0: (0, n)}
w = weakref.ref(n)
del p, n
gc.collect()
print("pickler cycle collected:", w() is None)

# Memo proxy -> pickler -> memo -> node -> proxy.
p = pickle.Pickler(io.BytesIO())
n = Node()
n.proxy = p.memo
p.memo = {0: (0, n)}
w = weakref.ref(n)
del p, n
gc.collect()
print("proxy cycle collected:", w() is None)

# PickleBuffer -> wrapped bytearray -> PickleBuffer.
class Bytes(bytearray):
    pass
b = Bytes(b"xyz")
pb = pickle.PickleBuffer(b)
b.pb = pb
w = weakref.ref(pb)
del b, pb
gc.collect()
print("buffer cycle collected:", w() is None)
