# On a 256 KB thread stack a plain recursion 50,000 deep returns (the calls
# are flat), while the native paths that still nest (__init__, a property
# getter, __getitem__, a generic call through a C function) end in
# RecursionError, not in a crash.
import sys
import threading

sys.setrecursionlimit(100_000)
threading.stack_size(256 * 1024)

def down(n):
    if n == 0:
        return 0
    return down(n - 1) + 1

class Node:
    def __init__(self, depth):
        self.child = Node(depth + 1)

class P:
    @property
    def x(self):
        return self.x

class G:
    def __getitem__(self, i):
        return self[i]

def through_map(n):
    return list(map(through_map, [n + 1]))

results = []

def work():
    results.append(down(50_000))
    for name, action in [("__init__", lambda: Node(0)), ("property", lambda: P().x),
                         ("__getitem__", lambda: G()[0]), ("map", lambda: through_map(0))]:
        try:
            action()
        except RecursionError:
            results.append(name)
    results.append(down(50_000))

t = threading.Thread(target=work)
t.start()
t.join()
print(results)
