# compile() of program-built trees: the order in which a node's fields are
# read decides which error a tree with several faults reports; lists that
# change while they are converted; where end positions are required; the
# nesting count of the conversion.
import ast
from builtins import compile, eval

L = dict(lineno=1, col_offset=0, end_lineno=1, end_col_offset=1)

def name(i, ctx=None):
    return ast.Name(i, ctx or ast.Load(), **L)

def const(v):
    return ast.Constant(v, **L)

def module(*stmts, ignores=()):
    return ast.Module(list(stmts), list(ignores))

def attempt(label, tree, mode="exec"):
    try:
        code = compile(tree, "<tree>", mode)
        print(label + ": ok", eval(code) if mode == "eval" else "")
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")

def without(node, *fields):
    for f in fields:
        delattr(node, f)
    return node

print("-- the first faulty field in reading order decides")
cases = [
    ("ImportFrom: level before module",
     ast.ImportFrom(module=5, names=[ast.alias("x", **L)], level="x", **L)),
    ("While: body before test", without(ast.While(name("t"), [ast.Constant(5)], [], **L), "test")),
    ("AnnAssign: simple first", ast.AnnAssign(name("x", ast.Store()), None, None, "s", **L)),
    ("Try: orelse before handlers", ast.Try([ast.Pass(**L)], [5], [ast.Constant(1)], [], **L)),
    ("ExceptHandler: body before type",
     ast.Try([ast.Pass(**L)], [ast.ExceptHandler(ast.Pass(), None, [ast.Constant(2)], **L)], [], [], **L)),
    ("match_case: body before pattern",
     ast.Match(name("s"), [ast.match_case(None, None, [ast.Constant(3)])], **L)),
    ("Compare: comparators before left",
     ast.Expr(ast.Compare(None, [ast.Eq()], [ast.Pass()], **L), **L)),
    ("Call: arguments before func", ast.Expr(ast.Call(None, [ast.Pass()], [], **L), **L)),
    ("keyword: arg before location",
     ast.Expr(ast.Call(name("f"), [], [ast.keyword(arg=5, value=const(1))], **L), **L)),
    ("alias: name before location", ast.Import([ast.alias(5)], **L)),
]
for label, stmt in cases:
    attempt(label, module(stmt))

print("-- a list that grows while it is converted")
grow_into = []
class Growing(ast.Pass):
    # Reading the position appends to the list being walked.
    @property
    def lineno(self):
        grow_into.append(ast.Pass(**L))
        return 1
grow = Growing(col_offset=0)
tree = module(grow)
grow_into = tree.body
attempt("module body", tree)
grow = Growing(col_offset=0)
inner = ast.If(const(True), [grow], [], **L)
grow_into = inner.body
attempt("if body", module(inner))
grow = Growing(col_offset=0)
handler = ast.ExceptHandler(None, None, [ast.Pass(**L)], **L)
tree = ast.Try([ast.Pass(**L)], [handler], [], [], **L)
grow_into = tree.handlers
handler.body = [grow]
attempt("handler list", module(tree))

print("-- type ignores")
attempt("str tag", module(ignores=[ast.TypeIgnore(1, "x")]))
attempt("bytes tag", module(ignores=[ast.TypeIgnore(1, b"x")]))
attempt("bytearray tag", module(ignores=[ast.TypeIgnore(1, bytearray(b"x"))]))
attempt("None entry", module(ignores=[None]))

print("-- handler positions: checked under try, taken as given under try-star")
def handler_at(**pos):
    return ast.ExceptHandler(name("ValueError"), None, [ast.Pass(**L)], **pos)
inverted = dict(lineno=3, col_offset=0, end_lineno=2, end_col_offset=0)
attempt("try", module(ast.Try([ast.Pass(**L)], [handler_at(**inverted)], [], [], **L)))
attempt("try-star", module(ast.TryStar([ast.Pass(**L)], [handler_at(**inverted)], [], [], **L)))
negative = dict(lineno=-2, col_offset=-3, end_lineno=5, end_col_offset=0)
attempt("try-star, negative start", module(ast.TryStar([ast.Pass(**L)], [handler_at(**negative)], [], [], **L)))

print("-- end positions: required for patterns and type parameters only")
def match(pattern):
    return module(ast.Match(name("s"), [ast.match_case(pattern, None, [ast.Pass(**L)])], **L))
attempt("pattern without end", match(without(ast.MatchAs(None, "a", **L), "end_lineno")))
attempt("type param without end column",
        module(ast.TypeAlias(name("T", ast.Store()), [without(ast.TypeVar("X", **L), "end_col_offset")],
                             const(1), **L)))
attempt("statement and expression without end",
        module(without(ast.Expr(without(const(1), "end_lineno", "end_col_offset"), **L), "end_lineno")))

print("-- nesting: a required expression field counts two levels")
def chain(n):
    e = const(1)
    for _ in range(n):
        e = ast.UnaryOp(ast.USub(), e, **L)
    return e
attempt("700 deep", ast.Expression(chain(700)), "eval")
attempt("760 deep", ast.Expression(chain(760)), "eval")
attempt("760 deep in a tuple", ast.Expression(ast.Tuple([chain(760)], ast.Load(), **L)), "eval")
