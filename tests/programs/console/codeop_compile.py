# codeop: complete, incomplete and wrong commands; remembered __future__s.
from builtins import exec, eval
from codeop import compile_command, Compile, CommandCompiler


def outcome(source, symbol="single"):
    try:
        code = compile_command(source, "<t>", symbol)
    except (SyntaxError, OverflowError, ValueError) as e:
        return "%s: %s" % (type(e).__name__, e.msg if isinstance(e, SyntaxError) else "")
    return "more" if code is None else "code"


cases = [
    ("x = 1", "single"),
    ("if x:", "single"),
    ("if 1:\n  pass", "single"),
    ("if 1: pass", "single"),
    ("if 1:\n  pass\n", "single"),
    ("for i in ():\n    pass\nelse:", "single"),
    ("def f(x):\n    return x\n", "single"),
    ("class C:\n    a = 1", "exec"),
    ("x = (1,\n2", "single"),
    ("'''doc", "single"),
    ("x = 1 + \\", "single"),
    ("", "single"),
    ("# only a comment", "single"),
    ("\n\n", "exec"),
    ("1 +", "single"),
    ("a b", "single"),
    ("x = 5\ny = 6", "single"),
    ("x = 5\ny = 6", "exec"),
    ("if 1:\n  x\n y", "single"),
    ("return 1\n", "single"),
    ("(1 +", "eval"),
    ("x + 1", "eval"),
    ("x = 1", "eval"),
    ("x = 1", "other"),
]
for source, symbol in cases:
    print("%-34r %-6s %s" % (source, symbol, outcome(source, symbol)))

# The code objects run like compile()'s; the filename is the one given.
ns = {"x": 41}
exec(compile_command("y = x + 1"), ns)
print(ns["y"], eval(compile_command("x * 2", symbol="eval"), ns))
print(compile_command("z = 0").co_filename, compile_command("z = 0", "f.py").co_filename)
try:
    compile_command("1 +", "given.py")
except SyntaxError as e:
    print(e.filename, e.lineno)

# "single" mode prints expression values, like the prompt does.
exec(compile_command("x - 1"), ns)

# CommandCompiler keeps a __future__ statement in force; compile_command
# does not.
cc = CommandCompiler()
print(cc("from __future__ import annotations") is not None)
exec(cc("def f(a: int): pass\n"), ns)
print(ns["f"].__annotations__)
exec(compile_command("def g(a: int): pass\n"), ns)
print(ns["g"].__annotations__)
print(cc("if 1:"), cc("if 1:\n  pass", "<x>", "exec"))

c = Compile()
exec(c("from __future__ import annotations\n", "<c>", "exec"), ns)
exec(c("def h(b: str) -> None: pass", "<c>", "exec"), ns)
print(ns["h"].__annotations__)
fresh = Compile()
exec(fresh("def k(b: str): pass", "<c>", "exec"), ns)
print(ns["k"].__annotations__)

# A blank or comment-only command is finished and does nothing when run.
for blank in ["", "# note", "  \n# note\n"]:
    before = dict(ns)
    exec(compile_command(blank), ns)
    print(repr(blank), ns == before)

# Compile passes extra compile() flags through: a tree-only request gives a
# tree, and a __future__ statement read that way is not remembered.
import ast
tc = Compile()
tree = tc("from __future__ import annotations", "<c>", "exec", ast.PyCF_ONLY_AST)
print(type(tree).__name__, type(tree.body[0]).__name__)
exec(tc("def m(b: str): pass", "<c>", "exec"), ns)
print(ns["m"].__annotations__)
