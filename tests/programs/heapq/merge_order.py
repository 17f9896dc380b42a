# heapq.merge: ties keep input order in both directions (also once a single
# input is left), values are pulled only as the output needs them, and the
# values themselves are never compared when a key decides.
import heapq
import itertools

tagged = lambda tag, keys: [(k, tag) for k in keys]
first = lambda p: p[0]
cases = [
    ([tagged("a", [1, 3, 3]), tagged("b", [1, 3]), tagged("c", [0, 3, 9])], False),
    ([tagged("a", [9, 3, 3]), tagged("b", [3, 1]), tagged("c", [9, 3, 0])], True),
    ([tagged("a", [2]), tagged("b", [2, 2, 2, 5])], False),
    ([[], tagged("a", [4, 4]), []], True),
]
for inputs, reverse in cases:
    print("".join(t for _, t in heapq.merge(*inputs, key=first, reverse=reverse)))

pulled = []
def counting(name, start, step):
    for n in itertools.count(start, step):
        pulled.append(name)
        yield n
out = heapq.merge(counting("x", 0, 2), counting("y", 1, 2))
print(len(pulled))
print(list(itertools.islice(out, 5)), "".join(pulled))
print(list(itertools.islice(heapq.merge(counting("z", 10, -3), [11, 2], reverse=True), 5)))

class Opaque:
    def __init__(self, k):
        self.k = k
    def __lt__(self, other):
        raise AssertionError("values compared")
print([o.k for o in heapq.merge([Opaque(1), Opaque(2)], [Opaque(1)], key=lambda o: o.k)])
