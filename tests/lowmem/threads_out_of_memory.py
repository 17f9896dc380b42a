# Threads that run out of memory together: each receives its MemoryError,
# none ends the process, and the main thread joins them all.
import threading
go = threading.Event()
hog = []
try:
    while True:
        hog.append(bytearray(1 << 20))
except MemoryError:
    pass
del hog[-40:]
caught = []
def work():
    go.wait()
    try:
        kept = [str(i) for i in range(2_000_000)]
    except MemoryError:
        caught.append(1)
threads = []
try:
    for i in range(64):
        t = threading.Thread(target=work)
        t.start()
        threads.append(t)
except (MemoryError, RuntimeError):
    pass
go.set()
for t in threads:
    t.join()
hog = None
print(len(threads) > 0, len(caught) > 0)
