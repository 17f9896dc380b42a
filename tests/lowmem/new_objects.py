# Memory exhausted by many small objects (ints, strs, dict entries): the
# object allocation that finds no memory raises MemoryError, twice in a row
# after the first structure is dropped.
d = {}
i = 0
try:
    while True:
        d[i] = i
        i += 1
except MemoryError:
    print("MemoryError: dict of ints")
del d
strs = []
try:
    while True:
        strs.append(str(len(strs)) * 10)
except MemoryError:
    print("MemoryError: list of strs")
n = len(strs)
del strs
print(n > 100_000)
