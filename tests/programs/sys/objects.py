# Object, encoding and process functions: getsizeof, getrefcount, intern,
# _clear_type_descriptors, the encodings, exit.
import sys

class Sized:
    def __init__(self, n): self.n = n
    def __sizeof__(self): return self.n
class NoIndex:
    def __sizeof__(self): return "big"

# The fixed overhead of 28 bytes is added to __sizeof__, whatever it says.
print(sys.getsizeof(Sized(100)), sys.getsizeof(Sized(0)), sys.getsizeof(object()) == object().__sizeof__() + 28)
print(sys.getsizeof([]) == [].__sizeof__() + 28, sys.getsizeof(b"") - b"".__sizeof__())
for args in [(Sized(-1),), (Sized(-1), None), (NoIndex(),), (Sized(2**40),)]:
    try:
        sys.getsizeof(*args)
    except (ValueError, TypeError, OverflowError) as e:
        print(type(e).__name__ + ":", e)
print(sys.getsizeof(Sized(-1), "default"), sys.getsizeof(NoIndex(), default=-5), sys.getsizeof(object=Sized(4)))

print(sys.getrefcount(None), sys.getrefcount(True))
x = object()
print(sys.getrefcount(x))
held = [x, x, x]
print(sys.getrefcount(x))
del held
print(sys.getrefcount(x))

a = "".join(["inter", "ned"])
b = "".join(["inte", "rned"])
print(a is b, sys.intern(a) is sys.intern(b), sys.intern(a) == "interned")
class S(str): pass
for bad in (S("x"), b"x", 5):
    try:
        sys.intern(bad)
    except TypeError as e:
        print("TypeError:", e)

class Plain: pass
print("__dict__" in Plain.__dict__, "__weakref__" in Plain.__dict__)
sys._clear_type_descriptors(Plain)
print("__dict__" in Plain.__dict__, "__weakref__" in Plain.__dict__)
for bad in (int, 5):
    try:
        sys._clear_type_descriptors(bad)
    except TypeError as e:
        print("TypeError:", e)

print(sys.getdefaultencoding(), sys.getfilesystemencoding(), sys.getfilesystemencodeerrors())
print(sys._is_gil_enabled(), sys.is_remote_debug_enabled())

for args in [(), (None,), ((1, 2),), ("bye",), (3,)]:
    try:
        sys.exit(*args)
    except SystemExit as e:
        print(e.args, e.code)
try:
    sys.exit(1, 2)
except TypeError as e:
    print("TypeError:", e)
