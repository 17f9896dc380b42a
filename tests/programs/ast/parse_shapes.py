# Node shapes of ast.parse, shown with ast.dump.
import ast

cases = [
    ("lambda: 0", "eval"),
    ("{**a, 'b': 1}", "eval"),
    ("u'x' f'{y}'", "eval"),
    ("'x' u'y'", "eval"),
    ("f'a' 'b' f'{x}' '' f'{y}' 'c'", "eval"),
    ("f'a{x=}b'", "eval"),
    ("f'{x=:>10}'", "eval"),
    ("t'{ x }{(y)}{z = }'", "eval"),
    ("a < b >= c", "eval"),
    ("[i async for i in s if i]", "eval"),
    ("x = 1", "single"),
    ("from .. import a as b, c", "exec"),
    ("match p:\n    case [1, *r] | {'k': _, **m} if r: pass\n    case C(x, y=None): pass\n", "exec"),
    ("def f[T: int, *Ts, **P = ()](a, /, b=2, *c, d, e=3, **g) -> T: ...", "exec"),
    ("try:\n    pass\nexcept* E as e:\n    pass\n", "exec"),
]
for src, mode in cases:
    print(ast.dump(ast.parse(src, mode=mode)))
print(ast.parse("x", mode="eval").body.ctx is ast.parse("y", mode="eval").body.ctx)
