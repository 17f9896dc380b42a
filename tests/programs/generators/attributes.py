# The gi_* attributes, writable names, the handled exception kept per
# generator, tracebacks through generator frames, bound-method and cell
# attributes.

def gen():
    print("  running inside:", me.gi_running)
    x = yield 1
    yield from sub()
    return x

def sub():
    yield "s"

me = gen()
print(me.gi_running, me.gi_suspended, me.gi_yieldfrom, me.gi_frame is not None, me.gi_frame.f_lineno)
print(me.gi_code is gen.__code__, me.__name__, me.__qualname__)
next(me)
print(me.gi_suspended, me.gi_running, me.gi_frame.f_code.co_name)
me.send("x")
print(type(me.gi_yieldfrom).__name__, me.gi_yieldfrom.__name__)
for _ in me:
    pass
print(me.gi_frame, me.gi_suspended, me.gi_yieldfrom, me.gi_running)

class Box:
    def method(self):
        yield 1
print(Box().method().__qualname__)

# __name__ and __qualname__ are writable with a str only.
g = gen()
g.__name__ = "renamed"
g.__qualname__ = "Q.renamed"
print(g.__name__, g.__qualname__, repr(g).split(" at ")[0])
for attr, value in (("__name__", 1), ("__qualname__", None)):
    try:
        setattr(g, attr, value)
    except TypeError as e:
        print("TypeError:", e)
try:
    del g.__qualname__
except TypeError as e:
    print("TypeError:", e)
for attr in ("gi_running", "gi_frame", "gi_code"):
    try:
        setattr(g, attr, None)
    except AttributeError:
        print(attr, "is read-only")
g.close()

# A generator suspended inside an except block keeps its own handled
# exception; the caller's is not disturbed, and a bare raise still works.
def current():
    """The exception being handled, as a bare raise sees it."""
    try:
        raise
    except RuntimeError as e:
        if str(e) == "No active exception to reraise":
            return "None"
        return repr(e)
    except BaseException as e:
        return repr(e)
def keeps_exception():
    try:
        raise KeyError("inner")
    except KeyError:
        yield current()
        yield current()
        raise
g = keeps_exception()
try:
    raise ValueError("outer")
except ValueError:
    print(next(g), current())
print(next(g), current())
try:
    next(g)
except KeyError as e:
    print("re-raised", repr(e))

# The caller's handled exception is visible inside the generator.
def sees_caller():
    yield current()
try:
    raise IndexError("caller")
except IndexError:
    print(next(sees_caller()))

# A traceback through a generator and its delegate names every frame.
def deep():
    yield 1
    raise LookupError("deep")
def middle():
    yield from deep()
g = middle()
next(g)
try:
    next(g)
except LookupError as e:
    tb = e.__traceback__
    names = []
    while tb:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    print(names)

# Deep recursion through generators ends in RecursionError.
def nest(n):
    yield from nest(n + 1)
try:
    next(nest(0))
except RecursionError:
    print("RecursionError")

# Bound methods.
class K:
    def f(self):
        "doc of f"
    def g(self):
        pass
k = K()
m = k.f
print(m.__self__ is k, m.__func__ is K.f, m.__doc__, m.__module__, k.g.__doc__)
try:
    m.__self__ = 1
except AttributeError:
    print("__self__ is read-only")

# Cells.
def make():
    x = 1
    def use():
        return x
    return use
cell = make().__closure__[0]
print(cell.cell_contents)
cell.cell_contents = 2
print(cell.cell_contents)
del cell.cell_contents
try:
    cell.cell_contents
except ValueError as e:
    print("ValueError:", e)
del cell.cell_contents
print("deleting an empty cell is fine")
