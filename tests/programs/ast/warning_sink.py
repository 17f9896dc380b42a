# Compile-time warnings of node trees and of parsed text go through the
# warnings filters: shown once, or raised as SyntaxError under "error".
import ast, warnings
from builtins import compile

tree = ast.parse("assert (x, 'message')\n")
with warnings.catch_warnings(record=True) as seen:
    warnings.simplefilter("always")
    compile(tree, "<tree>", "exec")
print([(w.category.__name__, str(w.message), w.lineno) for w in seen])

with warnings.catch_warnings():
    warnings.simplefilter("error")
    try:
        compile(tree, "<tree>", "exec")
    except SyntaxError as e:
        print("SyntaxError:", e.msg, e.lineno)
