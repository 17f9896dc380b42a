# The functions of _operator: results, in-place forms, the functions with
# logic of their own, and binding errors.
import _operator as op


def show(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        r = f"{type(e).__name__}: {e}"
    print(f.__name__, r)


# Plain and in-place operators on ints (the in-place forms fall back to the
# plain operator).
for f, g, a, b in [(op.add, op.iadd, 7, 3), (op.sub, op.isub, 7, 3), (op.mul, op.imul, 7, 3),
                   (op.truediv, op.itruediv, 7, 2), (op.floordiv, op.ifloordiv, 7, 2),
                   (op.mod, op.imod, 7, 3), (op.pow, op.ipow, 2, 10),
                   (op.lshift, op.ilshift, 1, 4), (op.rshift, op.irshift, 256, 3),
                   (op.and_, op.iand, 12, 10), (op.or_, op.ior, 12, 10),
                   (op.xor, op.ixor, 12, 10)]:
    print(f.__name__, f(a, b), g.__name__, g(a, b))
for f in (op.lt, op.le, op.eq, op.ne, op.gt, op.ge):
    print(f.__name__, f(1, 2), f(2, 2), f(3, 2))


class M:
    def __matmul__(self, o): return 'matmul'
    def __imatmul__(self, o): return 'imatmul'
    def __lt__(self, o): return 'not a bool'


print(op.matmul(M(), 1), op.imatmul(M(), 1), op.lt(M(), 1))

# In-place forms use the left operand's in-place method when it has one.
l = [1]
r = op.iadd(l, [2])
print(r, r is l)
t = (1,)
r = op.iadd(t, (2,))
print(r, r is t)
s = {1, 2}
print(op.ior(s, {3}) is s, sorted(s))
show(op.add, 1, 'a')
show(op.iadd, 1, 'a')
show(op.pow, 2, 'a')
show(op.ipow, 2, 'a')

# One-operand functions.
class I:
    def __index__(self): return 42


print(op.neg(5), op.pos(-5), op.abs(-5), op.invert(5), op.index(7), op.index(I()))
show(op.index, 1.5)
show(op.neg, 'a')
show(op.abs, 'a')

# Truth and identity.
class B:
    def __bool__(self): raise ValueError('no truth')


print(op.truth([]), op.truth([0]), op.not_(0), op.not_('x'), op.truth(True), op.not_(False))
show(op.truth, B())
x = []
print(op.is_(x, x), op.is_(x, []), op.is_not(x, x), op.is_not(x, []))

# concat and iconcat need a sequence (a class with __getitem__, not a dict).
class G:
    def __getitem__(self, i): return i


print(op.concat([1], [2]), op.concat('a', 'b'))
l = [1]
print(op.iconcat(l, [2]) is l, l)
show(op.concat, 1, 2)
show(op.concat, {}, {})
show(op.iconcat, 1, 2)
show(op.iconcat, {}, {})
show(op.concat, G(), G())

# Membership, items.
print(op.contains([1, 2], 2), op.contains('abc', 'd'))
show(op.contains, 5, 1)
d = {}
print(op.setitem(d, 'k', 1), d, op.getitem(d, 'k'), op.delitem(d, 'k'), d)
show(op.getitem, [1], 5)
show(op.delitem, {}, 'x')

# indexOf and countOf: identity or b == item, b on the left.
print(op.indexOf([1, 2, 2], 2), op.countOf([1, 1.0, True], 1), op.countOf('banana', 'a'))
nan = float('nan')
print(op.indexOf([0, nan], nan), op.countOf([nan, nan], nan))
show(op.indexOf, [], 0)
show(op.indexOf, 5, 1)
show(op.countOf, 5, 1)
log = []


class Rec:
    def __init__(self, n): self.n = n
    def __eq__(self, o):
        log.append(self.n)
        return False


print(op.countOf([Rec('item')], Rec('b')), log)


def boom():
    yield 1
    raise KeyError('from the iterator')


show(op.indexOf, boom(), 2)

# length_hint: the length, else __length_hint__, else the default.
class H:
    def __init__(self, v): self.v = v
    def __length_hint__(self):
        if isinstance(self.v, Exception):
            raise self.v
        return self.v


class LenFails:
    def __len__(self): raise TypeError('no length')
    def __length_hint__(self): return 4


print(op.length_hint([1, 2, 3]), op.length_hint(object()), op.length_hint(object(), 7),
      op.length_hint(H(5), 7), op.length_hint(H(NotImplemented), 7),
      op.length_hint(H(TypeError('x')), 7), op.length_hint(LenFails()))
show(op.length_hint, H(ValueError('boom')))
show(op.length_hint, H(-1))
show(op.length_hint, H(1.5))
# The default is a signed machine size: -1 (a common "unknown") is returned
# as it is.
show(op.length_hint, [], -1)
show(op.length_hint, object(), -1)
show(op.length_hint, H(NotImplemented), -7)
show(op.length_hint, [], 1.0)
show(op.length_hint, [], -2 ** 70)
show(op.length_hint, [], 2 ** 31)
show(op.length_hint, [], -2 ** 31 - 1)
print(op.length_hint(object(), 2 ** 31 - 1), op.length_hint(object(), -2 ** 31))

# _compare_digest: str (ASCII) with str, bytes-like with bytes-like.
for a, b in [(b"abc", bytearray(b"abc")), ("abc", "abd"), ("abc", "abc"), (b"ab", b"abc"),
             (b"", b""), (memoryview(b"xyz"), b"xyz"), (b"x" * 37, b"x" * 36 + b"y"),
             (b"x" * 38, b"x" * 37 + b"y"), (b"x" * 38, b"x" * 38), (b"abcdef", b"abcdeg")]:
    print(op._compare_digest(a, b), end=' ')
print()
show(op._compare_digest, "\xe9", "\xe9")
show(op._compare_digest, "a", b"a")
show(op._compare_digest, b"a", "a")
show(op._compare_digest, 1, b"a")
show(op._compare_digest, b"a", 1)
show(op._compare_digest, b"a")
show(op._compare_digest, b"a", b"a", b"a")

# Binding: exactly the positional parameters, no keywords.
show(op.add, 1)
show(op.add, 1, 2, 3)
show(op.add, 1, 2, b=3)
show(op.not_)
show(op.setitem, [], 0)
show(op.length_hint)
show(op.length_hint, [], 1, 2)
print(op.lt.__doc__)
print(op.length_hint.__text_signature__, op.setitem.__text_signature__)
