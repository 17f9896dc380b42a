# _bisect and bisect: searches, bounds, keys, insertion through the object's own methods.
import bisect
import _bisect


def show(f, *args, **kw):
    try:
        print(f(*args, **kw))
    except Exception as e:
        print(type(e).__name__, e)


a = [1, 2, 2, 3]
for f in (bisect.bisect_right, bisect.bisect_left):
    print(f.__name__, f(a, 2), f(a, 0), f(a, 4), f([], 1), f(a, 2, 2), f(a, 2, 0, 2))
print(bisect.bisect is bisect.bisect_right, bisect.insort is bisect.insort_right)

# bounds: negative lo, negative hi, None, lo past the end, hi past the end
show(bisect.bisect_left, a, 2, -1)
show(bisect.bisect_left, a, 2, 0, -5)
show(bisect.bisect_left, a, 2, hi=None)
show(bisect.bisect_left, a, 2, lo=None)
show(bisect.bisect_right, a, 2, lo=5)
show(bisect.bisect_right, a, 2, hi=10)
show(bisect.bisect_right, a, 2, 2**40)
show(bisect.bisect_right, 5, 2)
show(bisect.bisect_right, 5, 2, 0, 3)
show(bisect.bisect_right, a)
show(bisect.bisect_right, a, 1, 0, 4, 5)
show(bisect.bisect_right, a, 1, bogus=1)
show(bisect.bisect_right, a=a, x=3, lo=1, hi=3)


class Idx:
    def __index__(self):
        return 1


print(bisect.bisect_left(a, 2, Idx()), bisect.bisect_left(a, 0, Idx()))

# key: applied to the probed items, once to x in insort, never in bisect
calls = []


def key(v):
    calls.append(v)
    return v[0]


rows = [(1, 'a'), (3, 'b'), (5, 'c'), (7, 'd')]
print(bisect.bisect_left(rows, 5, key=key), len(calls))
calls.clear()
bisect.insort_right(rows, (5, 'x'), key=key)
print(rows, calls[0], len(calls))
bisect.insort_left(rows, (5, 'y'), key=key)
print(rows)
print(bisect.bisect_right(rows, (5, 'a'), key=None))

# insort returns what insert returned; a tuple has no insert
lst = [1, 3]
print(bisect.insort_left(lst, 2), lst)


class Weird(list):
    def insert(self, i, x):
        print('insert', i, x)
        return 42

    def __getitem__(self, i):
        print('get', i)
        return list.__getitem__(self, i)


w = Weird([10, 20, 30])
print(bisect.insort_left(w, 25))
print(bisect.bisect_left((1, 3, 5), 4))
show(bisect.insort_left, (1, 3, 5), 4)

# comparison errors propagate; nothing is inserted
lst = [1, 2, 3]
show(bisect.insort, lst, 'x')
print(lst)
print(_bisect.__doc__.splitlines()[0], _bisect.bisect_left.__text_signature__)
