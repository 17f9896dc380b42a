# _symtable: the entry objects, the published numbers and the errors.
import _symtable

top = _symtable.symtable("x = 1\n", "m.py", "exec")
print(type(top).__name__, type(top).__module__, top.type, top.name, top.lineno, top.nested, top.children)
flags = top.symbols["x"]
print(flags & 0xFFF, flags >> _symtable.SCOPE_OFF)
print(top.children is top.children, top.symbols is top.symbols, top.varnames is top.varnames)
print(repr(top) == f"<symtable entry top({top.id}), line 0>")

print(_symtable.DEF_BOUND, _symtable.SCOPE_MASK, _symtable.TYPE_TYPE_VARIABLE, _symtable.CELL)

# Scopes: an inlined comprehension has no entry; what it nests appears in
# its place. Kinds and lines of nested scopes.
src = """def f(a):
    return [lambda: y for y in a]
class C:
    def m(self):
        return self
type A = int
"""
top = _symtable.symtable(src, "m.py", "exec")
print([(c.name, c.type, c.lineno) for c in top.children])
f = top.children[0]
print([(c.name, c.type, c.nested) for c in f.children], f.varnames)
print(top.children[1].children[0].symbols["self"] >> 12)

ev = _symtable.symtable("a + b", "e.py", "eval")
print(ev.type, sorted(ev.symbols))

for args in (("x", "m.py", "func_type"), ("x\0", "m.py", "exec"), ("nonlocal x", b"bad.py", "exec"),
             ("x",)):
    try:
        _symtable.symtable(*args)
    except (ValueError, SyntaxError, TypeError) as e:
        print(type(e).__name__, e.filename if isinstance(e, SyntaxError) else "", e.msg if isinstance(e, SyntaxError) else e)

print(sorted(_symtable.symtable(b"# coding: latin-1\nx = '\xe9'\n", "l.py", "exec").symbols))
