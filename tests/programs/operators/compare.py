# Comparison chains, identity and membership, rich comparison results.
x = 5
print(1 < x < 10, 1 < x > 10, x == 5.0, x != 5, 1 < 2.0, 2.5 >= 2, 2 ** 70 > 2 ** 69)
nan = float("nan")
print(nan == nan, nan != nan, nan < 1.0, 1.0 < nan, [nan] == [nan])
print("abc" < "abd", (1, 2) < (1, 3), [1, 2] == [1, 2], [1] < [1, 0], None is None, x is not None)
a = [1]
b = [1]
print(a == b, a is b, a is not b, not a, not [])
print(3 in [1, 2, 3], 4 not in (1, 2), "bc" in "abcd", "k" in {"k": 1}, 1 in {1.0}, 2 in range(5))


class Box:
    def __init__(self, items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError(i)
        return i * 10


class Always:
    def __contains__(self, item):
        return item


print(2 in Box([1, 2]), 5 in Box([]), 20 in Seq(), 25 in Seq(), 0 in Always(), "x" in Always())


class Weird:
    def __lt__(self, other):
        return [1]

    def __eq__(self, other):
        return "yes"


w = Weird()
print(w < 1, w == 1, w != 1)
if w < 1:
    print("truthy list")


def f(v):
    print("f", v)
    return v


print(f(1) < f(2) < f(0) < f(5))


def show(thunk):
    try:
        thunk()
    except Exception as e:
        print(type(e).__name__ + ":", e)


show(lambda: 1 < "a")
show(lambda: [] >= 1)
show(lambda: 3 in 5)
show(lambda: 1 in None)
