# A large dict dropped while memory is exhausted: the references it holds
# are released without the memory reserve, so no MemoryError turns up
# later for the drop, and the program goes on once memory is free.
d = {}
for i in range(1_000_000):
    d[i] = i + 1000
hog = []
try:
    while True:
        hog.append(bytes(1 << 20))
except MemoryError:
    print("MemoryError: bytes blocks")
# Some room back, though not enough for a vector of the dict's 2 million
# references.
for _ in range(8):
    hog.pop()
del d
late = 0
for _ in range(3):
    try:
        for _ in range(1000):
            pass
    except MemoryError:
        late += 1
print("late MemoryErrors:", late)
del hog
floats = []
try:
    while True:
        floats.append(len(floats) + 0.5)
except MemoryError:
    print("MemoryError: list of floats")
print(len(floats) > 1_000_000)
