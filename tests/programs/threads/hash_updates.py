# One hash object, one HMAC object and one BLAKE2 object updated from several
# threads at once (small updates hashed attached, large ones detached) while
# other threads take digests and copies and the collector stops the world:
# every update is applied whole, and the result is the digest of the
# concatenated updates.
import gc
import hashlib
import hmac
import threading

SMALL = bytes(range(256)) * 4          # 1 KiB: below _GIL_MINSIZE
LARGE = SMALL * 98                     # 100,352 bytes: above it
# Both are runs of SMALL, so any interleaving of whole updates gives the
# same stream.
THREADS, ROUNDS = 6, 40

objects = {
    "sha256": (hashlib.sha256(), lambda: hashlib.sha256()),
    "shake_128": (hashlib.shake_128(), lambda: hashlib.shake_128()),
    "blake2b": (hashlib.blake2b(digest_size=32), lambda: hashlib.blake2b(digest_size=32)),
    "hmac-sha1": (hmac.new(b"k", digestmod="sha1"), lambda: hmac.new(b"k", digestmod="sha1")),
}
start = threading.Barrier(THREADS + 2)
stop = threading.Event()
errors = []


def writer():
    start.wait()
    try:
        for _ in range(ROUNDS):
            for h, _ in objects.values():
                h.update(SMALL)
                h.update(LARGE)
    except Exception as e:
        errors.append(e)


def reader():
    start.wait()
    try:
        while not stop.is_set():
            for name, (h, _) in objects.items():
                c = h.copy()
                if name == "shake_128":
                    assert c.digest(16) == c.digest(32)[:16]
                else:
                    assert c.digest() == c.digest()
    except Exception as e:
        errors.append(e)


def collector():
    start.wait()
    while not stop.is_set():
        gc.collect()


threads = [threading.Thread(target=writer) for _ in range(THREADS)]
others = [threading.Thread(target=reader), threading.Thread(target=collector)]
for t in threads + others:
    t.start()
for t in threads:
    t.join()
stop.set()
for t in others:
    t.join()

print("errors:", errors)
for name, (h, make) in objects.items():
    want = make()
    want.update(SMALL * (THREADS * ROUNDS * 99))
    if name == "shake_128":
        print(name, h.hexdigest(64) == want.hexdigest(64))
    else:
        print(name, h.hexdigest() == want.hexdigest())
