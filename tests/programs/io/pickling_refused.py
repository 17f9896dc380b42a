# The native streams refuse pickling: __reduce_ex__ on the class itself,
# __getstate__ (inherited by derived classes) for everything else.
import _io, posix

path = "/tmp/dz_io_pickle_%d" % posix.getpid()

def show(f):
    try:
        print(f())
    except TypeError as e:
        print("TypeError:", e)

with open(path, "w+b") as b:
    show(lambda: b.__reduce_ex__(2))
    show(lambda: b.__getstate__())
    show(lambda: b.raw.__getstate__())
with open(path, "w", encoding="utf-8") as t:
    show(lambda: t.__reduce_ex__(4))
    show(lambda: t.__getstate__())

class MyWriter(_io.BufferedWriter):
    pass
class Stateful(_io.BufferedWriter):
    def __getstate__(self):
        return "state"

raw = _io.FileIO(path, "w")
m = MyWriter(raw)
show(lambda: m.__reduce_ex__(2))
s = Stateful(raw)
r = s.__reduce_ex__(2)
print(r[0] is Stateful.__new__, r[1] == (Stateful,), r[2])
raw.close()
posix.unlink(path)
