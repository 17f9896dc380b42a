# Several threads share one stream: every write lands whole, none is lost,
# and reads of a shared reader hand each line to exactly one thread.
import _io, _thread, posix

path = "/tmp/dz_io_threads_%d" % posix.getpid()
THREADS, LINES = 4, 300

def run_all(target):
    handles = [_thread.start_joinable_thread(lambda i=i: target(i)) for i in range(THREADS)]
    for h in handles:
        h.join()

f = open(path, "w", buffering=64)
def writer(i):
    for n in range(LINES):
        f.write("thread %d line %d\n" % (i, n))
run_all(writer)
f.close()
with open(path) as f:
    lines = f.read().splitlines()
print(len(lines), len(set(lines)), all(l.startswith("thread ") for l in lines))
print(sorted(lines) == sorted("thread %d line %d" % (i, n) for i in range(THREADS) for n in range(LINES)))

r = open(path, "rb", buffering=100)
got = [[] for _ in range(THREADS)]
def reader(i):
    for line in r:
        got[i].append(line)
run_all(reader)
r.close()
every = [l for g in got for l in g]
print(len(every), sorted(every) == sorted(l.encode() + b"\n" for l in lines))

b = _io.BytesIO()
def bwriter(i):
    for n in range(LINES):
        b.write(b"%d" % i * 8)
run_all(bwriter)
data = b.getvalue()
print(len(data), all(data[k:k + 8] == data[k:k + 1] * 8 for k in range(0, len(data), 8)))

s = _io.StringIO()
def swriter(i):
    for n in range(LINES):
        s.write("é%d\n" % i)
run_all(swriter)
print(sorted(set(s.getvalue().splitlines())), len(s.getvalue().splitlines()))
posix.unlink(path)
