import _types as t
import sys

print(t.__doc__)
print(t.BuiltinMethodType is t.BuiltinFunctionType, t.LambdaType is t.FunctionType,
      t.ClassMethodDescriptorType is t.MethodDescriptorType)

def f(): pass
async def co(): pass
async def agen(): yield 1
def gen(): yield 1
class C:
    __slots__ = ("x",)
    def m(self): pass
def cell_holder():
    v = 1
    return lambda: v
try:
    raise ValueError
except ValueError as e:
    tb = e.__traceback__

c = co()
checks = [
    ("FunctionType", f), ("BuiltinFunctionType", len), ("BuiltinFunctionType", [].append),
    ("GeneratorType", gen()), ("CoroutineType", c), ("AsyncGeneratorType", agen()),
    ("CodeType", f.__code__), ("CellType", cell_holder().__closure__[0]),
    ("MethodType", C().m), ("MethodDescriptorType", str.join), ("WrapperDescriptorType", object.__init__),
    ("MethodWrapperType", object().__str__), ("MemberDescriptorType", C.x),
    ("GetSetDescriptorType", type(f).__dict__["__code__"]), ("MappingProxyType", C.__dict__),
    ("ModuleType", t), ("NoneType", None), ("NotImplementedType", NotImplemented),
    ("EllipsisType", ...), ("TracebackType", tb), ("FrameType", tb.tb_frame),
    ("GenericAlias", list[int]), ("SimpleNamespace", sys.implementation if hasattr(sys, "implementation") else t.SimpleNamespace()),
]
c.close()
for name, obj in checks:
    print(name, type(obj) is getattr(t, name))
print(t.SimpleNamespace(a=1))
print(t.UnionType.__name__, t.CapsuleType.__name__, type(int | str) is t.UnionType)
print(len([n for n in dir(t) if not n.startswith("_")]))
