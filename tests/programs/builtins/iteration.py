# iter, next, len, all, any, sorted, reversed, and the iteration classes
# the builtins module names.
def show(f, *args, **kwargs):
    try:
        print(repr(f(*args, **kwargs)))
    except (TypeError, ValueError, StopIteration) as e:
        print(type(e).__name__ + ":", e)

it = iter([1, 2])
show(next, it)
show(next, it)
show(next, it, "done")
show(next, it)
show(iter, 5)
show(next, [1])
show(iter, 5, None)

calls = []
def counter():
    calls.append(1)
    return len(calls)
print(list(iter(counter, 4)))

class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError(i)
        return i * 10
    def __len__(self):
        return 3

print(list(iter(Seq())))
print(list(reversed(Seq())))
print(list(reversed([1, 2, 3])))
print(list(reversed(range(4))))
print(list(reversed({"a": 1, "b": 2})))
print(list(reversed("abc")))
show(reversed, {1, 2})
show(reversed, 5)

show(len, [1, 2, 3])
show(len, "héllo")
show(len, {"a": 1})
show(len, 5)
class NegLen:
    def __len__(self):
        return -1
show(len, NegLen())

show(all, [])
show(any, [])
show(all, [1, 2, 0])
show(any, [0, "", None, 3])
show(all, 5)
g = iter([0, 1, 2, 3])
print(any(g), list(g))

show(sorted, [3, 1, 2])
show(sorted, "bca")
show(sorted, [3, 1, 2], reverse=True)
show(sorted, ["bb", "a", "ccc"], key=len)
show(sorted, ["bb", "a", "ccc"], key=None)
show(sorted, [(1, "b"), (0, "z"), (1, "a")], key=lambda p: p[0])
show(sorted, [(1, "b"), (0, "z"), (1, "a")], key=lambda p: p[0], reverse=True)
show(sorted, {3: "x", 1: "y"})
show(sorted, [1, 2], reverse=1.0)
show(sorted, [1, 2], [3])
show(sorted, [1, 2], cmp=None)
show(sorted, [1, "a"])

print(list(enumerate("ab")), list(enumerate("ab", 5)))
print(list(zip([1, 2, 3], "ab")))
print(list(map(lambda a, b: a * b, [1, 2], [3, 4])))
print(list(filter(None, [0, 1, "", "x"])))
print(list(filter(lambda v: v > 1, [1, 2, 3])))

class AsyncIt:
    def __aiter__(self):
        return self
    def __anext__(self):
        return "awaitable"
class BadAiter:
    def __aiter__(self):
        return 5
a = AsyncIt()
print(aiter(a) is a)
show(anext, a)
show(aiter, 5)
show(anext, 5)
show(aiter, BadAiter())
