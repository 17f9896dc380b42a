# The symtable module over _symtable: tables, their kinds and names, and
# the questions asked of symbols.
import symtable, warnings

src = """import os
g = 1
def f(a, *b, c=2, **d):
    global g
    l = a
    def inner():
        nonlocal l
        return l
    return inner
class C:
    def m(self): pass
"""
st = symtable.symtable(src, "mod.py", "exec")
print(st, st.get_type(), st.get_name(), st.get_lineno(), st.is_optimized(), st.is_nested(), st.has_children())
print(sorted(st.get_identifiers()), [t.get_name() for t in st.get_children()])

f = st.lookup("f").get_namespace()
print(f, f.get_type() is symtable.SymbolTableType.FUNCTION, f.is_optimized())
print(sorted(f.get_parameters()), sorted(f.get_locals()), f.get_globals(), f.get_frees(), f.get_nonlocals())
inner = f.lookup("inner").get_namespace()
print(inner.get_frees(), inner.get_nonlocals(), inner.is_nested())

l = f.lookup("l")
print(l.get_name(), l.is_local(), l.is_assigned(), l.is_referenced(), l.is_free(), l.is_global())
g = f.lookup("g")
print(g.is_global(), g.is_declared_global(), g.is_local())
a = f.lookup("a")
print(a.is_parameter(), a.is_referenced(), a.is_namespace())
print(st.lookup("os").is_imported(), st.lookup("g").is_local(), st.lookup("g").is_global())
print(inner.lookup("l").is_free(), inner.lookup("l").is_nonlocal())

C = st.lookup("C").get_namespace()
print(C, C.get_type())
with warnings.catch_warnings(record=True) as seen:
    warnings.simplefilter("always")
    print(C.get_methods(), [w.category.__name__ for w in seen])

try:
    st.lookup("missing")
except KeyError as e:
    print("KeyError", e)
try:
    st.lookup("g").get_namespace()
except ValueError as e:
    print("ValueError", e)
print(list(symtable.SymbolTableType))
