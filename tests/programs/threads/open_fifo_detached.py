# A thread blocked in os.open on a FIFO (no writer yet) is detached from the
# interpreter: a collection, which stops every attached thread, goes on.
import _thread
import gc
import os
import stat
import time

path = "/tmp/dz_open_fifo_%d" % os.getpid()
os.mknod(path, stat.S_IFIFO | 0o600)
done = _thread.allocate_lock()
done.acquire()
result = []

def reader():
    fd = os.open(path, os.O_RDONLY)
    result.append(os.read(fd, 5))
    os.close(fd)
    done.release()

_thread.start_new_thread(reader, ())
time.sleep(0.2)
gc.collect()
print("collected while the reader waits")
fd = os.open(path, os.O_WRONLY)
os.write(fd, b"hello")
os.close(fd)
done.acquire()
print(result)
os.unlink(path)
