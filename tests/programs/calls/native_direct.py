# Hot native methods called through every route (method call, descriptor,
# bound method, subclass receiver), and the shapes they hand to the general
# path: the results and the errors must be the same either way.
from collections import deque


def err(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ":", e)
    else:
        print("no error")


class L(list):
    pass


class D(dict):
    pass


class Q(deque):
    pass


# Results through each route.
lst = [1]
lst.append(2)
list.append(lst, 3)
app = lst.append
app(4)
sub = L([0])
sub.append(5)
print(lst, sub, type(sub).__name__)
print(lst.pop(), list.pop(lst), lst.pop(0), lst)
pop = sub.pop
print(pop(), sub)

d = {"a": 1}
g = d.get
print(d.get("a"), d.get("b"), d.get("b", 7), dict.get(d, "a"), g("a", 0), g("z"))
print(D(x=3).get("x"), D().get("y", "dflt"))
q = deque([1])
q.append(2)
q.appendleft(0)
deque.append(q, 3)
print(q, q.popleft(), q.pop(), deque.pop(q), q)
r = Q()
r.append("s")
r.appendleft("t")
print(r, r.pop(), r.popleft(), len(r))
print(len("abc"), len([1, 2]), len(q), len({}), isinstance(3, int), isinstance(3, (str, float)))

# A keyword argument or another count goes the general way.
err(lambda: [].pop())
err(lambda: [].pop(0))
err(lambda: deque().popleft())
err(lambda: deque().pop())
err(lambda: {}.get())
err(lambda: {}.get(1, 2, 3))
err(lambda: len(5))
err(lambda: isinstance(1))
err(lambda: isinstance(1, 2))


# A key whose hash raises: the error comes out of the direct get.
class BadHash:
    def __hash__(self):
        raise ValueError("no hash")


err(lambda: {}.get(BadHash()))


# len() of an object whose __len__ is Python code, and one that fails.
class Sized:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


print(len(Sized(4)))
err(lambda: len(Sized(-1)))

# Sorting by tuple keys: plain items compare natively, anything else through
# its own methods, NaN and mixed int/float as the protocol answers.
nan = float("nan")
print(sorted([(2, "b"), (1, "z"), (2, "a"), (1, "a")]))
print(sorted([(1, 2.5), (1, 2), (1, True), (0, "x")], key=lambda t: t[0]))
print(sorted([(1, 2.5), (1, 2), (1, 0.5)]))
print(sorted([("b", 1), ("a", 2), ("b", 0)], reverse=True))
print(sorted([(0.5, 1), (0.5, -1), (-0.0, 3), (0.0, 2)]))
print(sorted([(1, nan), (1, 0.5)]) in ([(1, nan), (1, 0.5)], [(1, 0.5), (1, nan)]))


class Rev:
    def __init__(self, v):
        self.v = v

    def __eq__(self, other):
        return self.v == other.v

    def __lt__(self, other):
        return self.v > other.v

    def __repr__(self):
        return f"R{self.v}"


print(sorted([(1, Rev(1)), (1, Rev(3)), (0, Rev(2))]))
print(sorted([(Rev(1), 1), (Rev(1), 0), (Rev(2), 5)]))
err(lambda: sorted([(1, "a"), (1, 2)]))

e = [1]
e.extend([2, 3])
e.extend(x * 10 for x in range(2))
e.extend(e)
ext = e.extend
ext((9,))
print(e)
err(lambda: e.extend(5))
dd = D(a=1, b=2)
print(list(dd.keys()), list(dd.values()), list(dd.items()), list(dict.items({3: 4})))
print(d.keys() == {"a"}, type({}.values()).__name__)

s = set()
s.add(1)
s.add(1)
add = s.add
add(2)
s.discard(3)
s.discard(2)
fs = {frozenset({1})}
fs.remove({1})
print(s, fs)
err(lambda: s.remove(3))

# A receiver of another class is refused (not cast): only the class of the
# error is shown here.
for f in (lambda: list.append((), 1), lambda: list.pop(()), lambda: deque.append([], 1),
          lambda: deque.popleft([]), lambda: dict.get([], 1), lambda: list.append(deque(), 1),
          lambda: set.add(frozenset(), 1), lambda: s.add([]),
          lambda: dict.keys([]), lambda: list.extend((), [])):
    try:
        f()
    except TypeError:
        print("TypeError")
