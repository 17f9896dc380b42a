# _random.Random: the MT19937 generator against the published reference
# outputs, seeding rules, getrandbits, and saving and restoring the state.
import _random

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

Random = _random.Random
print(Random.__name__, Random.__module__, _random.__doc__)

# A never-seeded generator seeds itself with init_genrand(5489) on its first
# draw: the reference outputs 3499211612, 581869302, ...
r = Random.__new__(Random)
print(r.getstate()[-1])
print([r.getrandbits(32) for i in range(5)])
r = Random.__new__(Random)
print(r.random() * 2**53 == 7338378580900475)
r = Random.__new__(Random)
print(r.getrandbits(5), r.getrandbits(33) == 581869302 + 2**32, r.getrandbits(20))

# Seeding with the int 5489 goes through init_by_array with the key [5489].
print(Random(5489).getrandbits(32) != 3499211612)

# The key [0x123, 0x234, 0x345, 0x456] of the reference's init_by_array test.
r = Random(0x456_00000345_00000234_00000123)
print([r.getrandbits(32) for i in range(5)])
print(r.random() * 2**53 == 7013574071289940)
r.seed(0x456_00000345_00000234_00000123)
print(r.random() * 2**53 == 2238909625133645)
r2 = Random()
r2.seed(0x456_00000345_00000234_00000123)
print(r2.getrandbits(64) == 955945823 * 2**32 + 1067595299)

# Equal keys: 0 and False; 5 and -5; 2**32 is the key [0, 1].
def first(seed):
    return Random(seed).getrandbits(32)
print(first(0) == first(False), first(5) == first(-5), first(5) != first(6))
print(first(2**32) != first(0), first(2**32) != first(1), first(2**64) != first(2**32))
# Other objects seed by the absolute value of their hash.
print(first("abc") == first("abc"), first(1.5) == first(hash(1.5)), first((1, 2)) == first(abs(hash((1, 2)))))
show(lambda: Random([1]))
# None and no argument draw the key from the operating system.
a, b = Random(), Random(None)
print(a.getstate() != b.getstate(), 0.0 <= a.random() < 1.0)

# getrandbits.
r = Random(7)
print(r.getrandbits(0), r.getrandbits(1) in (0, 1), 0 <= r.getrandbits(100) < 2**100)
print(all(r.getrandbits(k) < 2**k for k in (1, 31, 32, 33, 63, 64, 65, 1000)))
show(lambda: r.getrandbits(-1))
show(lambda: r.getrandbits(2**31))
show(lambda: r.getrandbits(1.0))
show(lambda: r.getrandbits())

# getstate and setstate.
r = Random(12345)
s = r.getstate()
print(type(s).__name__, len(s), s[-1], r.getstate() == s)
x = [r.random() for i in range(700)]
r.setstate(s)
print([r.random() for i in range(700)] == x, r.getstate() != s)
t = r.getstate()
show(lambda: r.setstate(s[:-1]))
show(lambda: r.setstate(s[:-1] + (625,)))
show(lambda: r.setstate((-1,) + s[1:]))
show(lambda: r.setstate((2**32,) + s[1:]))
show(lambda: r.setstate(list(s)))
show(lambda: r.setstate(s[:-1] + (-1,)))
show(lambda: Random.__new__(Random).setstate(Random.__new__(Random).getstate()))
print(r.getstate() == t)

# Subclasses keep the generator and may add attributes.
class MyRandom(Random):
    def __init__(self, seed):
        Random.__init__(self, seed)
        self.tag = "mine"
m = MyRandom(0x456_00000345_00000234_00000123)
print(m.tag, m.getrandbits(32), isinstance(m, Random))
show(lambda: Random.random(5))
