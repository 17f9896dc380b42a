# Threads that run out of memory together: each receives its MemoryError,
# none ends the process, and the main thread sees them all finish.
import _thread
hog = []
try:
    while True:
        hog.append(bytearray(1 << 20))
except MemoryError:
    pass
del hog[-40:]
go = False
caught = []
done = []
def work():
    try:
        while not go:
            pass
        try:
            kept = [str(i) for i in range(2_000_000)]
        except MemoryError:
            caught.append(1)
    finally:
        done.append(1)
started = 0
for i in range(8):
    _thread.start_new_thread(work, ())
    started += 1
go = True
while len(done) < started:
    pass
hog = None
print(started, len(caught) > 0)
