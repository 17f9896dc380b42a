# product, permutations, combinations and combinations_with_replacement:
# order, counts, empty cases, argument checks and what is read when.
from itertools import product, permutations, combinations, combinations_with_replacement as cwr
from math import comb, perm, factorial

def err(f):
    try:
        f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

print(list(product('ab', range(2))))
print(list(product('ab', repeat=2)))
print(list(product()), list(product('ab', repeat=0)), list(product('ab', '')))
print(len(list(product(range(3), range(4), range(5)))), len(list(product('abc', repeat=4))))
print(list(permutations(range(3), 2)))
print(list(cwr('ABC', 2)))
print(list(combinations(range(4), 3)))
print(list(permutations('abc')) == [tuple(x) for x in ['abc', 'acb', 'bac', 'bca', 'cab', 'cba']])
# Counts against the closed forms.
for n in range(6):
    for r in range(7):
        assert len(list(combinations(range(n), r))) == comb(n, r), (n, r)
        assert len(list(permutations(range(n), r))) == perm(n, r), (n, r)
        want = comb(n + r - 1, r) if n else (1 if r == 0 else 0)
        assert len(list(cwr(range(n), r))) == want, (n, r)
        c = list(combinations(range(n), r))
        assert c == sorted(c) and len(set(c)) == len(c)
        p = list(permutations(range(n), r))
        assert p == sorted(p) and len(set(p)) == len(p)
print('counts ok')
for it in [combinations('abc', 0), combinations('', 0), combinations('ab', 3), permutations('ab', 3), cwr('', 2),
           cwr('', 0), permutations(''), permutations('abc', 0), combinations(iterable='abc', r=2), combinations('ab', True)]:
    print(list(it), end=' ')
print()
# Ended iterators stay ended; equal items count as distinct.
c = combinations('ab', 2)
print(list(c), list(c), list(combinations([1, 1], 1)))

def gen():
    read.append('read')
    yield 1
read = []
print(err(lambda: combinations(gen(), 2.0)), read)
print(err(lambda: permutations(gen(), 2.0)), read)
read = []
print(err(lambda: product(gen(), repeat=-1)), read)
p = product(gen())
print(read)
for f in [lambda: combinations('ab', -1), lambda: cwr('ab', -1), lambda: permutations('ab', -1),
          lambda: combinations('ab', 2**64), lambda: permutations('abc', r=2), lambda: product('a', 'b', repeat=2**28),
          lambda: product('a', repeat=2**31), lambda: product('a', repeat=2.0), lambda: product('a', times=2),
          lambda: product(1), lambda: combinations('ab')]:
    print(err(f))
print(list(permutations('ab', 2**30)))
