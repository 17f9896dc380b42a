# ast.unparse over hand-built trees: precedence and parentheses, every kind
# of statement, f- and t-strings, match patterns, type parameters.
from ast import *

def N(name):
    return Name(name)

def C(value):
    return Constant(value)

def binop(l, op, r):
    return BinOp(l, op, r)

a, b, c, d = N("a"), N("b"), N("c"), N("d")

# Expressions: each line shows where parentheses are needed and where not.
exprs = [
    binop(binop(a, Add(), b), Mult(), c),
    binop(a, Add(), binop(b, Mult(), c)),
    binop(a, Sub(), binop(b, Sub(), c)),
    binop(binop(a, Sub(), b), Sub(), c),
    binop(a, Pow(), binop(b, Pow(), c)),
    binop(binop(a, Pow(), b), Pow(), c),
    binop(UnaryOp(USub(), a), Pow(), b),
    UnaryOp(USub(), binop(a, Pow(), b)),
    binop(C(-1), Pow(), C(2)),
    binop(a, Add(), UnaryOp(USub(), b)),
    UnaryOp(Not(), BoolOp(And(), [a, b])),
    UnaryOp(Not(), Compare(a, [Eq()], [b])),
    BoolOp(Or(), [BoolOp(And(), [a, b]), c]),
    BoolOp(And(), [BoolOp(Or(), [a, b]), c]),
    BoolOp(And(), [BoolOp(And(), [a, b]), c]),
    Compare(a, [Lt(), LtE(), IsNot(), NotIn()], [b, c, d, C(None)]),
    Compare(Compare(a, [Lt()], [b]), [Lt()], [c]),
    binop(binop(a, BitOr(), b), BitAnd(), binop(c, LShift(), d)),
    IfExp(a, IfExp(b, c, d), IfExp(c, a, b)),
    Lambda(arguments(args=[arg("x")], vararg=arg("r"), kwonlyargs=[arg("k")],
                     kw_defaults=[C(1)], kwarg=arg("kw")), binop(N("x"), Add(), N("k"))),
    Lambda(arguments(), Yield(a)),
    Call(N("f"), [Lambda(arguments(), C(0)), Starred(BoolOp(Or(), [a, b]))],
         [keyword("k", C(1)), keyword(None, d)]),
    Call(N("f"), [GeneratorExp(a, [comprehension(a, b, [], 0)])], []),
    Call(N("f"), [GeneratorExp(a, [comprehension(a, b, [], 0)]), c], []),
    Attribute(C(1), "real"),
    Attribute(C(1.5), "real"),
    Attribute(binop(a, Add(), b), "c"),
    Subscript(a, Tuple([Slice(None, C(1)), Slice(b, None, C(2)), c])),
    Subscript(a, Tuple([b])),
    Subscript(a, Slice()),
    Subscript(a, Starred(b)),
    Tuple([]), Tuple([a]), List([Starred(a), b]), Set([]), Set([a]),
    Dict([a, None], [b, BoolOp(Or(), [c, d])]),
    ListComp(a, [comprehension(Tuple([a, b]), IfExp(c, d, a), [Compare(a, [Gt()], [C(0)]), b], 0),
                 comprehension(c, d, [], 1)]),
    DictComp(a, b, [comprehension(a, c, [], 0)]),
    SetComp(NamedExpr(a, C(1)), [comprehension(a, b, [], 0)]),
    NamedExpr(a, NamedExpr(b, C(1))),
    Await(Call(a, [], [])),
    Await(binop(a, Add(), b)),
    binop(Await(a), Pow(), C(2)),
    C(...), C(1e400), C(-1e400), C(2j), C(b"x\x00"), C("it's"), C((1, "a")),
    Constant("u", kind="u"),
]
for e in exprs:
    print(unparse(e))

print("-- statements")
docfunc = FunctionDef(
    "f",
    arguments(posonlyargs=[arg("p")], args=[arg("q", N("int"))],
              vararg=arg("args", Starred(N("Ts"))), kwonlyargs=[arg("k"), arg("m")],
              kw_defaults=[None, C(2)], kwarg=arg("kw"), defaults=[C(0), C(1)]),
    [Expr(C('Doc "quoted".\n\n    Second\tline.')), Return(Tuple([a, b]))],
    [N("deco"), Call(Attribute(N("mod"), "deco"), [C(1)], [])],
    N("R"), None,
    [TypeVar("T", N("int")), TypeVar("U", None, C(0)), ParamSpec("P"),
     TypeVarTuple("Ts", default_value=Starred(Subscript(N("tuple"), N("int"))))])
cls = ClassDef("K", [N("Base")], [keyword("metaclass", N("M"))],
               [Expr(C("Class doc.")),
                AsyncFunctionDef("run", arguments(args=[arg("self")]),
                                 [AsyncFor(a, b, [Expr(Await(c))], [Break()]),
                                  AsyncWith([withitem(a, N("x"))], [Pass()])], [])],
               [], [TypeVar("T")])
mod = Module([
    Expr(C("Module doc.")),
    Import([alias("os"), alias("os.path", "osp")]),
    ImportFrom("pkg", [alias("a"), alias("b", "c")], 2),
    ImportFrom(None, [alias("x")], 1),
    Assign([Tuple([a, b]), c], Tuple([C(1), C(2)])),
    AugAssign(Attribute(a, "x"), FloorDiv(), binop(b, Add(), c)),
    AnnAssign(a, N("int"), None, 1),
    AnnAssign(a, N("int"), C(1), 0),
    AnnAssign(Subscript(a, C(0)), N("str"), None, 0),
    Expr(NamedExpr(a, C(1))),
    Expr(Tuple([a, b])),
    Expr(Yield(Tuple([a, b]))),
    Delete([a, Subscript(b, C(0))]),
    Assert(a, C("msg")),
    Raise(Call(N("E"), [], []), N("cause")),
    Global(["g1", "g2"]),
    If(a, [Pass()], [If(b, [Pass()], [If(c, [Pass()], [Pass()])])]),
    If(a, [Pass()], [If(b, [Pass()], []), Pass()]),
    While(NamedExpr(a, C(1)), [Continue()], [Pass()]),
    For(Tuple([a, b]), Tuple([c, d]), [Pass()], [Pass()]),
    With([withitem(a, Tuple([b, c])), withitem(d)], [Pass()]),
    Try([Pass()], [ExceptHandler(Tuple([N("A"), N("B")]), "e", [Raise()]),
                   ExceptHandler(None, None, [Pass()])], [Pass()], [Pass()]),
    TryStar([Pass()], [ExceptHandler(N("E"), None, [Pass()])], [], []),
    TypeAlias(N("Alias"), [TypeVar("T")], Subscript(N("list"), N("T"))),
    docfunc,
    cls,
    Match(a, [
        match_case(MatchAs(MatchOr([MatchValue(C(1)), MatchSingleton(None)]), "x"),
                   Compare(N("x"), [Gt()], [C(0)]), [Pass()]),
        match_case(MatchOr([MatchAs(MatchValue(C(1)), "y"), MatchValue(UnaryOp(USub(), C(2)))]),
                   None, [Pass()]),
        match_case(MatchSequence([MatchAs(None, "h"), MatchStar("t"), MatchStar()]), None, [Pass()]),
        match_case(MatchMapping([C("k"), Attribute(N("E"), "V")],
                                [MatchAs(), MatchValue(binop(C(1), Add(), C(2j)))], "rest"),
                   None, [Pass()]),
        match_case(MatchClass(Attribute(N("m"), "P"), [MatchAs(None, "x")], ["y"],
                              [MatchSequence([])]), None, [Pass()]),
        match_case(MatchAs(), None, [Pass()]),
    ]),
], [])
print(unparse(mod))

print("-- f-strings and t-strings")
fstrings = [
    JoinedStr([C("a{b}'"), FormattedValue(a, -1, None)]),
    JoinedStr([C('both \' and "\n'), FormattedValue(C("s"), 114, None)]),
    JoinedStr([FormattedValue(a, 115, JoinedStr([C(">"), FormattedValue(N("w"), -1, None), C(".2f")]))]),
    JoinedStr([FormattedValue(Dict([a], [b]), -1, None), FormattedValue(Lambda(arguments(), a), 97, None)]),
    JoinedStr([C("x="), FormattedValue(N("x"), 114, None)]),
    JoinedStr([]),
    TemplateStr([C("Hi "), Interpolation(N("name"), "name", -1, None), C("!")]),
    TemplateStr([Interpolation(binop(a, Add(), b), "a+b", 114, JoinedStr([C(">5")]))]),
]
for e in fstrings:
    print(unparse(e))

print("-- other nodes")
print(unparse(Expression(Tuple([a, b]))))
print(unparse(Interactive([Expr(a), Pass()])))
print(unparse(FunctionType([N("int"), N("str")], N("bool"))))
print(unparse(arguments(args=[arg("x", N("int"))], defaults=[C(1)])))
print(unparse(keyword("k", a)), unparse(alias("m", "n")), unparse(withitem(a, b)))
print(unparse(MatchOr([MatchValue(C(1)), MatchValue(C(2))])))
print(unparse(Module([Assign([a], C(1), type_comment="int"), Import([alias("x")], lineno=2),
                     If(a, [Pass()], [], lineno=3)], [TypeIgnore(2, "[abc]"), TypeIgnore(3, "")])))
print(repr(unparse(Module([], []))))
try:
    unparse(JoinedStr([C(1)]))
except ValueError as e:
    print("ValueError")

# Parameter lists: defaults belong to the last positional parameters, on
# either side of the "/"; an annotated parameter spaces its "=".
for src in ["def f(a=1, /, b=2): pass",
            "def f(a, b=1, /, c=2, *d, e, f=3, **g): pass",
            "def f(x: int = 1, /, *, y: str = 'a', z, **kw: bool) -> None: pass",
            "lambda a, b=2, /, *c, d=4: 0",
            "lambda *, k: k",
            "lambda: 0"]:
    print(unparse(parse(src)))
