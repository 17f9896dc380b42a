# The types module (class names, dynamic class creation, original bases,
# DynamicClassAttribute, coroutine) and annotationlib (Format, ForwardRef,
# get_annotations, call_annotate_function, annotations_to_string).
import sys
import types
import annotationlib
from annotationlib import Format, ForwardRef

def f():
    pass
class K:
    def m(self):
        pass
print(types.FunctionType is type(f), types.MethodType is type(K().m), types.ModuleType is type(sys),
      types.NoneType is type(None), types.GenericAlias is type(list[int]), types.UnionType is type(int | str))
print(types.LambdaType is types.FunctionType, types.BuiltinFunctionType is type(len),
      types.SimpleNamespace(a=1), types.MappingProxyType({"k": 1})["k"], types.EllipsisType is type(...))

# Dynamic class creation.
class Meta(type):
    @classmethod
    def __prepare__(mcls, name, bases, **kwds):
        ns = {"prepared": kwds}
        return ns
    def __new__(mcls, name, bases, ns, **kwds):
        return super().__new__(mcls, name, bases, ns)
C = types.new_class("C", (list[int],), {"metaclass": Meta, "flag": 1}, lambda ns: ns.update(x=5))
print(C.__name__, type(C).__name__, C.__bases__, C.x, C.prepared, types.get_original_bases(C))
print(types.resolve_bases((int, list[str])), types.resolve_bases((int,)))
print(types.prepare_class("D", (int,)), types.prepare_class("D", (), {"metaclass": Meta, "a": 2})[1])
class Plain:
    pass
print(types.get_original_bases(Plain))
try:
    types.get_original_bases(3)
except TypeError as e:
    print("TypeError:", e)
class M1(type):
    pass
class M2(type):
    pass
try:
    types.new_class("Bad", (M1("A", (), {}), M2("B", (), {})))
except TypeError as e:
    print("TypeError:", e)

# DynamicClassAttribute: a property on instances, absent on the class.
class Dyn:
    @types.DynamicClassAttribute
    def name(self):
        return "instance"
    def __getattr__(self, n):
        return "getattr " + n
print(Dyn().name, hasattr(Dyn, "name"))

# coroutine marks generator functions so that await accepts them.
@types.coroutine
def ticks():
    yield "tick"
    return 7
async def runner():
    return await ticks()
co = runner()
print(co.send(None))
try:
    co.send(None)
except StopIteration as e:
    print("StopIteration", e.value)
try:
    types.coroutine(3)
except TypeError as e:
    print("TypeError:", e)

# Format.
print(Format.VALUE, int(Format.FORWARDREF), Format.STRING == 4, repr(Format(3)), Format(1) is Format.VALUE)
try:
    Format(9)
except ValueError as e:
    print("ValueError:", e)

# ForwardRef.
ref = ForwardRef("int")
print(ref, ref.__forward_arg__, ref.evaluate(), ref == ForwardRef("int"), hash(ref) == hash(ForwardRef("int")))
later = ForwardRef("Later")
try:
    later.evaluate()
except NameError as e:
    print("NameError:", e)
print(later.evaluate(format=Format.FORWARDREF) is later, later.evaluate(format=Format.STRING))
print(ForwardRef("list[T]").evaluate(globals={"T": str}), ForwardRef("x").evaluate(locals={"x": 3}))
print(ForwardRef("K").evaluate(owner=K) is K, repr(ForwardRef("a", module="m", is_class=True)))
print(ref | None, type(int | ref).__name__)
try:
    ForwardRef(3)
except TypeError as e:
    print("TypeError:", e)
try:
    ForwardRef("1 +").__forward_code__
except SyntaxError as e:
    print("SyntaxError:", e.msg)

# get_annotations and friends.
def g(a: int, b: "str") -> "list[int]":
    pass
class A:
    x: int
    y: "K"
class B(A):
    pass
print(annotationlib.get_annotations(g))
print(annotationlib.get_annotations(g, eval_str=True))
print(annotationlib.get_annotations(A, eval_str=True), annotationlib.get_annotations(B))
print(annotationlib.get_annotations(g, format=Format.STRING))
print(annotationlib.annotations_to_string({"a": int, "b": list[int], "c": "text", "d": K, "e": ...}))
print(annotationlib.call_annotate_function(g.__annotate__, Format.VALUE))
print(annotationlib.call_annotate_function(g.__annotate__, Format.STRING))
def h(a: Missing):
    pass
try:
    annotationlib.get_annotations(h)
except NameError as e:
    print("NameError:", e)
try:
    annotationlib.get_annotations(g, eval_str=True, format=Format.STRING)
except ValueError as e:
    print("ValueError:", e)
print(annotationlib.get_annotate_from_class_namespace({"__annotate__": 1}), annotationlib.type_repr(types.NoneType),
      annotationlib.type_repr(g), annotationlib.type_repr("s"))

# Evaluate functions of type parameters and aliases in each format.
def generic[T: int, U = list[str]]():
    pass
T, U = generic.__type_params__
type Alias = dict[str, int]
for fn in (T.evaluate_bound, U.evaluate_default, Alias.evaluate_value):
    print(annotationlib.call_evaluate_function(fn, Format.STRING),
          annotationlib.call_evaluate_function(fn, Format.VALUE))
