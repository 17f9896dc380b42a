# Where annotation text is evaluated: ForwardRef.evaluate and
# get_annotations(eval_str=True) read the module an object was written in
# (seen through decorators and functools.partial), a class body's names and
# type parameters; and how get_annotations and call_annotate_function treat
# annotate functions the compiler did not write.
import builtins
import functools
import sys
import types
from annotationlib import (Format, ForwardRef, get_annotations, call_annotate_function,
                           get_annotate_from_class_namespace)

# A module of our own, and functions whose globals are its names.
elsewhere = types.ModuleType("elsewhere")
elsewhere.Thing = bytes
sys.modules["elsewhere"] = elsewhere
builtins.exec("def far(a: 'Thing', b: 'list[Thing]'): pass", elsewhere.__dict__)
far = elsewhere.far

@functools.wraps(far)
def wrapper(*args, **kwargs):
    return far(*args, **kwargs)

class Thing:  # a different Thing here, which the wrapped function must not see
    pass

print(get_annotations(wrapper, eval_str=True))
partial = functools.partial(wrapper, 1)
partial.__annotations__ = {"b": "Thing"}
print(get_annotations(partial, eval_str=True))
print(get_annotations(far, eval_str=True, globals={"Thing": int}))
print(ForwardRef("Thing", owner=wrapper).evaluate(),
      ForwardRef("Thing", owner=functools.partial(far)).evaluate())

# A class: its module's names and its own body; locals given replace the body.
class Holder:
    Item = float
    a: "Item"
    b: "list[Thing]"
print(get_annotations(Holder, eval_str=True))
print(get_annotations(Holder, eval_str=True, locals={"Item": str}))

# Type parameters are visible unless locals hide them.
def generic[T](a: "T", b: "list[T]"):
    pass
param, = generic.__type_params__
print(get_annotations(generic, eval_str=True) == {"a": param, "b": list[param]})
print(get_annotations(generic, eval_str=True, locals={"T": int}))
ref = ForwardRef("T", owner=generic)
print(ref.evaluate() is param, ref.evaluate(locals={"T": int}), ref.evaluate(type_params=(), format=Format.FORWARDREF) is ref)

# Explicit namespaces win over what the reference knows; builtins and
# keywords resolve everywhere.
print(ForwardRef("Thing", module="elsewhere").evaluate(),
      ForwardRef("Thing", module="elsewhere").evaluate(globals={"Thing": int}),
      ForwardRef("int").evaluate(), ForwardRef("None").evaluate(), ForwardRef("Holder.Item").evaluate(owner=Holder))
try:
    ForwardRef("Thing", owner=Holder).evaluate(globals={})
except NameError as e:
    print("NameError:", e, e.name)

# An object storing None for __annotations__ is read through __annotate__,
# and so is one with __annotate__ alone.
class Stored:
    __annotations__ = None
    @staticmethod
    def __annotate__(format):
        if format != Format.VALUE:
            raise NotImplementedError
        return {"x": int}
class Bare:
    def __init__(self):
        self.__annotate__ = lambda format: {"y": "str"}
for obj in (Stored(), Bare()):
    print([get_annotations(obj, format=f) for f in (Format.VALUE, Format.FORWARDREF, Format.STRING)])
print(get_annotations(Bare(), eval_str=True))

# A hand-written annotate function is asked only for the public formats.
asked = []
def hand_written(format):
    asked.append(int(format))
    if format != Format.VALUE:
        raise NotImplementedError
    return {"a": int}
print(call_annotate_function(hand_written, Format.STRING), call_annotate_function(hand_written, Format.FORWARDREF), asked)
def fails_on_name(format):
    if format != Format.VALUE:
        raise NotImplementedError
    return {"a": Undefined}
try:
    call_annotate_function(fails_on_name, Format.FORWARDREF)
except NameError as e:
    print("NameError:", e)

# The annotate function in a class namespace, before the class exists.
class Meta(type):
    def __new__(mcls, name, bases, ns):
        annotate = get_annotate_from_class_namespace(ns)
        print(name, None if annotate is None else call_annotate_function(annotate, Format.STRING))
        return super().__new__(mcls, name, bases, ns)
class Plain(metaclass=Meta):
    x: int
    y: Missing
class Empty(metaclass=Meta):
    pass
def mine(format):
    return {}
print(get_annotate_from_class_namespace({"__annotate__": mine}) is mine,
      get_annotate_from_class_namespace({"__annotate_func__": mine}) is mine,
      get_annotate_from_class_namespace({}))

# Conditional annotations of a class body keep their record in every format.
flag = True
class Conditional:
    a: int
    if flag:
        b: Missing
    else:
        c: str
print(get_annotations(Conditional, format=Format.STRING), list(get_annotations(Conditional, format=Format.FORWARDREF)))

# A class body's names are read from the class as it is when the annotations
# are evaluated: names set on the class after it was made are found, and a
# name deleted from it falls through to the module.
class Late:
    x: LaterName
    type Alias = list[LaterName]
print({k: v.__forward_arg__ for k, v in get_annotations(Late, format=Format.FORWARDREF).items()})
Late.LaterName = int
print(Late.__annotations__, Late.Alias.__value__)
Shadow = "module"
class Deleted:
    Shadow = "class"
    s: Shadow
del Deleted.Shadow
print(Deleted.__annotations__)
class Generic[T]:
    a: T
    b: Later
Generic.Later = bytes
print(Generic.__annotations__["a"] is Generic.__type_params__[0], Generic.__annotations__["b"])
