# Results too large for the 32-bit target raise MemoryError (or the
# OverflowError of a length beyond the machine size) before any work is
# done; the process goes on.
def attempt(label, f):
    try:
        f()
        print(label, "no error")
    except (MemoryError, OverflowError) as e:
        print(label, type(e).__name__)

attempt("tuple(range(2**31-1))", lambda: tuple(range(2**31 - 1)))
attempt("list(range(2**30))", lambda: list(range(2**30)))
attempt("tuple(iter(range(2**30)))", lambda: tuple(iter(range(2**30))))
attempt("list(range(2**62))", lambda: list(range(2**62)))
attempt("sorted(range(2**30))", lambda: sorted(range(2**30)))

class Claims:
    # An iterable whose length hint overstates what it yields.
    def __init__(self, hint):
        self.hint = hint
    def __iter__(self):
        return iter((1, 2))
    def __length_hint__(self):
        return self.hint

attempt("hint 2**30", lambda: tuple(Claims(2**30)))
print(tuple(Claims(10)), list(Claims(0)))

class BadLen:
    def __iter__(self):
        return iter("ab")
    def __len__(self):
        raise TypeError("no length")
# A TypeError from __len__ only means "no hint".
print(list(BadLen()))

x = [0]
attempt("extend", lambda: x.extend(range(2**29)))
def assign():
    x[:] = range(2**29)
attempt("slice assignment", assign)
print(x)

# The process is still fine.
print(len(tuple(range(1000))), sum(list(range(10))))
