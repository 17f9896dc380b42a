# List, tuple, set and dict displays with unpacking; comprehensions.
print([], (), {}, set(), [1, *[2, 3], *(4,)], (*"ab", 1), {*[1, 2], 3}, {"a": 1, **{"b": 2}, "a": 3})
print([x * x for x in range(4)], {x % 3 for x in range(7)}, {k: v for k, v in [("a", 1), ("b", 2)]})
print({1: "a", 1.0: "b", True: "c"}, {1, 1.0, True})
print((1,), ((1, 2), [3]), [[]] * 2, (1, 2) * 2, "ab" * 3, 3 * [0], [0] * -1)
pairs = [(1, 2), (3, 4)]
print([*pairs[0], *pairs[1]], {**{"x": 1}, **{"x": 2}}, [[y for y in range(x)] for x in range(3)])
print(*[1, 2], *"ab", sep="-")


def show(thunk):
    try:
        thunk()
    except Exception as e:
        print(type(e).__name__ + ":", e)


show(lambda: [*5])
show(lambda: (*None,))
show(lambda: {*3.5})
show(lambda: {**[1]})
show(lambda: {[1], 2})
