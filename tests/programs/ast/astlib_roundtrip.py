# ast.unparse over parsed source: the text it gives for common forms, and
# over every module of the shipped library, parse(unparse(tree)) dumps the
# same as tree.
import ast, os

snippets = [
    "x = 1, 2",
    "for a, b in c, d: pass",
    "print((yield))",
    "f(*args, k=(a, b), **kw)",
    "x = [i*2 for i in range(10) if i % 3 if i]",
    "lambda a, /, b=1, *, c: (a, b, c)",
    "f'{x!r:>{width}} {y=}' + t'{z:.2f}'",
    "f\"{'nested'} {d['k']}\"",
    "x = -1 ** 2; y = (-1) ** 2; z = not -a",
    "async def f():\n    async with a as b:\n        await x\n    return [i async for i in y]",
    "def f():\n    '''Doc\n    more.'''\n",
    "class A(B, metaclass=M):\n    x: int = 0\n    def m(self): ...",
    "if a:\n    pass\nelif b:\n    pass\nelse:\n    pass",
    "type X[T: (int, str), *Ts, **P] = dict[T, P]",
    "match p:\n    case Point(x=0) | [1, *_] if x: pass\n    case {'a': 1, **r}: pass",
    "try:\n    pass\nexcept* (A, B) as e:\n    pass",
    "del a[1:2, ::3]",
    "x = a if b else (c if d else e)",
    "(a := 1) and (b := 2)",
    "global g\nnonlocal_ = 1\nfrom . import (x as y)",
    "@dec\nclass C: pass",
]
for src in snippets:
    print(ast.unparse(ast.parse(src)))
    print("--")

root = os.path.dirname(ast.__file__)
mismatches = []
for dirpath, dirs, files in os.walk(root):
    dirs.sort()
    for name in sorted(files):
        if not name.endswith(".py"):
            continue
        path = os.path.join(dirpath, name)
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        if ast.dump(ast.parse(ast.unparse(tree))) != ast.dump(tree):
            mismatches.append(os.path.relpath(path, root))
print("library round trip mismatches:", mismatches)
