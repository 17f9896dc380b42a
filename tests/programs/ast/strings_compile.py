# f-strings and t-strings compiled from parsed trees give what their text
# gives: values, conversions, nested format specs and the interpolations'
# stored text.
import ast
from builtins import compile, eval
x, y, w = 3, "ab", 5

def shown(v):
    if hasattr(v, "strings"):
        return (v.strings, [(i.value, i.expression, i.conversion, i.format_spec) for i in v.interpolations])
    return v

for src in ["f'{x!r:>{w}} and {y=}'", "t'{x:>3}{y!r}'", "t'{x}'", "f'{y:{w}.{w}}'", "t'a{x=}b'"]:
    a = shown(eval(compile(src, "s", "eval")))
    b = shown(eval(compile(ast.parse(src, mode="eval"), "s", "eval")))
    print(a == b, a)
