# A program that ends with memory exhausted (after making the objects of
# several kinds of step with nothing to spare) exits normally: the exit's
# own steps (the lookup of a stream's flush, the exit hooks) that find no
# memory are given up until the modules have let their memory go, and the
# output written before memory ran out still comes out. Each run is a
# child process under a smaller limit, three times, as where the exit runs
# out of room depends on where the objects fell.
import subprocess
import sys

child = b"""
import resource
resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))
print("printed before memory ran out")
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
def run_steps():
    for _ in range(3):
        for step in steps:
            try:
                step()
            except MemoryError:
                pass
hog = []
try:
    while True:
        hog.append((len(hog), None))
except MemoryError:
    pass
try:
    run_steps()
except MemoryError:
    pass
"""
for run in range(3):
    done = subprocess.run([sys.executable], input=child, capture_output=True)
    print(done.returncode, done.stdout.decode().strip(), done.stderr.decode().strip()[-300:])
