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
print(ast.dump(ast.parse("x  # type: int", mode="eval", type_comments=True)))
