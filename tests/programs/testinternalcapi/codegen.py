# compiler_codegen: an _ast tree to the unoptimised instruction sequence and
# its metadata; assembled again, it runs.
import _testinternalcapi as t
import ast

tree = ast.parse("x = 1\nif __debug__:\n    y = 2\n")
s0, m0 = t.compiler_codegen(tree, "f", 0)
s_neg, m_neg = t.compiler_codegen(tree, "f", -1)
s1, m1 = t.compiler_codegen(tree, "f", 1)
print(type(s0).__name__, list(m0), m0["argcount"], m0["posonlyargcount"], m0["kwonlyargcount"])
print(m0["consts"], m1["consts"], m_neg == m0)
print(s0.get_instructions() == s_neg.get_instructions())
ops = [i[0] for i in s0.get_instructions()]
print(82 in ops, 116 in ops, ops[-1], s0.get_nested())

# The sequence and its constants assemble into code that runs.
code = t.assemble_code_object("f", s0, {"consts": m0["consts"], "names": ["x", "y"]})
ns = {}
print(type(lambda: 0)(code, ns)(), ns)

# An expression tree compiles as an expression; compile_mode 2 makes a
# statement body interactive (its expression statements print).
e, me = t.compiler_codegen(ast.parse("a + 1", mode="eval"), "<e>", 0)
print([i[0] for i in e.get_instructions()][1:], me["consts"])
i, mi = t.compiler_codegen(ast.parse("1 + 2"), "<i>", 0, 2)
print([(op, arg) for op, arg, *_ in i.get_instructions() if op == 53])
plain, _ = t.compiler_codegen(ast.parse("1 + 2"), "<i>", 0)
print([(op, arg) for op, arg, *_ in plain.get_instructions() if op == 53])

for args in [(5, "f", 0), (ast.FunctionType(argtypes=[], returns=ast.Constant(1)), "f", 0),
             (tree, "f", "0"), (tree, "f", 2**31), (ast.parse("return 1"), "f", 0)]:
    try:
        t.compiler_codegen(*args)
    except (TypeError, RuntimeError, OverflowError, SyntaxError) as exc:
        print(type(exc).__name__, exc.msg if isinstance(exc, SyntaxError) else exc)
