# PickleBuffer: the view it re-exports, raw(), release(), and how protocol 5
# writes it in band or hands it to buffer_callback.
import io
import pickle
from pickle import PickleBuffer

def err(f):
    try:
        f()
    except Exception as e:
        print(" ", type(e).__name__ + ":", e)

print("the wrapper:")
pb = PickleBuffer(b"abc")
m = memoryview(pb)
print(" ", m.readonly, len(m), m.obj, bytes(pb.raw()), pb.raw().readonly)
err(lambda: io.BytesIO(b"xyz").readinto(pb))
print(" ", repr(pb).startswith("<PickleBuffer object at 0x"), PickleBuffer.__doc__)
err(lambda: PickleBuffer(5))
err(lambda: PickleBuffer())
err(lambda: PickleBuffer(b"x", obj=1))

ba = bytearray(b"xyz")
pb = PickleBuffer(ba)
err(lambda: ba.append(1))
view = memoryview(pb)
pb.release()
err(lambda: ba.append(1))
view.release()
ba.append(1)
print("  resized after release:", ba)
print(" ", pb.release(), pb.release())
err(lambda: memoryview(pb))
err(lambda: pb.raw())
err(lambda: pickle.dumps(pb))

two_d = memoryview(bytearray(b"abcdef")).cast("B", (2, 3))
raw = PickleBuffer(two_d).raw()
print("  2-D raw:", raw.shape, raw.format, raw.tobytes())
strided = PickleBuffer(memoryview(b"abcdef")[::2])
err(lambda: strided.raw())
err(lambda: pickle.dumps(strided))

print("pickling:")
print(" ", pickle.dumps(PickleBuffer(b"ab")))
print(" ", pickle.dumps(PickleBuffer(bytearray(b"ab"))))
print(" ", len(pickle.dumps(PickleBuffer(b"q" * 300))), pickle.dumps(PickleBuffer(b"q" * 300))[11:16])
err(lambda: pickle.dumps(PickleBuffer(b"ab"), 4))
calls = []
def keep(b):
    calls.append(b)
    return False
ro = PickleBuffer(b"ab")
rw = PickleBuffer(bytearray(b"cd"))
print(" ", pickle.dumps([ro, rw, ro], buffer_callback=keep))
print(" ", calls == [ro, rw, ro])
print(" ", pickle.dumps(ro, buffer_callback=lambda b: True))
print(" ", pickle.dumps(ro, buffer_callback=lambda b: 0), pickle.dumps(ro, buffer_callback=lambda b: "yes"))
def boom(b):
    raise OSError("no buffers")
err(lambda: pickle.dumps(ro, buffer_callback=boom))

# Subclasses are recognised by their payload.
class MyBuffer(PickleBuffer):
    pass
print(" ", pickle.dumps(MyBuffer(b"ab")))
