# random: which raw draws each method makes. A twin generator with the same
# seed replays the documented rule with getrandbits()/random() and the two must
# agree, so a changed draw order, rejection rule or sampling regime shows up.
import math
import pickle
import random
import warnings
from bisect import bisect_right
from decimal import Decimal
from fractions import Fraction
from random import Random

def twins(seed=2024):
    return Random(seed), Random(seed)

def below(twin, n):
    # Exact bit draws: bit_length(n) bits, redrawn while too large.
    k = n.bit_length()
    v = twin.getrandbits(k)
    while v >= n:
        v = twin.getrandbits(k)
    return v

a, b = twins()
print("randrange", [a.randrange(1000) for _ in range(50)] == [below(b, 1000) for _ in range(50)],
      [a.randrange(-5, 40, 7) for _ in range(30)] == [-5 + 7 * below(b, 7) for _ in range(30)],
      [a.randrange(10, -10, -3) for _ in range(30)] == [10 - 3 * below(b, 7) for _ in range(30)],
      a.randint(1, 2**70) == 1 + below(b, 2**70), a.choice("abcd") == "abcd"[below(b, 4)])

a, b = twins()
x = list(range(12))
a.shuffle(x)
y = list(range(12))
for i in range(11, 0, -1):
    j = below(b, i + 1)
    y[i], y[j] = y[j], y[i]
print("shuffle", x == y)

def pool_sample(twin, pop, k):
    pool, out = list(pop), []
    for i in range(k):
        j = below(twin, len(pool) - i)
        out.append(pool[j])
        pool[j] = pool[len(pool) - i - 1]
    return out

def set_sample(twin, pop, k):
    seen, out = set(), []
    for _ in range(k):
        j = below(twin, len(pop))
        while j in seen:
            j = below(twin, len(pop))
        seen.add(j)
        out.append(pop[j])
    return out

# The shrinking-pool regime holds while the population is at most
# 21 + 4**ceil(log4(3k)) (the second term only for k > 5); beyond, positions
# are drawn from the whole population and repeats redrawn.
for n, k, way in [(21, 3, pool_sample), (22, 3, set_sample), (85, 6, pool_sample),
                  (86, 6, set_sample), (20, 20, pool_sample), (10**6, 40, set_sample)]:
    a, b = twins(n * 100 + k)
    print("sample", n, k, a.sample(range(n), k) == way(b, range(n), k))

a, b = twins()
got = a.sample("ab", 6, counts=[4, 2])
print("counts", got == ["ab"[bisect_right([4], s)] for s in pool_sample(b, range(6), 6)], sorted(got))

a, b = twins()
print("choices", a.choices("xyz", k=20) == ["xyz"[math.floor(b.random() * 3)] for _ in range(20)],
      a.choices("xyz", [1, 2, 3], k=20) == ["xyz"[bisect_right([1, 3, 6], b.random() * 6.0, 0, 2)] for _ in range(20)],
      a.choices("xyz", cum_weights=[0.5, 0.5, 2], k=5) == ["xyz"[bisect_right([0.5, 0.5, 2], b.random() * 2.0, 0, 2)] for _ in range(5)])

# choices judges its weights before it draws: each failure leaves the state
# alone.  A count in the weights place reads as a forgotten k= only when it
# cannot be iterated; an int subclass that iterates is weights like any other.
class Iterable(int):
    def __iter__(self):
        return iter([1, 2])

a, b = twins()
for call in (lambda: a.choices("ab", 2, cum_weights=[1, 2]), lambda: a.choices("ab", True),
             lambda: a.choices("ab", [1, "x"]), lambda: a.choices("ab", [1]), lambda: a.choices([], []),
             lambda: a.choices("ab", [1, math.nan]), lambda: a.choices("ab", [-math.inf, 1]),
             lambda: a.choices("ab", [0, 0], k=2.5), lambda: a.choices(5, 2)):
    try:
        print(call())
    except (ValueError, TypeError, IndexError) as e:
        print(type(e).__name__, e)
print("choices after refusals", a.random() == b.random(),
      a.choices("ab", Iterable(7), k=6) == ["ab"[bisect_right([1, 3], b.random() * 3.0, 0, 1)] for _ in range(6)])

# gauss makes a pair from one angle and one radius and keeps the second; the
# spare survives getstate/setstate and is dropped by seed().
a, b = twins()
g1, g2 = a.gauss(), a.gauss(3.0, 2.0)
angle, radius = b.random() * 2 * math.pi, math.sqrt(-2.0 * math.log(1.0 - b.random()))
print("gauss", g1 == math.cos(angle) * radius, g2 == 3.0 + math.sin(angle) * radius * 2.0)
a.gauss()
saved = a.getstate()
a.seed(5)
after_seed = a.getstate()[2]
a.setstate(saved)
print("gauss spare", saved[2] is not None, after_seed, a.gauss() == saved[2], a.getstate()[2])

a, b = twins()
print("floats", a.uniform(2, 5) == 2 + 3 * b.random(), a.expovariate() == -math.log(1.0 - b.random()),
      a.expovariate(4) == -math.log(1.0 - b.random()) / 4, a.paretovariate(2) == (1.0 - b.random()) ** -0.5,
      (a.triangular(1, 1), b.random())[0] == 1, a.binomialvariate(1, 0.25) == int(b.random() < 0.25), b.random() == a.random())

# triangular inverts its distribution function.  With c the share of the area
# left of the mode, a draw u <= c gives low + (high - low) * sqrt(u * c) and a
# larger one high - (high - low) * sqrt((1 - u) * (1 - c)).
def triangle_at(u, low, high, mode):
    c = 0.5 if mode is None else (mode - low) / (high - low)
    if u <= c:
        return low + (high - low) * math.sqrt(u * c)
    return high - (high - low) * math.sqrt((1 - u) * (1 - c))

a, b = twins(31)
shapes = [(0, 10, 2), (2.5, -4.0, 0.0), (1, 3, None), (0, 1, 1), (0, 1, 0), (-6, 6, 9)]
print("triangular", all(a.triangular(*s) == triangle_at(b.random(), *s) for _ in range(40) for s in shapes))

# A point interval still takes its draw.  With a mode it gives low back as
# given, whatever the number type; without one the formula yields a float.
a, b = twins()
print("triangular point", a.triangular(5, 5, 9), a.triangular(5, 5), a.triangular(Fraction(1), 1, 1),
      repr(a.triangular(Decimal(2), Decimal(2), Decimal(2))), repr(a.triangular(Decimal(2), Decimal(2), Decimal(3))),
      [b.random() for _ in range(6)][-1] == a.random())

# Pickled and copied generators carry on the same sequence, spare gauss included.
a = Random(11)
a.gauss()
c = pickle.loads(pickle.dumps(a))
print("pickle", type(c) is Random, [c.gauss(), c.random()] == [a.gauss(), a.random()])

# The module functions share one generator.
random.seed(77)
print("shared", random.getstate() == Random(77).getstate(), random.random.__self__ is random.choice.__self__)

# Subclasses: the nearest class in the MRO that defines getrandbits or random
# decides how integers are drawn.
class Bits(Random):
    calls = 0
    def getrandbits(self, k):
        Bits.calls += 1
        return super().getrandbits(k)

class Floats(Bits):
    def random(self):
        return 0.75

class BitsAgain(Floats):
    def getrandbits(self, k):
        return 5

b = Bits(3)
b.choice("abcdefg")
b.shuffle(list(range(5)))
print("subclass", Bits.calls >= 5, Floats().randrange(10), Floats().choice("abc"), BitsAgain().randrange(3, 13))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    big = Floats().randrange(2**60)
print(big == math.floor(0.75 * 2**60), [w.category.__name__ for w in caught])

# Seeds of other kinds.
def seeded(*args):
    r = Random()
    r.seed(*args)
    return r.random()

print("seeds", seeded(3.5) == seeded(3.5), seeded("x", 1) == seeded(b"x", 1), seeded("x", 1) != seeded("x"), seeded("x", 1) != seeded(b"y", 1))
r = Random(9)
old = (2, tuple(w - 2**32 if w >= 2**31 else w for w in r.getstate()[1]), None)
r2 = Random()
r2.setstate(old)
print("format 2", r2.random() == r.random())

sr = random.SystemRandom()
for call in (sr.getstate, lambda: sr.setstate(None)):
    try:
        call()
    except NotImplementedError as e:
        print("NotImplementedError", e)
print(sr.choice("q"), sr.randrange(1), 0 <= sr.getrandbits(70) < 2**70, sr.getrandbits(0))

for call in (lambda: Random().randint(5, 3), lambda: Random().randrange(3, 1, 2), lambda: Random().randrange(0, 10, -1),
             lambda: Random().randrange(5, step=1.0), lambda: Random().randbytes(-1),
             lambda: Random().sample([1, 2], 1, counts=[0, 0]), lambda: Random().sample(["a"], 1, counts=[1.0]),
             lambda: Random().choices("ab", [1, float("inf")]), lambda: Random().choices([], k=1)):
    try:
        print(call())
    except (ValueError, TypeError, IndexError) as e:
        print(type(e).__name__, e)
print(Random().randrange(5, None, 1) < 5, Random().choices([], k=0))

# Counts of huge or downward ranges come out exact (no size limit), and a
# zero step is refused before the range is looked at.
a, b = twins()
print("wide", a.randrange(0, 2**100, 3) == 3 * below(b, (2**100 + 2) // 3),
      a.randrange(10**30, -10**30, -7) == 10**30 - 7 * below(b, (2 * 10**30 + 6) // 7),
      a.randrange(-2**80, 1 - 2**80) == -2**80 + below(b, 1), a.randrange(2**90, 0, 1 - 2**100) == 2**90 + 0 * below(b, 1))

# The draw source is settled per class when it first draws, so a random()
# attached after the class statement still counts; a class defining both
# sources gets bit draws.
class Late(Random):
    pass

Late.random = lambda self: 0.75

class Both(Random):
    def random(self):
        return 0.75
    def getrandbits(self, k):
        return 5

print("late", Late().randrange(10), Both().randrange(3, 13))

import copy
class Kept(Random):
    pass

k = Kept(21)
k.gauss()
dup = copy.copy(k)
print("copy", type(dup) is Kept, [dup.gauss(), dup.random()] == [k.gauss(), k.random()],
      all(pickle.loads(pickle.dumps(k, proto)).getstate() == k.getstate() for proto in range(pickle.HIGHEST_PROTOCOL + 1)))
print("binomial", type(Random(1).binomialvariate(1, 0.5)) is int, Random(1).binomialvariate(10**9, 1e-300))

words = Random(4).getstate()[1]
for call in (lambda: Random().randrange(10**20, 0, 3), lambda: Random().randrange(7, 7, 0),
             lambda: Random().setstate((2, words[:-1] + (1.5,), None)), lambda: Random().setstate(([3], words, None)),
             lambda: Random().setstate((3, words)), lambda: pickle.dumps(random.SystemRandom())):
    try:
        print(call())
    except (ValueError, TypeError, NotImplementedError) as e:
        print(type(e).__name__, e)
