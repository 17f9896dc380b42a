# random: properties that hold for any sequence: ranges, lengths, determinism, state round trips, errors.
import random
from random import Random, SystemRandom

r1, r2 = Random(12345), Random(12345)
print([r1.random() for _ in range(5)] == [r2.random() for _ in range(5)], Random(1).random() != Random(2).random())
print(Random("text").random() == Random("text").random(), Random(b"text").random() == Random(bytearray(b"text")).random())
r = Random(7)
vals = [r.random() for _ in range(1000)]
print(all(0.0 <= v < 1.0 for v in vals), len(set(vals)) > 990)
ints = [r.randint(3, 6) for _ in range(400)]
print(sorted(set(ints)), all(r.randrange(10) < 10 for _ in range(100)))
print(sorted(set(r.randrange(0, 20, 5) for _ in range(200))), sorted(set(r.randrange(10, 0, -3) for _ in range(200))))
print(all(-2.0 <= r.uniform(-2, 3) <= 3.0 for _ in range(100)), all(1 <= r.triangular(1, 4, 2) <= 4 for _ in range(100)))
print(all(0 <= r.getrandbits(5) < 32 for _ in range(100)), r.getrandbits(0), len(r.randbytes(9)), type(r.randbytes(0)))
print(r.getrandbits(100).bit_length() <= 100, max(r.getrandbits(3) for _ in range(200)))

seq = list(range(10))
r.shuffle(seq)
print(sorted(seq) == list(range(10)), r.choice("abc") in "abc", r.choice(range(5, 6)))
s = r.sample(range(100), 10)
print(len(s), len(set(s)), all(0 <= x < 100 for x in s), sorted(r.sample("abcde", 5)), r.sample([1, 2], 0))
print(sorted(r.sample(["x", "y"], 5, counts=[2, 3])), len(r.sample(range(10 ** 9), 30)))
c = r.choices("ab", k=50)
print(len(c), set(c) <= {"a", "b"}, set(r.choices("abc", [0, 1, 0], k=20)), set(r.choices("abc", cum_weights=[0, 0, 5], k=9)))

state = r.getstate()
first = [r.random(), r.gauss(), r.randint(1, 10 ** 30)]
r.setstate(state)
print(first == [r.random(), r.gauss(), r.randint(1, 10 ** 30)], state[0], len(state[1]))
g = Random(3)
g.gauss()
saved = g.getstate()
print(saved[2] is not None, g.gauss() == (g.setstate(saved) or g.gauss()))
import copy
c1 = copy.deepcopy(r)
print(c1.random() == r.random(), type(c1).__name__)

print(all(r.expovariate(2.0) >= 0 for _ in range(100)), all(0 <= r.betavariate(2, 3) <= 1 for _ in range(50)))
print(all(r.gammavariate(0.5, 2) >= 0 and r.gammavariate(3, 1) > 0 for _ in range(50)), all(r.paretovariate(3) >= 1 for _ in range(50)))
print(all(0 <= r.vonmisesvariate(1.0, 4.0) < 6.2832 for _ in range(50)), all(r.lognormvariate(0, 1) > 0 for _ in range(50)))
print(abs(sum(r.normalvariate(10, 2) for _ in range(2000)) / 2000 - 10) < 0.5, r.weibullvariate(1, 1) >= 0)
bins = [r.binomialvariate(20, 0.3) for _ in range(300)] + [r.binomialvariate(100, 0.7) for _ in range(300)]
print(all(0 <= b <= 100 for b in bins), r.binomialvariate(5, 0.0), r.binomialvariate(5, 1.0), r.binomialvariate(1, 0.5) in (0, 1))

errors = [
    lambda: r.randrange(0), lambda: r.randrange(5, 5), lambda: r.randrange(1, 10, 0), lambda: r.randrange(3, 1, 1),
    lambda: r.randrange(1.5), lambda: r.randrange(10, step=2), lambda: r.choice([]), lambda: r.sample({1, 2}, 1),
    lambda: r.sample([1, 2], 3), lambda: r.choices("ab", [1]), lambda: r.choices("ab", [0, 0]),
    lambda: r.choices("ab", [1, 1], cum_weights=[1, 2]), lambda: r.choices("ab", 2), lambda: r.gammavariate(0, 1),
    lambda: r.binomialvariate(-1), lambda: r.binomialvariate(3, 1.5), lambda: Random([1]),
    lambda: r.setstate((9, (), None)), lambda: r.getrandbits(-1), lambda: r.sample([1, 2], 1, counts=[1]),
]
for call in errors:
    try:
        call()
        print("no error")
    except (ValueError, TypeError, IndexError) as e:
        print(type(e).__name__, e)

random.seed(99)
a = [random.random(), random.randint(1, 6)]
random.seed(99)
print(a == [random.random(), random.randint(1, 6)], random.choice([4]))


class OnlyRandom(Random):
    def random(self):
        return 0.5


print(OnlyRandom().randrange(10), OnlyRandom().choice("abcd"))
sr = SystemRandom()
print(0 <= sr.random() < 1, 1 <= sr.randint(1, 3) <= 3, len(sr.randbytes(4)), sr.getrandbits(8) < 256, sr.seed(1))
try:
    sr.getstate()
except NotImplementedError as e:
    print("NotImplementedError", e)

# Widely published first outputs of the generator for small integer seeds.
for s in (0, 42, 1):
    random.seed(s)
    print(s, random.random())
random.seed(42)
print([random.randint(1, 100) for _ in range(10)])
