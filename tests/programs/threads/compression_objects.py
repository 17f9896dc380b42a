# Compression objects used from several threads at once: each thread with
# its own objects on inputs large enough to be coded detached, while the
# main thread collects; and one shared compressor and decompressor per codec,
# whose calls are serialised by the object.
import bz2, gc, lzma, threading

N = 4
payloads = [bytes([65 + i]) * 30000 + bytes(range(256)) * 20 for i in range(N)]
results = [None] * N

def own(i):
    data = payloads[i]
    ok = True
    for _ in range(3):
        c = bz2.BZ2Compressor(1)
        b = c.compress(data) + c.flush()
        d = bz2.BZ2Decompressor()
        ok &= d.decompress(b) == data and d.eof
        x = lzma.compress(bytearray(data), preset=0)
        dl = lzma.LZMADecompressor()
        out = dl.decompress(memoryview(x), 5000)
        while not dl.eof:
            out += dl.decompress(b"", 5000)
        ok &= out == data
    results[i] = ok

threads = [threading.Thread(target=own, args=(i,)) for i in range(N)]
for t in threads:
    t.start()
while any(t.is_alive() for t in threads):
    gc.collect()
for t in threads:
    t.join()
print(results)

shared = {"bz2": bz2.BZ2Compressor(), "xz": lzma.LZMACompressor(preset=0)}
pieces = {"bz2": [], "xz": []}

def feed(i):
    chunk = bytes([97 + i]) * 5000
    for _ in range(20):
        for name, c in shared.items():
            pieces[name].append(c.compress(chunk))

threads = [threading.Thread(target=feed, args=(i,)) for i in range(N)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for name, c in shared.items():
    stream = b"".join(pieces[name]) + c.flush()
    data = bz2.decompress(stream) if name == "bz2" else lzma.decompress(stream)
    print(name, len(data), [data.count(97 + i) for i in range(N)])

# One decompressor fed by several threads in turn: every call sees the
# object whole, so the output is the input in some order of the pieces.
stream = lzma.compress(b"".join(bytes([48 + i]) * 1000 for i in range(10)))
d = lzma.LZMADecompressor()
outs = []
def pull():
    while True:
        try:
            piece = d.decompress(b"", 100)
        except EOFError:
            return
        outs.append(piece)
        if d.eof:
            return
first = d.decompress(stream, 100)
threads = [threading.Thread(target=pull) for _ in range(N)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(len(first) + sum(map(len, outs)), d.eof)
