# Constructing nodes: positional and keyword fields, defaults for missing
# fields, the deprecation warnings, and the constructor's errors.
import warnings
from _ast import *

def build(make):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        try:
            node = make()
        except Exception as e:
            print(type(e).__name__ + ":", e)
            return None
    for w in seen:
        print(w.category.__name__ + ":", w.message, "@", w.lineno == make.__code__.co_firstlineno)
    return node

n = build(lambda: Name("x", Store(), lineno=3))
print(vars(n))
n = build(lambda: Name())
print(n.ctx is Load._instance, hasattr(n, "id"), "id" in vars(n))
n = build(lambda: If(test=Name("c")))
print(n.body, n.orelse, n.body is n.orelse)
n = build(lambda: Return())
print(vars(n), n.value)
n = build(lambda: Constant(1))
print(n.value, n.kind, vars(n))
n = build(lambda: Name("x", foo=5))
print(n.foo)
n = build(lambda: Name("x", cls=1, self=2))
print(n.cls, n.self)
n = build(lambda: Assign(targets=[Name("a")], value=Constant(2)))
print(n.type_comment, len(n.targets))
n = build(lambda: ImportFrom(names=[alias("x")]))
print(n.module, n.level, n.names[0].name, n.names[0].asname)
build(lambda: Name("x", Load(), 3))
build(lambda: Expr(1, 2))
build(lambda: Pass(1))
build(lambda: Name("x", id="y"))
build(lambda: Name(ctx=Load(), ctx2=1))
print(build(lambda: Name(lineno=1, col_offset=2, end_lineno=3, end_col_offset=4)) is not None)

# a class that has no _field_types, or a field missing from it
class Loose(AST):
    _fields = ("a", "b")
n = build(lambda: Loose(1))
print(vars(n))
class Partial(AST):
    _fields = ("a", "b")
    _field_types = {"a": int}
build(lambda: Partial(1))
class NoFields(AST):
    pass
del AST._fields
try:
    build(lambda: NoFields())
finally:
    AST._fields = ()
class NoAttrs(AST):
    _fields = ("a",)
del AST._attributes
try:
    build(lambda: NoAttrs(a=1))
    build(lambda: NoAttrs(b=1))
finally:
    AST._attributes = ()

# the expr_context default when Load has no shared instance
saved = Load._instance
del Load._instance
n = build(lambda: Name("x"))
print(type(n.ctx) is Load, n.ctx is saved)
Load._instance = saved

# match over node classes uses __match_args__
match BinOp(Name("a"), Add(), Constant(1)):
    case BinOp(Name(name), Add(), Constant(v)):
        print("matched", name, v)

# __new__ initialises nothing: a subclass with an __init__ of its own
# builds, and the initialiser's warnings come once.
class Own(AST):
    _fields = ("x",)
    def __init__(self, x):
        self.x = x * 2
print(Own(4).x)
print(vars(Name.__new__(Name, "ignored")))
