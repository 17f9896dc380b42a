# islice, chain and batched: selection by position, the order of argument
# checks, and the exact messages.
from itertools import islice, chain, batched

def err(f):
    try:
        f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

def kind(f):
    try:
        f()
    except Exception as e:
        return type(e).__name__
    return "no error"

s = 'abcdefg'
for args in [(2,), (2, 4), (2, None), (0, None, 2), (1, None, 0), (None,), (3, 1), (1, 6, 2)]:
    print(args, ''.join(islice(s, *args)))
# A step past the stop reads the source only up to the stop.
it = iter(range(100))
print(list(islice(it, 0, 10, 30)), next(it))
it = iter('ab')
print(list(islice(it, 5, None)))
for f in [lambda: islice('abc', -1), lambda: islice('abc', -1, 2), lambda: islice('abc', 0, 2, -1),
          lambda: islice('abc', 1.0), lambda: islice('abc', 2**31), lambda: islice(5, -1), lambda: islice(5, 1),
          lambda: islice('abc'), lambda: islice('a', 1, 2, 3, 4), lambda: islice('abc', stop=1),
          lambda: islice('abc', 1, stop=2)]:
    print(err(f))
print(list(islice('abc', 2**31 - 1)))

# A generator that advances its own islice is refused, never crashes.
def gen():
    yield 1
    yield next(sl)
sl = islice(gen(), 5)
next(sl)
print(err(lambda: next(sl)))

print(list(chain('ab', [1])), list(chain()), list(chain('a', key=1)))
c = chain('a', 5, 'b')
print(next(c), err(lambda: next(c)), err(lambda: next(c)))
def bad():
    yield 1
    raise ValueError('second')
c = chain(bad(), 'xy')
print(next(c), err(lambda: next(c)), err(lambda: next(c)))
print(err(lambda: chain.from_iterable(5)), list(chain.from_iterable(['ab', 'c'])))
# The binding layer words these; only the class of the error is checked.
print(kind(lambda: chain.from_iterable()), kind(lambda: chain.from_iterable(1, 2)), kind(lambda: batched("AB", n=2)))
class Sub(chain): pass
print(type(Sub.from_iterable(['x'])).__name__, list(Sub('ab')))
x = chain()
x.attr = 1
print(x.attr, chain[int], chain[int].__origin__ is chain, chain[int].__args__)

print(list(batched('abcdefg', 3)))
print(list(batched('abcdef', 3)))
b = batched('abcdefg', 3, strict=True)
print(next(b), next(b), err(lambda: next(b)), err(lambda: next(b)))
print(list(batched('AB', 2**32 - 1)), list(batched('abc', 2, strict=1)) if False else list(batched('abcd', 2, strict=1)))
print(err(lambda: list(batched('abc', 2, strict=1))))
for f in [lambda: batched('AB', 0), lambda: batched('AB', -5), lambda: batched('AB', 2**32), lambda: batched('AB', 2.0),
          lambda: batched('AB', 2, strict='yes'), lambda: batched(5, 2),
          lambda: batched(5, 0)]:
    print(err(f))
