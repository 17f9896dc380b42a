# Exception groups and except*.
eg = BaseExceptionGroup("msg", [ValueError(1), TypeError(2)])
print(type(eg).__name__, str(eg), repr(eg))
print(type(BaseExceptionGroup("m", [KeyboardInterrupt()])).__name__)
print(str(ExceptionGroup("one", (ValueError(),))), eg.message, eg.exceptions)
for args in (("m", [KeyboardInterrupt()]), ("m", []), ("m", [ValueError(), 42]), (42, [ValueError()]),
             ("m", {ValueError()}), ("m",)):
    try:
        ExceptionGroup(*args)
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
try:
    ExceptionGroup("m", [ValueError()], extra=1)
except TypeError as e:
    print(e)

# split, subgroup, derive and the copied metadata
inner = ExceptionGroup("inner", [ValueError("a"), KeyError("b")])
eg = ExceptionGroup("outer", [inner, TypeError("c")])
eg.__cause__ = RuntimeError("cause")
eg.add_note("note")
match, rest = eg.split(ValueError)
print(repr(match), repr(rest))
print(repr(match.__cause__), match.__notes__, match.__notes__ is eg.__notes__)
print(eg.subgroup(Exception) is eg, repr(eg.subgroup(KeyError)), eg.subgroup(OSError))
print(eg.split(lambda e: isinstance(e, TypeError)))
for bad in ((), 5, int):
    try:
        eg.split(bad)
    except TypeError as e:
        print(e)
print(repr(eg.derive([ValueError()])))

# except*
def handle(exc):
    try:
        raise exc
    except* ValueError as g:
        print("ValueError group:", repr(g))
    except* TypeError as g:
        print("TypeError group:", repr(g))

handle(ExceptionGroup("e", [ValueError(1), TypeError(2), ValueError(3)]))
handle(ValueError("bare"))
try:
    handle(ExceptionGroup("e", [KeyError("k"), ValueError(1)]))
except ExceptionGroup as g:
    print("rest:", repr(g))

try:
    try:
        raise ExceptionGroup("e", [ValueError(1), TypeError(2)])
    except* ValueError:
        raise KeyError("new")
except ExceptionGroup as g:
    print(repr(g), repr(g.exceptions[0].__context__))

try:
    try:
        raise ExceptionGroup("e", [ValueError(1)])
    except* ValueError:
        raise
except ExceptionGroup as g:
    print("re-raised:", repr(g))

for clause in ("tuple", "group"):
    try:
        try:
            raise ValueError
        except* ((ValueError, int) if clause == "tuple" else ExceptionGroup):
            pass
    except TypeError as e:
        print(e)

# a bare exception caught by except* keeps its traceback on the wrapper
try:
    raise ValueError("tb")
except* ValueError as g:
    print(g.__traceback__ is g.exceptions[0].__traceback__, g.__traceback__ is not None)

class BadSplit(ExceptionGroup):
    def split(self, t):
        return (None, None, None)
try:
    try:
        raise BadSplit("b", [ValueError()])
    except* TypeError:
        pass
except TypeError as e:
    print(e)

# with statements: __exit__ sees the exception and may suppress it
class Manager:
    def __init__(self, suppress):
        self.suppress = suppress
    def __enter__(self):
        return self
    def __exit__(self, typ, value, tb):
        print("exit", typ.__name__ if typ else None, repr(value), tb is not None)
        return self.suppress
with Manager(False):
    print("body")
with Manager(True):
    raise ValueError("suppressed")
try:
    with Manager(False):
        raise KeyError("kept")
except KeyError as e:
    print("propagated", e)

# deep nesting is refused with RecursionError, not a crash
deep = ValueError()
for i in range(3000):
    deep = ExceptionGroup("g", [deep])
try:
    deep.split(TypeError)
except RecursionError as e:
    print(e)
