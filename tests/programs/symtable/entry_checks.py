# The native _symtable surface: the function's doc, the module's own names,
# the checks made before compiling (the mode before the source's NUL byte),
# unknown future features, and entries' properties and repr refusing objects
# that are not entries.
import _symtable

print(_symtable.symtable.__doc__)
print([k for k in vars(_symtable) if k.startswith("_") and not k.startswith("__")])


def attempt(f):
    try:
        r = f()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return type(r).__name__


print(attempt(lambda: _symtable.symtable("x\0", "f", "func_type")))
print(attempt(lambda: _symtable.symtable("x\0", "f", "exec")))
print(attempt(lambda: _symtable.symtable("from __future__ import braces", "f", "exec")))
print(attempt(lambda: _symtable.symtable('"doc"\nfrom __future__ import annotations, nope\n', "f", "exec")))
print(attempt(lambda: _symtable.symtable("from __future__ import division, annotations\n", "f", "exec")))
try:
    _symtable.symtable("from __future__ import nope", "mod.py", "exec")
except SyntaxError as e:
    print(e.filename, e.lineno, e.offset)

Entry = type(_symtable.symtable("x = 1", "f", "exec"))
print(attempt(lambda: Entry.__repr__(1)))
for name in ("name", "symbols", "children", "id"):
    print(name, attempt(lambda: getattr(Entry, name).__get__(1)))
