# The value a StopIteration carries survives next(), map, filter and
# `yield from`: next() raises the very exception that ended the step, every
# other consumer just stops, and `yield from` gives the value as its result.


class Countdown:
    def __init__(self, n, stop=None):
        self.n = n
        self.stop = stop

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            if self.stop is None:
                raise StopIteration('v')
            raise self.stop
        self.n -= 1
        return self.n


def caught(step):
    try:
        return step()
    except StopIteration as e:
        return "stop", repr(e), e.value


# next() on a class with __next__.
it = Countdown(1)
print(next(it), caught(lambda: next(it)), caught(lambda: next(it)))
mine = StopIteration('mine', 2)
try:
    next(Countdown(0, mine))
except StopIteration as e:
    print(e is mine, e.value, e.args)


class MyStop(StopIteration):
    pass


print(caught(lambda: next(Countdown(0, MyStop('sub')))), next(Countdown(0), 'default'))
print(caught(lambda: next(Countdown(0, StopIteration))))
print(list(Countdown(3)), sorted(Countdown(2)), tuple(zip('ab', Countdown(5))), [x for x in Countdown(2)])
print(list(enumerate(Countdown(2))), sum(Countdown(4)), dict.fromkeys(Countdown(2)))


# map: the function's StopIteration comes out of next() as it is; the map
# goes on with the next values at the next call.
def tens(x):
    if x == 2:
        raise StopIteration('from tens')
    return x * 10


m = map(tens, [1, 2, 3])
print(next(m), caught(lambda: next(m)), next(m), caught(lambda: next(m)))
same = StopIteration('same')


def raise_same(x):
    raise same


try:
    next(map(raise_same, [1]))
except StopIteration as e:
    print("map same", e is same)
print(caught(map(tens, [2]).__next__), next(map(tens, [2]), 'default'))
print(list(map(tens, [1, 2, 3])), [x for x in map(tens, [3, 2, 1])], set(map(tens, [2])))
print(list(map(lambda a, b: a + b, [1, 2], Countdown(5))))


# filter: the same for the predicate.
def odd(x):
    if x == 2:
        raise StopIteration('from odd')
    return x % 2


fl = filter(odd, [1, 2, 3, 4, 5])
print(next(fl), caught(lambda: next(fl)), next(fl), next(fl, 'default'))
print(list(filter(odd, [1, 2, 3])), caught(filter(odd, [2]).__next__))


# `yield from`: the result is the value of the StopIteration that ended the
# delegation, whatever kind of iterator it came from.
def delegate(source):
    result = yield from source
    return result


def drive(source):
    g = delegate(source)
    items = []
    while True:
        try:
            items.append(next(g))
        except StopIteration as e:
            return items, e.value


async def coro():
    return 'coroutine value'


print(drive(Countdown(2)))
print(drive(map(tens, [1, 2, 3])))
print(drive(filter(odd, [1, 3, 2, 5])))
print(drive(iter([1, 2])), drive(map(tens, [1])))
print(drive(coro().__await__()))
print(drive(delegate(Countdown(1))))
