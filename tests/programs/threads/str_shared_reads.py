# Several threads read the same fresh strs at once: length, indexing,
# slicing, hashing and iteration. The first reader of a str fills its
# caches (hash; character count and position index of a longer non-ASCII
# text) while others read them, so every str is made anew each round and
# handed to all threads together. Short texts (kept inside the str) and long
# ones, ASCII and not, are all in the mix. Each thread compares what it sees
# with the expected characters and hashes, worked out from other objects.
import threading

THREADS = 4
ROUNDS = 30

PIECES = [
    ["k", "e", "y", "1"],
    ["\u00e9", "t", "\u00e9"],
    ["\U0001f600", "x", "\u20ac", "y", "\u00e9"],
    ["w"] * 30,
    ["\u00e9", "a", "\u20ac", "b", "\U0001f600", "c"] * 40,
    ["\u03b1"] * 7 + ["z"] * 5,
]

barrier = threading.Barrier(THREADS + 1)
shared = [None]
failures = []
lock = threading.Lock()


def reader(tid):
    for rnd in range(ROUNDS):
        barrier.wait()
        texts, expected = shared[0]
        for s, (chars, h) in zip(texts, expected):
            n = len(chars)
            bad = None
            if len(s) != n:
                bad = "len"
            elif hash(s) != h:
                bad = "hash"
            else:
                for i in range(tid, n, 3):
                    if s[i] != chars[i] or s[-1 - i] != chars[n - 1 - i]:
                        bad = "index %d" % i
                        break
                lo, hi = tid, n - tid
                if bad is None and s[lo:hi] != "".join(chars[lo:hi]):
                    bad = "slice"
                if bad is None and list(s) != chars:
                    bad = "iter"
            if bad:
                with lock:
                    failures.append((rnd, tid, n, bad))
        barrier.wait()


threads = [threading.Thread(target=reader, args=(t,)) for t in range(THREADS)]
for t in threads:
    t.start()
for rnd in range(ROUNDS):
    # Fresh objects with empty caches; the expected values come from other
    # objects with the same text.
    texts = ["".join(p) for p in PIECES]
    expected = [(list(p), hash("".join(list(p)))) for p in PIECES]
    shared[0] = (texts, expected)
    barrier.wait()
    barrier.wait()
for t in threads:
    t.join()
print("failures:", failures)
print("texts:", len(PIECES), "rounds:", ROUNDS)
