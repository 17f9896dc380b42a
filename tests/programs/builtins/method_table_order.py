# Native classes list their methods in the class dict in their declared order.
import types
import typing

kinds = ("method_descriptor", "classmethod_descriptor", "builtin_function_or_method")


def methods(cls, count=None):
    names = [k for k, v in cls.__dict__.items()
             if type(v).__name__ in kinds and k not in ("__new__", "__str__")]
    return names[:count]


for cls in (complex, range, set, frozenset, memoryview, types.GenericAlias,
            typing.Union, types.CodeType):
    print(cls.__name__, methods(cls))
for cls in (str, bytes, bytearray):
    print(cls.__name__, methods(cls, 6), methods(cls)[-4:])
