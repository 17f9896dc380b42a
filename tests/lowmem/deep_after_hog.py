# With the address space held almost entirely by the program, a deep call
# chain that builds objects runs out: MemoryError unwinds through every
# frame to the handler, and memory released afterwards serves the rest.
hog = []
try:
    while True:
        hog.append(bytearray(1 << 20))
except MemoryError:
    pass
del hog[-2:]
def build(depth):
    if depth < 900:
        return build(depth + 1)
    return [str(i) for i in range(100_000)]
try:
    for k in range(100):
        hog.append(build(0))
except MemoryError:
    print("MemoryError in the call chain")
hog = None
print(len(build(0)))
