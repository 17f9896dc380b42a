# compile() of program-built trees: constants are taken by their exact
# class (an instance of a subclass is refused, also inside a tuple or a
# frozenset), the conversion of a replacement field must be one of -1, 's',
# 'r' and 'a', a parameter's type comment may be str or bytes, and a
# Constant's kind must be exactly str.
import ast
from ast import *
from builtins import compile, eval


class MyInt(int):
    pass


class MyStr(str):
    pass


def attempt(e):
    tree = ast.fix_missing_locations(Expression(e))
    try:
        value = eval(compile(tree, "<tree>", "eval"), {"x": 42})
        return value.__name__ if callable(value) else repr(value)
    except Exception as ex:
        return f"{type(ex).__name__}: {ex}"


cases = [
    Constant(MyInt(3)),
    Constant(MyStr("s")),
    Constant((1, (2, MyInt(3)))),
    Constant(frozenset({MyInt(4)})),
    Constant((1, (2.5, b"b", 3j, None, True, ...), frozenset({"f"}))),
    Constant("u", kind=MyStr("u")),
    Constant("u", kind="u"),
    JoinedStr([FormattedValue(Name("x"), 120, None)]),
    JoinedStr([FormattedValue(Name("x"), True, None)]),
    JoinedStr([FormattedValue(Name("x"), ord("r"), None)]),
    JoinedStr([FormattedValue(Name("x"), -1, JoinedStr([Constant(">4")]))]),
    TemplateStr([Interpolation(Name("x"), "x", 7, None)]),
    Lambda(arguments(args=[arg("a", type_comment=b"int")]), Name("a")),
    Lambda(arguments(args=[arg("a", type_comment=1)]), Name("a")),
    Lambda(arguments(args=[arg("a", type_comment=MyStr("int"))]), Name("a")),
]
for e in cases:
    print(attempt(e))

tree = ast.fix_missing_locations(Expression(Lambda(arguments(args=[arg("a", type_comment=b"int")]), Name("a"))))
back = compile(tree, "<tree>", "eval", ast.PyCF_OPTIMIZED_AST)
print(back.body.args.args[0].type_comment)
