# annotationlib's formats over the compiler's __annotate__ functions: VALUE,
# FORWARDREF (real values where names exist, ForwardRef where not) and
# STRING (the annotation's text), for functions, classes and modules.
import annotationlib
import os
import sys
import tempfile
from annotationlib import Format, ForwardRef, get_annotations, call_annotate_function

print([(f.name, int(f)) for f in Format._members_], Format(4) is Format.STRING)

def func(a: Undefined, b: int, *args: *Ts, c: "quoted" = 1, **kw: dict[str, Missing | None]) -> Undefined.attr[0]:
    pass

print(get_annotations(func, format=Format.STRING))
try:
    get_annotations(func)
except NameError as e:
    print("NameError:", e)
fwd = get_annotations(func, format=Format.FORWARDREF)
for name, value in fwd.items():
    if isinstance(value, ForwardRef):
        print(name, "ForwardRef", repr(value.__forward_arg__), value.__owner__ is func)
    else:
        print(name, value)

class Node:
    parent: Node | None
    children: list["Node"]
    size: int = 0
    meta: Later.Kind

print(get_annotations(Node, format=Format.STRING))
fwd = get_annotations(Node, format=Format.FORWARDREF)
print(fwd["parent"], fwd["children"], fwd["size"], type(fwd["meta"]).__name__, fwd["meta"].__forward_arg__)

# Later, the missing name exists and the reference resolves.
class Later:
    Kind = str
print(fwd["meta"].evaluate(globals=globals()), fwd["meta"].evaluate(owner=Node))
print(get_annotations(Node))
print(ForwardRef("Nope").evaluate(format=Format.FORWARDREF))
print(ForwardRef("Nope").evaluate(format=Format.STRING))
try:
    ForwardRef("Nope").evaluate()
except NameError as e:
    print("NameError:", e)

# Class bodies see their own names and the enclosing function's variables.
def make():
    local_type = bytes
    class Inner:
        own = int
        x: own
        y: local_type
        z: not_defined_anywhere
    return Inner
Inner = make()
print(get_annotations(Inner, format=Format.STRING))
fwd = get_annotations(Inner, format=Format.FORWARDREF)
print(fwd["x"], fwd["y"], fwd["z"].__forward_arg__)

# A module's annotations.
tmp = tempfile.mkdtemp()
with open(os.path.join(tmp, "annmod.py"), "w") as f:
    f.write("x: int\ny: Unknown[int] = 3\n")
sys.path.insert(0, tmp)
import annmod
print(get_annotations(annmod, format=Format.STRING))
print(get_annotations(annmod, format=Format.FORWARDREF)["x"])

# Hand-written annotate functions: one that knows only VALUE, and one
# that answers every format itself.
def value_only(format):
    if format != Format.VALUE:
        raise NotImplementedError
    return {"a": int, "b": list[str]}
print(call_annotate_function(value_only, Format.STRING))
print(call_annotate_function(value_only, Format.FORWARDREF))
def every(format):
    return {"a": "text" if format == Format.STRING else float}
print(call_annotate_function(every, Format.STRING), call_annotate_function(every, Format.VALUE))
try:
    call_annotate_function(every, Format.VALUE_WITH_FAKE_GLOBALS)
except ValueError as e:
    print("ValueError:", e)
try:
    get_annotations(func, format=Format.STRING, eval_str=True)
except ValueError as e:
    print("ValueError:", e)

# eval_str, type_repr and annotations_to_string.
def strs(a: "int", b: "list[int]"):
    pass
print(get_annotations(strs, eval_str=True))
print([annotationlib.type_repr(v) for v in (int, Node, len, ..., "s", list[int], None)])
print(annotationlib.annotations_to_string({"a": int, "b": "already", "c": Node}))
print(get_annotations(len), get_annotations(Later))
try:
    get_annotations(1)
except TypeError:
    print("TypeError")

# A reference met in a class body says so.
print(repr(get_annotations(Inner, format=Format.FORWARDREF)["z"]).split(", owner=")[0])
print(repr(get_annotations(func, format=Format.FORWARDREF)["a"]).split(", owner=")[0])
