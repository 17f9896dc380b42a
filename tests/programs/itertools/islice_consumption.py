# islice takes from its source no more items than the slice covers: at most
# max(start, stop) of them, none once it has ended, whatever the step.
from itertools import islice


class Source:
    def __init__(self, n, gap=None):
        self.i = 0
        self.n = n
        self.gap = gap
        self.calls = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.calls += 1
        if self.i == self.gap:
            self.gap = None
            raise StopIteration
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i - 1


for args in [(0, 5, 3), (1, 6, 2), (0, 4, 3), (2, 3, 5), (0, 10, 4), (5, 2), (5, 5), (5, 5, 2),
             (7,), (0,), (None,), (0, 1, 100), (3, 4, 1)]:
    src = Source(20)
    s = islice(src, *args)
    taken = list(s)
    calls = src.calls
    print(args, taken, "consumed", src.i, "then", next(s, "end"), src.calls == calls)

# No stop: the items come as they are asked for.
src = Source(20)
s = islice(src, 3, None, 4)
print(next(s), next(s), src.i)

# A source shorter than the slice.
src = Source(5)
s = islice(src, 0, 10, 3)
print(list(s), src.i, next(s, "end"), src.calls)

# A source that ends once and would then go on: islice has ended for good.
src = Source(10, gap=2)
s = islice(src, 10)
print(list(s), next(s, "end"), src.calls)
src = Source(10, gap=2)
s = islice(src, 1, 10, 4)
print(list(s), next(s, "end"), src.calls, src.i)
