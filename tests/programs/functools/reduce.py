# reduce: the accumulator, the initial value, binding by keyword and errors.
from _functools import reduce
from _operator import add

calls = []


def f(a, b):
    calls.append((a, b))
    return b if a is None else a * 10 + b


def show(*a, **k):
    try:
        r = reduce(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(r)


print(reduce(add, [1, 2, 3, 4, 5]), reduce(add, [], 0), reduce(add, 'abc'))
print(reduce(f, [5]), calls)
print(reduce(f, [1, 2], None), calls)
print(reduce(f, [], None), reduce(f, iter([1, 2, 3])))
print(reduce(function=add, iterator=[1, 2]), reduce(add, [1, 2], initial=10))
print(reduce(add, [[1], [2]], []), reduce(lambda a, b: a + [b], range(3), []))
show(add, [])
show(add, [], initial=None)
show(add, iterable=[1])
show(add, 5)
show(add)
show(add, [1], 0, 1)
show(1, [1, 2])


def gen():
    yield 1
    raise KeyError('stop')


show(add, gen())
show(add, [1, 'a'])
print(reduce.__name__, reduce.__text_signature__, reduce.__doc__.splitlines()[0])
