# None items in the lists of a program-built tree: handlers and patterns are
# refused with the validator's words, a None type parameter is left out,
# and a bare except* handler (which source text cannot write) is a
# SyntaxError rather than a fault of the code generator.
import ast
from ast import *
from builtins import compile, exec

X = Name("x")


def run(stmts):
    tree = ast.fix_missing_locations(Module(stmts, []))
    ns = {}
    try:
        exec(compile(tree, "<tree>", "exec"), ns)
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return ns


def case(p):
    return [Match(Constant(1), [match_case(p, None, [Pass()])])]


print(run([Try([Pass()], [None], [], [])]))
print(run([TryStar([Pass()], [None], [], [])]))
print(run(case(MatchSequence([None]))))
print(run(case(MatchOr([MatchAs(), None]))))
print(run(case(MatchClass(X, [None], [], []))))
print(run(case(MatchClass(X, [], ["a"], [None]))))
print(run(case(MatchMapping([Constant(1)], [None]))))

ns = run([FunctionDef("f", arguments(), [Return(Name("T"))], [], None, None, [None, TypeVar("T"), None])])
print(ns["f"].__type_params__)
ns = run([ClassDef("C", [], [], [Pass()], [], [None])])
print(ns["C"].__type_params__)
ns = run([TypeAlias(Name("A", Store()), [None], Constant(1))])
print(ns["A"].__type_params__, ns["A"].__value__)

print(run([TryStar([Pass()], [ExceptHandler(None, None, [Pass()])], [], [])]))
print(run([TryStar([Pass()], [ExceptHandler(Name("E"), None, [Pass()]), ExceptHandler(None, "e", [Pass()])], [], [])]))
