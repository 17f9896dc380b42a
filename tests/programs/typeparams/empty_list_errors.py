# An empty type-parameter list is refused with the same message for
# functions, classes and type aliases; a list whose items are not type
# parameters is a missing '(' after a function's name.
from builtins import compile

for src in ["def f[](): pass", "def f[ ](): pass", "class C[]: pass", "type X[] = int",
            "def f[1](): pass", "def f[T](): pass"]:
    try:
        compile(src, "<s>", "exec")
        print(repr(src), "ok")
    except SyntaxError as e:
        print(repr(src), "|", e.msg, "|", e.lineno, e.offset, e.end_lineno, e.end_offset)
