# Symbols seen through the symtable module: names bound by several defs,
# tables reached twice, comprehension and type-parameter scopes, methods
# of a class and the repr of a symbol.
import symtable
import warnings

src = """\
def f(x):
    return [y for y in x]
def f(z): pass
class C:
    def plain(self): pass
    def generic[T](self, t: T): return t
    lam = lambda: 0
    def method(self):
        return __class__
type Alias[K] = list[K]
"""
st = symtable.symtable(src, "s.py", "exec")

fsym = st.lookup("f")
print(fsym.is_namespace(), len(fsym.get_namespaces()))
try:
    fsym.get_namespace()
except ValueError as e:
    print("ValueError", e)
first, second = fsym.get_namespaces()
print(st.get_children()[0] is first, st.lookup("f") is fsym, first.lookup("x") is first.lookup("x"))
print(first.get_parameters(), second.get_parameters(), first.lookup("y").is_comp_iter())
print(repr(second.lookup("z")), repr(st.lookup("C")))
print(type(st.get_identifiers()).__name__, [s.get_name() for s in st.get_symbols()])

C = st.lookup("C").get_namespace()
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    print(C.get_methods())
generic = C.lookup("generic").get_namespace()
print(generic, generic.get_type(), generic.lookup("T").is_type_parameter())
method = C.lookup("method").get_namespace()
print(method.get_frees(), method.lookup("__class__").is_free())

alias = st.lookup("Alias").get_namespace()
print(alias.get_type(), [t.get_type() for t in alias.get_children()])
print(symtable.symtable("a + 1", "e.py", "eval"), symtable.SymbolTableType.CLASS == "class")
