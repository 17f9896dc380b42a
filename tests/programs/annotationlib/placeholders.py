# The STRING and FORWARDREF formats over annotations that use names not yet
# defined: each operation on a missing name must give back the text of the
# whole expression; and ForwardRef's evaluation, equality and repr.
import sys
import types
from annotationlib import Format, ForwardRef, get_annotations, call_evaluate_function

def ops(a: -X, b: ~X + 1, c: 2 ** X, d: X @ Y, e: X[1:2, ::3], f: X(1, k="v"),
        g: X[{"k": Y}], h: X._tree, i: X.attr.deeper[None, ...], j: 1 - X // 2,
        k: (X | None) & Y, m: int | X, n: dict[str, X]):
    pass

for name, text in get_annotations(ops, format=Format.STRING).items():
    print(name, text)
fwd = get_annotations(ops, format=Format.FORWARDREF)
print(sorted({type(v).__name__ for k, v in fwd.items() if k != "n"}), fwd["n"])
print(fwd["j"].__forward_arg__, fwd["h"].__forward_arg__, fwd["a"].__owner__ is ops)
print(isinstance(fwd["n"].__args__[1], ForwardRef))

# A closure cell not yet filled becomes a reference, and resolves once set.
def outer():
    def inner(a: later, b: int):
        pass
    early = get_annotations(inner, format=Format.FORWARDREF)
    later = str
    return inner, early
inner, early = outer()
print(type(early["a"]).__name__, early["a"].__forward_arg__, early["b"])
print(get_annotations(inner))

# Evaluate functions of aliases in the formats that need placeholders.
type Pending = list[Missing] | None
print(call_evaluate_function(Pending.evaluate_value, Format.STRING))
print(call_evaluate_function(Pending.evaluate_value, Format.FORWARDREF))

# Where ForwardRef.evaluate looks names up: the module named, the owner
# class's body, the owner's type parameters.
home = types.ModuleType("fwd_home")
home.Thing = bytes
sys.modules["fwd_home"] = home
def user():
    pass
class Box:
    Item = float
def generic[T]():
    pass
print(ForwardRef("Thing", module="fwd_home", owner=user).evaluate() is bytes,
      ForwardRef("Item", owner=Box).evaluate() is float,
      ForwardRef("list[Item]", owner=Box).evaluate(),
      ForwardRef("list[T]", owner=generic).evaluate() == list[generic.__type_params__[0]])
ref = ForwardRef("list[Nope]")
print(ref.evaluate(format=Format.FORWARDREF) is ref)
try:
    ref.evaluate()
except NameError as e:
    print("NameError:", e)
try:
    ref.evaluate(format=Format.VALUE_WITH_FAKE_GLOBALS)
except NotImplementedError:
    print("NotImplementedError")

# Equality looks at the text, module, is_class and owner; equal ones hash alike.
pairs = [(ForwardRef("a"), ForwardRef("a")),
         (ForwardRef("a"), ForwardRef("b")),
         (ForwardRef("a"), ForwardRef("a", is_class=True)),
         (ForwardRef("a"), ForwardRef("a", module="m")),
         (ForwardRef("a", owner=Box), ForwardRef("a")),
         (ForwardRef("a", owner=Box), ForwardRef("a", owner=Box))]
print([x == y for x, y in pairs], all(hash(x) == hash(y) for x, y in pairs if x == y))
print(ForwardRef("a") == "a", ForwardRef("a") != "a")
print(repr(ForwardRef("a", module="m", is_class=True, owner=Box)))
print(ForwardRef("x", is_argument=False), ForwardRef("List[int]").__forward_code__.co_names)
