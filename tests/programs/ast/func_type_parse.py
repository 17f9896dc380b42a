# compile(..., "func_type", PyCF_ONLY_AST): "(argument types) -> return type".
import ast
from builtins import compile

def show(text):
    try:
        tree = compile(text, "<ft>", "func_type", ast.PyCF_ONLY_AST)
    except SyntaxError as e:
        print(repr(text), "SyntaxError:", e.msg, e.lineno, e.offset)
        return
    print(repr(text), len(tree.argtypes), [ast.unparse(a) for a in tree.argtypes], ast.unparse(tree.returns))

for text in [
    "(int, str) -> bool",
    "() -> None",
    "( ) -> List[int]",
    "(int, *str, **Any) -> None",
    "(*str) -> None",
    "(**Any) -> None",
    "(*str, **Any) -> None",
    # refused shapes
    "(int,) -> bool",
    "int -> bool",
    "(int, str)",
    "(*a, b) -> c",
    "(*a, *b) -> c",
    "(x=int) -> c",
    "(**a, **b) -> c",
]:
    show(text)

# Positions of the argument types are those of the whole text.
tree = compile("  (int,\n   Dict[str, int]) -> bool", "<ft>", "func_type", ast.PyCF_ONLY_AST)
print([(a.lineno, a.col_offset, a.end_lineno, a.end_col_offset) for a in tree.argtypes])
print(ast.dump(compile("(a) -> b", "<ft>", "func_type", ast.PyCF_ONLY_AST)))
