# A thread blocked in a read holds the stream's lock: reading the stream's
# properties does not wait for it, and the program still ends.
import _io, _thread, posix

r, w = posix.pipe()
f = open(r, "rb")
started = _thread.allocate_lock()
started.acquire()
def block():
    started.release()
    f.read(10)
_thread.start_new_thread(block, ())
started.acquire()
for i in range(100000):
    pass
print(f.closed, f.name == r, f.raw.closed, f.mode)
print("done")
