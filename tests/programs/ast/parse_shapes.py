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

# func_type: "(argtypes) -> returns", positions in the whole text.
for src in ["(int, str) -> List[int]", "() -> None"]:
    t = ast.parse(src, mode="func_type")
    print(ast.dump(t), t.returns.col_offset)
try:
    ast.parse("int -> str", mode="func_type")
except SyntaxError as e:
    print("SyntaxError:", e.msg)

# Literal values.
for src in ["b'\\x41\\n'", "0x10", "1_000", "1e3", "2j", "0o7777777777777777777777777", "r'\\d'", "'\\ud800'"]:
    print(ascii(ast.parse(src, mode="eval").body.value))

# The str of t-string interpolations: the field's text, parentheses kept.
for src in ["t'{((x))}'", "t'{ ( x ) !r}'", "t'{f(a)=}'"]:
    print(repr(ast.parse(src, mode="eval").body.values[-1].str))
