# The program keeps memory exhausted after catching MemoryError, so the
# memory reserve cannot be mapped again: an object the evaluation loop
# makes itself (an instance, a tuple, a bound method, a frame for a call)
# that finds no memory raises MemoryError at its instruction, again and
# again, and the program goes on once it lets the memory go. (Flags are
# kept in a list: storing True allocates nothing. A MemoryError may come
# at any function start or loop jump, so the whole phase is one call
# inside a try.)
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def moved(self, d):
        return Point(self.x + d, self.y - d)


def chain(n):
    return (n, [n]) if n == 0 else (n, chain(n - 1))


steps = [
    lambda: [Point(i, -i) for i in range(100_000)],
    lambda: [(i, i + 1, str(i)) for i in range(100_000)],
    lambda: [Point(0, 0).moved for _ in range(100_000)],
    lambda: [chain(50) for _ in range(10_000)],
    lambda: {i: {"k": [i]} for i in range(100_000)},
]
seen = [False, False]


def run_steps():
    for _ in range(5):
        for step in steps:
            try:
                step()
            except MemoryError:
                seen[1] = True


hog = []
try:
    while True:
        hog.append((len(hog), None))
except MemoryError:
    seen[0] = True
try:
    run_steps()
except MemoryError:
    seen[1] = True
hog = None
print(seen, len([Point(i, i) for i in range(100_000)]), chain(3)[1][1][0])
