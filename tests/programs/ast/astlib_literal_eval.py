# ast.literal_eval over source text and over nodes, and the inputs it refuses.
import ast

texts = [
    "1", "-1", "+1.5", "-0.0", "3j", "1+2j", "-1-2j", "1.5-0j",
    "'a' 'b'", "b'x'", "None", "True", "...", "  \t 7",
    "(1, [2, {3: 4}], {5}, ())", "set()", "{1: 2, 1: 3}", "[(1,), {'k': [None]}]",
]
for text in texts:
    print(repr(ast.literal_eval(text)))

def message(exc):
    # The node's own repr follows the last ": "; the lead-in is what is fixed.
    return str(exc).rsplit(": ", 1)[0]

bad = [
    "x", "1+1", "--1", "1j+1", "2+3j+4", "f()", "set([1])", "True+1j",
    "a.b", "[1, x]", "(\n1,\ny)", "1 if 1 else 2", "-'a'", "+True", "{**a}",
]
for text in bad:
    try:
        ast.literal_eval(text)
    except ValueError as e:
        print(f"{text!r}: ValueError: {message(e)}")

for text in ["1 +", "(", "x = 1"]:
    try:
        ast.literal_eval(text)
    except SyntaxError:
        print(f"{text!r}: SyntaxError")

# Nodes: a bare expression or an Expression wrapper; no position, no line.
print(ast.literal_eval(ast.Constant(5)))
print(ast.literal_eval(ast.Expression(ast.List([ast.Constant(1), ast.UnaryOp(ast.USub(), ast.Constant(2))]))))
print(ast.literal_eval(ast.BinOp(ast.Constant(1), ast.Sub(), ast.Constant(1j))))
# The line named is that of the innermost node out of place: an operand,
# or the whole sum when both parts are numbers of the wrong kinds.
for text in ["(-\nx + 1j)", "(1 +\n x)", "(1 +\n 2)", "[1,\n 2,\n f()]", "{1:\n -x}", "(not\n 1)"]:
    try:
        ast.literal_eval(text)
    except ValueError as e:
        print(f"{text!r}: {message(e)}")
for node in [ast.Name("x"), ast.Dict([ast.Constant(1)], []), ast.Call(ast.Name("set"), [], [ast.keyword("a", ast.Constant(1))])]:
    try:
        ast.literal_eval(node)
    except ValueError as e:
        print("ValueError:", message(e))

# Nesting past the recursion limit is a RecursionError, in literal_eval and
# in unparse alike.
deep = ast.Constant(1)
for _ in range(10000):
    deep = ast.List([deep])
for func in (ast.literal_eval, ast.unparse):
    try:
        func(deep)
    except RecursionError:
        print(func.__name__, "RecursionError")
