# Locations of parsed nodes: 1-based lines, 0-based UTF-8 byte columns.
import ast

def pos(n):
    return f"{type(n).__name__} {n.lineno} {n.col_offset} {n.end_lineno} {n.end_col_offset}"

def body(src):
    return ast.parse(src).body

# (label, source, how to reach the nodes)
cases = [
    ("utf-8 columns", "x = 'é' + y", lambda b: [b[0].value, b[0].value.left, b[0].value.right]),
    ("crlf", "a = 1\r\nb = 2\r\n", lambda b: [b[1], b[1].value]),
    ("decorated class", "@d\nclass C: pass\n", lambda b: [b[0], b[0].decorator_list[0]]),
    ("decorated async def", "@d\nasync def g(): pass\n", lambda b: [b[0]]),
    ("elif chain", "if a:\n    pass\nelif b:\n    pass\nelse:\n    pass\n",
     lambda b: [b[0], b[0].orelse[0], b[0].orelse[0].orelse[0]]),
    ("f-string parts", "f'a{x!r:>4}b'",
     lambda b: [b[0].value] + b[0].value.values + [b[0].value.values[1].format_spec]),
    ("t-string field", "t'{ x }'", lambda b: [b[0].value.values[0]]),
    ("parameter", "def f(\n    a: int = 1,\n):\n    return a\n", lambda b: [b[0], b[0].args.args[0]]),
    ("keyword and alias", "f(k=1)\nimport m as n\n", lambda b: [b[0].value.keywords[0], b[1].names[0]]),
]
for label, src, pick in cases:
    print(label + ":", "; ".join(pos(n) for n in pick(body(src))))
