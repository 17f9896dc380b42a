# The ast module's helpers over hand-built trees: walk, iter_fields,
# iter_child_nodes, NodeVisitor, NodeTransformer, locations, dump.
import ast
from ast import *

def make():
    # x = f(a, 1)
    # if x:
    #     pass
    return Module([
        Assign([Name("x", Store(), lineno=1, col_offset=0)],
               Call(Name("f"), [Name("a"), Constant(1)], []), lineno=1, col_offset=0),
        If(Name("x"), [Pass()], []),
    ], [])

tree = make()
print(ast.Module is Module, ast.Load._instance is Load._instance, ast.PyCF_ONLY_AST)
print([type(n).__name__ for n in walk(tree)])
print(list(iter_fields(Name("v"))))
print(list(iter_fields(Name.__new__(Name, id="only"))))
print([type(n).__name__ for n in iter_child_nodes(tree.body[0])])

class Names(NodeVisitor):
    def __init__(self):
        self.seen = []
    def visit_Name(self, node):
        self.seen.append((node.id, type(node.ctx).__name__))
        self.generic_visit(node)
v = Names()
print(v.visit(tree), v.seen)

class Rename(NodeTransformer):
    def visit_Name(self, node):
        return Name(node.id.upper(), node.ctx)
    def visit_Pass(self, node):
        return [Expr(Constant(1)), Expr(Constant(2))]
    def visit_Constant(self, node):
        return None if node.value == 1 else node
out = Rename().visit(make())
print(dump(out))

class DropValue(NodeTransformer):
    def visit_Call(self, node):
        return None
a = DropValue().visit(make().body[0])
print(hasattr(a, "value"), "value" in vars(a))

# locations
t = make()
fix_missing_locations(t)
call = t.body[0].value
print(call.lineno, call.col_offset, call.end_lineno, call.end_col_offset)
print(t.body[1].lineno, t.body[1].body[0].col_offset)
t2 = Expr(BinOp(Name("a", lineno=3, col_offset=4), Add(), Name("b")))
fix_missing_locations(t2)
print([(n.lineno, n.col_offset, n.end_lineno, n.end_col_offset) for n in walk(t2) if "lineno" in n._attributes])
print(sorted(vars(t2)))
increment_lineno(t, 4)
print(t.body[0].lineno, call.lineno, call.end_lineno, t.body[1].body[0].lineno)
ti = increment_lineno(TypeIgnore(3, "x"), 2)
print(ti.lineno)
src = Name("a", lineno=7, col_offset=2, end_lineno=7, end_col_offset=3)
dst = copy_location(Constant(0), src)
print(dst.lineno, dst.col_offset, dst.end_lineno, dst.end_col_offset)
print(vars(copy_location(arguments(), src)))
nil = Name("b", lineno=1, col_offset=0, end_lineno=None, end_col_offset=None)
print(vars(copy_location(Name("c", lineno=5, end_lineno=5), nil)))

# dump
print(dump(Name("x")))
print(dump(Name("x"), annotate_fields=False))
print(dump(Constant(None)), dump(Return()), dump(MatchSingleton(None)))
print(dump(Name("x", lineno=3, col_offset=1), include_attributes=True))
print(dump(ImportFrom(None, [alias("p")], 0)))
print(dump(FunctionDef("f", arguments(), [Pass()]), show_empty=True))
print(dump(Module([Expr(Call(Name("g"), [], []))], []), indent=4))
print(dump(BinOp(Constant(1), Add(), Constant(2)), indent="  "))
try:
    dump([Name("x")])
except TypeError as e:
    print("TypeError:", e)

# docstrings and compare
doc = Module([Expr(Constant("  First.\n\n    More text.\n  "))], [])
print(repr(get_docstring(doc)), repr(get_docstring(doc, clean=False)))
print(get_docstring(Module([Pass()], [])))
try:
    get_docstring(Name("x"))
except TypeError as e:
    print("TypeError:", e)
print(compare(make(), make()), compare(Name("x"), Name("y")), compare(Constant(1), Constant(1.0)))
print(compare(Name("x", lineno=1), Name("x", lineno=2)),
      compare(Name("x", lineno=1), Name("x", lineno=2), compare_attributes=True))

# dump: a missing field or an unset optional one turns the rest to keyword
# form; empty values left out before a later positional field come back.
print(dump(Call(Name("f"), [], [keyword("a", Constant(1))]), annotate_fields=False))
cut = BinOp(Constant(1), Add(), Constant(2))
del cut.op
print(dump(cut, annotate_fields=False))
print(dump(cut))
print(dump(Name("x", lineno=1, col_offset=0, end_lineno=None), include_attributes=True))
print(dump(List([List([Constant(1)])]), indent=2))
# Trailing empty positional values go unless show_empty; after a switch to
# keyword form empty values go too; more than three entries break the line.
for tree, options in [
    (Call(Name("f"), [], []), {"annotate_fields": False}),
    (Call(Name("f"), [], []), {"annotate_fields": False, "show_empty": True}),
    (ImportFrom(None, [], 0), {"annotate_fields": False}),
    (Name("x", lineno=1), {"include_attributes": True, "indent": 2}),
    (Name("x", lineno=1, col_offset=0), {"include_attributes": True, "indent": 2}),
]:
    print(dump(tree, **options))

# NodeTransformer: any iterable splices into a list field, items that are
# not nodes stay, and a single field takes the replacement node.
class Splice(NodeTransformer):
    def visit_Name(self, node):
        return (n for n in (Name(node.id + "1"), Name(node.id + "2")))
    def visit_Constant(self, node):
        return Name("c")
tree = Splice().visit(Module([Global(["a", "b"]), Expr(Tuple([Name("t"), Constant(0)])),
                              Expr(Dict([None], [Constant(2)])), Expr(Constant(3))], []))
print(tree.body[0].names, [n.id for n in tree.body[1].value.elts],
      tree.body[2].value.keys, tree.body[2].value.values[0].id, tree.body[3].value.id)

# positions given as None: a start is not copied, an end is; an end line of
# None stays None when lines move.
keep = copy_location(Name("k", lineno=2, col_offset=1),
                     Name("o", lineno=None, col_offset=None, end_lineno=None, end_col_offset=4))
print(keep.lineno, keep.col_offset, keep.end_lineno, keep.end_col_offset)
moved = increment_lineno(Name("e", lineno=1, col_offset=0, end_lineno=None), 3)
print(moved.lineno, moved.end_lineno)

# fix_missing_locations: a node lacking positions takes its nearest
# positioned ancestor's, not the root's defaults.
inner = Expr(Call(Name("f"), [BinOp(Name("x"), Add(), Constant(1))], [],
                  lineno=2, col_offset=4, end_lineno=3, end_col_offset=9))
fix_missing_locations(inner)
print([(type(n).__name__, n.lineno, n.col_offset, n.end_lineno, n.end_col_offset)
       for n in walk(inner) if "lineno" in n._attributes])

# get_docstring(clean=True): the first line loses its leading whitespace,
# the rest the indentation their non-blank lines share; tabs widen to eight
# columns; blank lines at both ends go, inner ones (and the spaces a blank
# line has beyond the shared indentation) stay.
for raw in ["\n    Summary.\n\n    Body\n      indented.\n    ",
            "Tabs:\n\tone\n\t\ttwo",
            "\n\n  Blank lines before go.\n\n",
            "First.\n  second\n      \n  third\n",
            "  Only the first line is indented"]:
    print(repr(get_docstring(Module([Expr(Constant(raw))], []))))
