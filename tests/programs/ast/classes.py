# The _ast module's classes: constants, class attributes, docstrings,
# field types, class-level defaults, abstract bases and singletons.
import _ast
from _ast import *

print(PyCF_ONLY_AST, PyCF_TYPE_COMMENTS, PyCF_ALLOW_TOP_LEVEL_AWAIT, PyCF_OPTIMIZED_AST)
print(PyCF_SOURCE_IS_UTF8, PyCF_DONT_IMPLY_DEDENT, PyCF_IGNORE_COOKIE, PyCF_ALLOW_INCOMPLETE_INPUT)
print(PyCF_OPTIMIZED_AST & PyCF_ONLY_AST == PyCF_ONLY_AST)
print(_ast.__doc__, [k for k in vars(_ast) if callable(getattr(_ast, k)) and not isinstance(getattr(_ast, k), type)])

classes = [v for v in vars(_ast).values() if isinstance(v, type) and issubclass(v, AST)]
print(len(classes), all(c.__module__ == "ast" for c in classes), all(issubclass(c, AST) for c in classes))

# _fields, __match_args__, _attributes
print(If._fields, If._attributes)
print(If._fields == If.__match_args__, If._fields is If.__match_args__)
print(Eq._fields is Eq.__match_args__ is Eq._attributes, Eq._fields)
print(MatchClass._fields, MatchClass.__match_args__ is MatchClass._fields)
print(ParamSpec._fields, TypeVarTuple._fields, TypeVar._fields)
print(arguments._fields)
print(comprehension._attributes, withitem._attributes, alias._attributes, keyword._attributes)
print(MatchAs._attributes, TypeVar._attributes)

# docstrings
for cls in (If, Pass, Eq, FloorDiv, Dict, MatchAs, TypeVar, Load):
    print(repr(cls.__doc__))
print(expr_context.__doc__)
print(excepthandler.__doc__)
print(type_ignore.__doc__)
print(mod.__doc__)
print(type_param.__doc__)
print(pattern.__doc__)
print(expr.__doc__.splitlines()[:3], len(expr.__doc__.splitlines()))
print(stmt.__doc__.splitlines()[1])
print(AST.__doc__)

# field types and class-level None defaults
print(Dict._field_types)
print(Constant._field_types)
print(Interpolation._field_types["str"])
print(MatchSingleton._field_types, MatchSingleton.__annotations__ is MatchSingleton._field_types)
print(ImportFrom._field_types)
print(If.__annotations__ is If._field_types, Pass.__annotations__, Pass.__annotations__ is Pass._field_types)
print(Eq._field_types, Eq.__annotations__ is Eq._field_types, Eq._field_types is NotEq._field_types)
print(AST.__annotations__, expr.__annotations__)
print(Return.value, MatchAs.pattern, MatchAs.name, TypeVar.bound, TypeVar.default_value)
for cls, name in ((If, "orelse"), (MatchClass, "cls"), (MatchAs, "end_lineno"), (pattern, "end_col_offset")):
    try:
        getattr(cls, name)
    except AttributeError:
        print("no", cls.__name__ + "." + name)
print(Name.end_lineno, expr.end_lineno, stmt.end_col_offset, excepthandler.end_lineno)

# abstract classes and instance checks
print(Load.__mro__)
print(issubclass(MatMult, operator), issubclass(Not, unaryop), issubclass(Not, boolop))
print([c.__name__ for c in (Module, FunctionDef, BoolOp, Eq, ExceptHandler, MatchOr, TypeIgnore, ParamSpec)
       if issubclass(c, (stmt, expr))])
print(isinstance(Name(id="x"), expr), isinstance(Pass(), stmt), isinstance(Pass(), expr))
print(comprehension.__base__ is AST, arguments.__base__ is AST, ExceptHandler.__base__ is excepthandler)

# singletons
print(type(Load._instance) is Load, vars(Load._instance), type(Add._instance) is Add)
print(Load() is Load._instance, Add() is Add(), hasattr(Pass, "_instance"), hasattr(Break, "_instance"))
singles = [c.__name__ for c in classes if "_instance" in c.__dict__]
print(len(singles), singles[0], singles[-1])

# classes stay open for programs
Name.extra = 1
print(Name.extra, "__new__" in If.__dict__, "__new__" in AST.__dict__)
del Name.extra

class MyIf(If):
    pass
print(MyIf._fields, MyIf._attributes, MyIf(test=Name(id="c")).body)

# node instances carry a dict but no weak-reference slot; subclasses may
import _weakref
for obj in (Name("x"), AST(), Load._instance):
    try:
        _weakref.ref(obj)
    except TypeError as e:
        print(e)
print(_weakref.ref(MyIf(test=None)) is not None, hasattr(Name, "__slots__"))
