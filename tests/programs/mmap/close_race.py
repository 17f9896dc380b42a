# close() against views made at the same moment by another thread: close
# either refuses (a view is alive) or wins, and then no view is made; a view
# never outlives the memory it writes to.
import mmap, threading

maps = [mmap.mmap(-1, 8192) for _ in range(40)]
started = [False] * len(maps)

def exporter():
    for i, m in enumerate(maps):
        while True:
            try:
                with memoryview(m) as v:
                    v[100] = 1
                    v[8000] = 2
            except ValueError:
                break
            started[i] = True

t = threading.Thread(target=exporter)
t.start()
refused = 0
for i, m in enumerate(maps):
    # Close only once the other thread is making views of this map.
    while not started[i] and not m.closed:
        pass
    while True:
        try:
            m.close()
            break
        except BufferError:
            refused += 1
t.join()
print(all(m.closed for m in maps), all(started))
try:
    memoryview(maps[-1])
except ValueError as e:
    print(e)
