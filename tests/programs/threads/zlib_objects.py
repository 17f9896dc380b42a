# zlib across threads: one-shot calls on large inputs (coded detached from
# the interpreter) beside collections that stop the world; one Compress
# object shared by threads whose calls never interleave; a Decompress
# object read by other threads while it works.
import gc
import threading
import zlib

big = b"".join(b"%d:%d;" % (i, i * i % 977) for i in range(150000))
errors = []


def one_shot(k):
    try:
        for level in (1, 6):
            c = zlib.compress(big, level, 31 if k % 2 else 15)
            if zlib.decompress(c, 47) != big:
                errors.append("round trip %d" % k)
        if zlib.crc32(big) != zlib.crc32(big[50000:], zlib.crc32(big[:50000])):
            errors.append("crc %d" % k)
    except Exception as e:
        errors.append(repr(e))


stop = threading.Event()


def collector():
    while not stop.is_set():
        gc.collect()


c = threading.Thread(target=collector)
c.start()
workers = [threading.Thread(target=one_shot, args=(k,)) for k in range(4)]
for t in workers:
    t.start()
for t in workers:
    t.join()
stop.set()
c.join()
print("one-shot", errors)

# Runs of one byte compress to a few symbols each, so the compressor keeps
# everything until the flush (only the first call returns the header): the
# stream is whole whatever order the calls took, and each call's piece
# must come out in one run.
pieces = [bytes([65 + k]) * 3000 for k in range(4)]
co = zlib.compressobj()
out = []


def feed(k):
    for _ in range(40):
        out.append(co.compress(pieces[k]))


threads = [threading.Thread(target=feed, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("outputs before the flush", sorted(len(o) for o in out if o))
data = zlib.decompress(b"".join(out) + co.flush())
chunks = sorted(data[i:i + 3000] for i in range(0, len(data), 3000))
print("shared compressor", len(data), chunks == sorted(pieces * 40))

d = zlib.decompressobj()
comp = zlib.compress(big) + b"after"
seen = set()
done = threading.Event()


def watch():
    while True:
        seen.add((type(d.unconsumed_tail), type(d.unused_data), d.eof in (True, False)))
        if done.is_set():
            break


watchers = [threading.Thread(target=watch) for _ in range(2)]
for t in watchers:
    t.start()
got = []
for i in range(0, len(comp), 3000):
    got.append(d.decompress(comp[i:i + 3000], 20000))
    while d.unconsumed_tail:
        got.append(d.decompress(d.unconsumed_tail, 20000))
done.set()
for t in watchers:
    t.join()
print("shared decompressor", b"".join(got) == big, d.eof, d.unused_data, seen)
