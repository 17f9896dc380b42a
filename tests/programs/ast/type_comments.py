# compile(..., PyCF_TYPE_COMMENTS): type comments on statements and
# arguments, and type: ignore comments in type_ignores. Comments are found
# from the parse's tokens, so text inside a string never counts.
import ast

src = '''x = 1  # type: int
s = "# type: str"
def f(a,  # type: int
      b):
    for i in y:  # type: List[int]
        pass
def g():
    # type: () -> None
    with open(p) as h:  # type: IO
        pass
z = 2  # type: ignore[attr]
w = 3  # type: ignored
v = 4  # type: ignore
'''
t = ast.parse(src, type_comments=True)
b = t.body
print(b[0].type_comment, b[1].type_comment, b[2].type_comment)
print(b[2].args.args[0].type_comment, b[2].args.args[1].type_comment, b[2].body[0].type_comment)
print(b[3].type_comment, b[3].body[0].type_comment)
print([(i.lineno, i.tag) for i in t.type_ignores], b[5].type_comment, b[6].type_comment)
# Without the flag nothing is read.
plain = ast.parse(src)
print(plain.body[0].type_comment, plain.type_ignores)
# An expression has no type_ignores.
print(ast.dump(ast.parse("x  # type: ignore", mode="eval", type_comments=True)))

# Where a type comment may stand.
def check(src):
    try:
        ast.parse(src, type_comments=True)
        print("ok")
    except SyntaxError as e:
        print(e.msg, e.lineno, e.offset)

check("f(x)  # type: int\n")
check("x += 1  # type: int\n")
check("x == 1  # type: int\n")
check("f(k=1)  # type: int\n")
check("f(x)  # type: ignore\n")
check("def f(): # type: () -> None\n    # type: () -> None\n    pass\n")
check("def f():\n    # type: () -> None\n    # type: () -> None\n    pass\n")
check("def f(a,\n      *,  # type: int\n      b): pass\n")
# A misplaced type comment is reported before a parse error further on.
check("f(x)  # type: int\n(\n")
check("x = 1  # type: int\ny = (\n")

# The optimised tree keeps type comments, string kinds and async flags,
# from a tree and from text alike.
import builtins
src = "x = u'a'  # type: int\nfor i in y:  # type: str\n    pass\nz = [i async for i in a]\n"
t = ast.parse(src, type_comments=True)
o = builtins.compile(t, "<t>", "exec", ast.PyCF_OPTIMIZED_AST)
print(o is t, o.body[0].type_comment, o.body[0].value.kind, o.body[1].type_comment, o.body[2].value.generators[0].is_async)
o = builtins.compile(src, "<t>", "exec", ast.PyCF_OPTIMIZED_AST | ast.PyCF_TYPE_COMMENTS)
print(o.body[0].type_comment, o.body[0].value.kind, o.body[1].type_comment)
