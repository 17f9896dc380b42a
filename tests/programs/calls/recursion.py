# The recursion limit, and native recursion through __init__, property
# getters, __getitem__ and __repr__ ending in RecursionError.
def down(n):
    if n == 0:
        return 0
    return 1 + down(n - 1)

print(down(500))

def forever(n):
    return forever(n + 1)

try:
    forever(0)
except RecursionError:
    print("RecursionError in a plain call")

print(down(100))

class Node:
    def __init__(self, depth):
        self.child = Node(depth + 1)

try:
    Node(0)
except RecursionError:
    print("RecursionError in __init__")

class P:
    @property
    def x(self):
        return self.x

try:
    P().x
except RecursionError:
    print("RecursionError in a property getter")

class G:
    def __getitem__(self, i):
        return self[i]

try:
    G()[0]
except RecursionError:
    print("RecursionError in __getitem__")

class R:
    def __repr__(self):
        return repr(self)

try:
    repr(R())
except RecursionError:
    print("RecursionError in __repr__")

def mutual_a(n):
    return mutual_b(n)

def mutual_b(n):
    return mutual_a(n)

try:
    mutual_a(1)
except RecursionError:
    print("RecursionError in mutual recursion")

print(down(900))
