# Memory filled with small objects, then sorted() with a key function that
# makes a small object per item: the key function's start raises the
# MemoryError of the allocation that found no memory, the sort gives up,
# and the program goes on.
big = []
try:
    while True:
        big.append((len(big), 0))
except MemoryError:
    print("MemoryError while filling")
n = len(big)
del big[-n // 3:]
for attempt in range(2):
    try:
        s = sorted(big, key=lambda t: (t[1], -t[0]))
        print("sorted")
    except MemoryError:
        print("MemoryError in sorted")
    s = None
del big[: len(big) // 2]
s = sorted(big, key=lambda t: (t[1], -t[0]))
print(s[0][0] > s[-1][0], n > 1_000_000)
