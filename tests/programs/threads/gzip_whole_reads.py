# Threads reading whole gzip data at the same time: each decodes its own
# files (the codec runs detached from the interpreter for large pieces),
# while a garbage collection runs beside them; then threads sharing one file.
import gc
import gzip
import io
import random
import threading

rng = random.Random(3)
blobs = []
for k in range(4):
    data = rng.randbytes(300_000) + b"text %d\n" % k * 20000
    blobs.append((data, gzip.compress(data[:100_000], mtime=0) + gzip.compress(data[100_000:], mtime=0)))
results = [None] * 8


def reader(slot):
    data, blob = blobs[slot % 4]
    ok = True
    for _ in range(5):
        with gzip.GzipFile(fileobj=io.BytesIO(blob)) as f:
            ok = ok and f.read() == data
        ok = ok and gzip.decompress(blob) == data
    results[slot] = ok


threads = [threading.Thread(target=reader, args=(i,)) for i in range(8)]
for t in threads:
    t.start()
for _ in range(5):
    gc.collect()
for t in threads:
    t.join()
print(results)

# One file shared: threads read pieces while another reads the rest whole;
# every byte goes to exactly one of them.
data, blob = blobs[0]
shared = gzip.GzipFile(fileobj=io.BytesIO(blob))
got = []


def pieces():
    mine = 0
    while chunk := shared.read(4096):
        mine += len(chunk)
    got.append(mine)


def rest():
    got.append(len(shared.read()))


threads = [threading.Thread(target=pieces) for _ in range(3)] + [threading.Thread(target=rest)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sum(got) == len(data), len(got))
