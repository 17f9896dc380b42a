# ast.parse(feature_version=...): constructs newer than the requested
# version are refused with the standard message and position.
import ast

def show(src, version):
    try:
        ast.parse(src, feature_version=version)
        print(version, "ok")
    except SyntaxError as e:
        print(version, e.msg, e.lineno, e.offset)

show("if (x := 1): pass", (3, 7))
show("if (x := 1): pass", (3, 8))
show("def f(a, /): pass", (3, 7))
show("match p:\n    case 1: pass\n", (3, 9))
show("match p:\n    case 1: pass\n", (3, 10))
show("type X = int", (3, 11))
show("def f[T](): pass", (3, 11))
show("def f[T = int](): pass", (3, 12))
show("t'x'", (3, 13))
show("t'x'", (3, 14))
show("x = 1", (3, 0))
# Any value outside 0..255 means the current version.
for v in (-1, 256, 1000):
    show("t'{x}'", v)

# Python 3.4 and 3.5: a scan of the text before the parse, line by line. Only
# the code part of a line (up to its first "#") is read, and by plain text
# rules: quotes are not told apart.
show("async def f(): pass\n", (3, 4))
show("x = a @ b\n", (3, 4))
show("x @= b\n", (3, 4))
show("@dec\ndef f(): pass\n", (3, 4))
show('s = "a@b"  # a @ b\n', (3, 4))
show('x = "#" @ y\n', (3, 4))
show("async def f():\n\n    return 1\n", (3, 4))
show("async def f(\n    a):\n    pass\n", (3, 4))
show("async def f(): pass  # done\n", (3, 4))
show("async def f(): pass\nawait x\n", (3, 4))
show("await x(\n", (3, 4))
show("await x\n", (3, 4))
show("x = 1_000\n", (3, 5))
show("a_1_2 = 3\n", (3, 5))
show("async def f():\n    return [i async for i in a]\n", (3, 5))
show("if a:\n    x: int = 1\n", (3, 5))
show("x: int = 1\n", (3, 6))

# Syntax that has no standard message is worded by the parser: the construct,
# the version asked for and the version that added or removed it. A lazy
# import is refused so even at the current version, unless a real parse
# error comes first.
show("lazy import a\n", None)
show("lazy from a import b\n", (3, 12))
show("f((a)=1)\n", None)
show("lazy import a\nx = (\n", None)
show("lazy = 1\n", None)
