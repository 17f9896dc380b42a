# compile() of program-built node trees: what runs, and the errors of the
# conversion and of the checks, in the order they are read.
import ast
from builtins import compile, exec, eval

L = dict(lineno=1, col_offset=0, end_lineno=1, end_col_offset=1)

def name(i, ctx=None):
    return ast.Name(i, ctx or ast.Load(), **L)

def const(v):
    return ast.Constant(v, **L)

def expr_stmt(value, **loc):
    return ast.Expr(value, **(loc or L))

def module(*stmts):
    return ast.Module(list(stmts), [])

def attempt(label, tree, mode="exec"):
    try:
        code = compile(tree, "<tree>", mode)
        print(label + ": ok", eval(code) if mode == "eval" else "")
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")

# What runs.
attempt("negative constant", ast.Expression(const(-5)), "eval")
attempt("big constant", ast.Expression(const(-10**30)), "eval")
attempt("tuple and frozenset constants", ast.Expression(const((1, frozenset({2})))), "eval")
attempt("empty module", module())
attempt("negative positions", ast.Expression(ast.Constant(7, lineno=-1, col_offset=-1,
                                                         end_lineno=-1, end_col_offset=-1)), "eval")
attempt("lineno True", ast.Expression(ast.Constant(3, lineno=True, col_offset=0)), "eval")
v = "v"
joined = ast.JoinedStr([const("a"), ast.FormattedValue(name("v"), 114, None, **L)], **L)
attempt("f-string node", ast.Expression(joined), "eval")

# Conversion errors: shapes and field types.
attempt("tuple body", ast.Module((), []))
bare = ast.Expr(const(1))
attempt("missing stmt location", module(bare))
attempt("missing expr location", module(expr_stmt(ast.Constant(1))))
attempt("None value", module(expr_stmt(None)))
gone = expr_stmt(const(1))
del gone.value
attempt("deleted value", module(gone))
attempt("float lineno", ast.Expression(ast.Constant(1, lineno=1.0, col_offset=0)), "eval")
attempt("huge lineno", ast.Expression(ast.Constant(1, lineno=2**31, col_offset=0)), "eval")
attempt("far line", ast.Expression(ast.Constant(1, lineno=2**31 - 1, col_offset=0)), "eval")
attempt("end before start line", ast.Expression(ast.Constant(1, lineno=3, col_offset=0,
                                                             end_lineno=2, end_col_offset=0)), "eval")
attempt("end before start column", ast.Expression(ast.Constant(1, lineno=1, col_offset=5,
                                                               end_lineno=1, end_col_offset=2)), "eval")
attempt("line 0 to 1, columns crossed", ast.Expression(ast.Constant(1, lineno=0, col_offset=9,
                                                                    end_lineno=1, end_col_offset=2)), "eval")
attempt("bad constant", ast.Expression(const(object())), "eval")
attempt("identifier not str", ast.Expression(name(b"x")), "eval")
attempt("not a module", ast.Pass())
attempt("mode mismatch", module(), "eval")
attempt("None in body", ast.Module([None], []))

# Checks of the tree.
attempt("BoolOp of one", ast.Expression(ast.BoolOp(ast.And(), [const(1)], **L)), "eval")
attempt("True as a name", ast.Expression(name("True")), "eval")
attempt("Load target", module(ast.Assign([name("x")], const(1), **L)))
attempt("Call deleted", module(ast.Delete([ast.Call(name("f"), [], [], **L)], **L)))
attempt("empty def body", module(ast.FunctionDef("f", ast.arguments(), [], [], **L)))
attempt("try alone", module(ast.Try([ast.Pass(**L)], [], [], [], **L)))
attempt("try-star alone", module(ast.TryStar([ast.Pass(**L)], [], [], [], **L)))
attempt("delete nothing", module(ast.Delete([], **L)))
attempt("global nothing", module(ast.Global([], **L)))
case = ast.match_case(ast.MatchOr([ast.MatchAs(name="a", **L)], **L), None, [ast.Pass(**L)])
attempt("MatchOr of one", module(ast.Match(name("s"), [case], **L)))

# A 10,000-deep tree.
deep = const(1)
for _ in range(10000):
    deep = ast.UnaryOp(ast.USub(), deep, **L)
attempt("deep tree", ast.Expression(deep), "eval")

# A parsed tree, changed, then run: line numbers come from the nodes.
tree = ast.parse("def f():\n    return 1 / 0\n")
for n in ast.walk(tree.body[0].body[0]):
    if hasattr(n, "lineno"):
        n.lineno = n.end_lineno = 7
ast.increment_lineno(tree, 1)
ns = {}
exec(compile(tree, "<tree>", "exec"), ns)
try:
    ns["f"]()
except ZeroDivisionError as e:
    tb = e.__traceback__
    while tb.tb_next:
        tb = tb.tb_next
    print("raised at line", tb.tb_lineno)
print(compile(tree, "<tree>", "exec", ast.PyCF_ONLY_AST) is tree)

# Pattern checks.
def match(pattern):
    return module(ast.Match(name("s"), [ast.match_case(pattern, None, [ast.Pass(**L)])], **L))

def value(v):
    return ast.MatchValue(v, **L)

complex_value = ast.BinOp(ast.UnaryOp(ast.USub(), const(1), **L), ast.Add(), const(2j), **L)
pattern_cases = [
    ("star as case", ast.MatchStar("r", **L)),
    ("capture _", ast.MatchAs(None, "_", **L)),
    ("True value", value(const(True))),
    ("call value", value(ast.Call(name("f"), [], [], **L))),
    ("-1+2j value", value(complex_value)),
    ("None mapping key", ast.MatchMapping([const(None)], [ast.MatchAs(None, "v", **L)], None, **L)),
    ("class of a call", ast.MatchClass(ast.Call(name("f"), [], [], **L), [], [], [], **L)),
    ("MatchAs without name", ast.MatchAs(ast.MatchAs(None, "a", **L), None, **L)),
    ("star in sequence", ast.MatchSequence([ast.MatchStar("r", **L)], **L)),
]
for label, p in pattern_cases:
    attempt(label, match(p))

# Lone surrogates are kept as given: in identifiers, strings, kinds and
# type comments alike.
globals()["a\ud800"] = 5
attempt("surrogate name", ast.Expression(name("a\ud800")), "eval")
surrogate = compile(ast.Expression(ast.Constant("x\udc80", kind="\ud800", **L)), "<tree>", "eval",
                    ast.PyCF_OPTIMIZED_AST)
print(ascii(surrogate.body.value), ascii(surrogate.body.kind))

# An Interactive tree in "single" mode shows its expression statements.
exec(compile(ast.Interactive([expr_stmt(const(6 * 7))]), "<tree>", "single"))

# Positions that a node's class supplies (class attributes, properties) are
# the node's positions for the code as well.
class At7:
    lineno = end_lineno = 7
    col_offset = 0
    end_col_offset = 16
class Raise7(At7, ast.Raise):
    pass
class Name7(At7, ast.Name):
    pass
class Stmt9(ast.Expr):
    lineno = property(lambda self: 9)
    col_offset = property(lambda self: 0)
class Name9(ast.Name):
    lineno = property(lambda self: 9)
    col_offset = property(lambda self: 4)
    end_col_offset = property(lambda self: 11)

def failing_line(*body):
    fn = ast.FunctionDef("g", ast.arguments(), list(body), [], lineno=1, col_offset=0)
    ns = {}
    exec(compile(module(fn), "<tree>", "exec"), ns)
    try:
        ns["g"]()
    except Exception as e:
        tb = e.__traceback__
        while tb.tb_next:
            tb = tb.tb_next
        return type(e).__name__, tb.tb_lineno

print(failing_line(Raise7(Name7("ValueError", ast.Load()))))
print(failing_line(Stmt9(Name9("undefined_name", ast.Load()))))

# A function-type tree: returned as it is with PyCF_ONLY_AST; with the
# optimised-tree flag it is checked and folded like any other tree.
ft = ast.parse("(int, 'str') -> __debug__", mode="func_type")
print(compile(ft, "<tree>", "func_type", ast.PyCF_ONLY_AST) is ft)
for level in (0, 1):
    folded = compile(ft, "<tree>", "func_type", ast.PyCF_OPTIMIZED_AST, optimize=level)
    print(ast.dump(folded))
print([(n.lineno, n.col_offset, n.end_lineno, n.end_col_offset) for n in (*folded.argtypes, folded.returns)])
built = ast.FunctionType([], name("bool"))
print(ast.dump(compile(built, "<tree>", "func_type", ast.PyCF_OPTIMIZED_AST)))
for label, tree, mode in [
    ("func_type store", ast.FunctionType([name("x", ast.Store())], name("int")), "func_type"),
    ("func_type None", ast.FunctionType([None], name("int")), "func_type"),
    ("func_type no returns", ast.FunctionType([name("x")], None), "func_type"),
    ("func_type for module", module(), "func_type"),
    ("module for func_type", ft, "exec"),
]:
    try:
        compile(tree, "<tree>", mode, ast.PyCF_OPTIMIZED_AST)
        print(label + ": ok")
    except Exception as e:
        print(f"{label}: {type(e).__name__}: {e}")

# Positions are read over the whole tree before the conversion begins, so an
# unreadable one is reported ahead of the conversion's errors (the first
# statement lacks its required value).
def broken():
    e = ast.Expr(name("x"), **L)
    del e.value
    return e
class Renamed(ast.Pass):
    pass
renamed = Renamed(**L)
Renamed._fields = ("x", 7)
for label, later in [
    ("string lineno", ast.Pass(lineno="a", col_offset=0)),
    ("lineno past 32 bits", ast.Pass(lineno=2147483648, col_offset=0)),
    ("float end column", ast.Pass(lineno=1, col_offset=0, end_lineno=1, end_col_offset=1.5)),
    ("field name not a str", renamed),
]:
    attempt(label, module(broken(), later))
attempt("position inside a tuple field", ast.Module([broken()], (ast.TypeIgnore(lineno="b", tag=""),)))
