# Contexts: order after a removal, copies, equality, run and its errors.
from contextvars import Context, ContextVar, copy_context

a, b, c = ContextVar("a"), ContextVar("b"), ContextVar("c")

def fill():
    ta = a.set(1)
    b.set(2)
    c.set(3)
    a.reset(ta)
    return [v.name for v in copy_context()]

ctx = Context()
print(ctx.run(fill))                 # the last entry takes the freed place

def setup():
    a.set(1); b.set(2); c.set(3)
    return copy_context()
src = Context()
snap = src.run(setup)
print([v.name for v in snap.keys()], [v.name for v in src])
cp = src.copy()
cp.run(a.set, 100)
print(src[a], cp[a], a in cp, len(cp), cp.get(a), cp.get(ContextVar("z"), 5))
print(sorted(x for x in src.values()), sorted((k.name, v) for k, v in src.items()))

# Equality: equal values, any order; identity needs no comparison.
class Eq:
    def __init__(self, n): self.n = n
    def __eq__(self, o): return self.n == o.n
class Bad:
    def __eq__(self, o): raise ValueError("no compare")
def two(first, second, val):
    def f():
        first.set(val(1)); second.set(val(2))
        return copy_context()
    return Context().run(f)
x = two(a, b, Eq)
y = two(b, a, lambda n: Eq(3 - n))
print(x == y, x != y, x == two(a, b, lambda n: Eq(n + 1)), x == x, Context() == 1, Context() != 1)
bad = Context().run(lambda: (a.set(Bad()), copy_context())[1])
bad2 = Context().run(lambda: (a.set(Bad()), copy_context())[1])
print(bad == bad)
try:
    bad == bad2
except ValueError as e:
    print("ValueError", e)
print(bad == Context().run(lambda: (b.set(Bad()), copy_context())[1]))  # keys differ first
try:
    Context() < Context()
except TypeError:
    print("TypeError <")

# run: nested entry, errors, and the context is usable afterwards.
r = Context()
try:
    r.run(r.run, print)
except RuntimeError as e:
    print(str(e).startswith("cannot enter context: <_contextvars.Context object at 0x"), str(e).endswith(" is already entered"))
def boom():
    raise KeyError("x")
try:
    r.run(boom)
except KeyError:
    print("KeyError passed on")
print(r.run(lambda *p, **k: (p, k), 1, 2, z=3))
for call, args in [(r.run, ()), (Context, (1,)), (lambda: Context(k=1), ())]:
    try:
        call(*args)
    except TypeError as e:
        print("TypeError", e)
for key in (1, "a"):
    try:
        Context()[key]
    except TypeError as e:
        print("TypeError", e)
try:
    Context()[a]
except KeyError as e:
    print("KeyError", e.args[0] is a)
try:
    hash(Context())
except TypeError as e:
    print("TypeError", e)
print(len(Context()), list(Context()))
class Sub(Context):
    pass
s = Sub()
s.attr = 1
print(type(s).__name__, s.attr, s.run(lambda: 7))
