# Every file of the library and of the parser corpus: the tree of ast.parse
# compiles to the same code as the text (instructions, constants, names and
# line numbers), and running a parsed tree behaves as running its text.
import ast, os, warnings
warnings.simplefilter("ignore")
from builtins import compile, exec

def find_root():
    here = os.path.dirname(os.path.abspath(os.__file__))
    for _ in range(6):
        if os.path.isdir(os.path.join(here, "tests", "parser", "corpus")):
            return here
        here = os.path.dirname(here)
    return None

def lines(code):
    out = []
    for start, end, line in code.co_lines():
        out += [line] * ((end - start) // 2)
    return out

def same(a, b):
    if a.co_code != b.co_code or a.co_names != b.co_names or a.co_varnames != b.co_varnames:
        return False
    if lines(a) != lines(b) or len(a.co_consts) != len(b.co_consts):
        return False
    for x, y in zip(a.co_consts, b.co_consts):
        if hasattr(x, "co_code"):
            if not hasattr(y, "co_code") or not same(x, y):
                return False
        elif type(x) is not type(y) or (x != y and x == x):
            return False
    return True

root = find_root()
lib = os.path.dirname(os.path.abspath(os.__file__))
files = [os.path.join(lib, n) for n in sorted(os.listdir(lib)) if n.endswith(".py")]
corpus = os.path.join(root, "tests", "parser", "corpus")
files += [os.path.join(corpus, n) for n in sorted(os.listdir(corpus)) if n.endswith(".py")]
checked = differ = 0
for path in files:
    with open(path, encoding="utf-8") as f:
        src = f.read()
    try:
        plain = compile(src, path, "exec")
    except SyntaxError:
        try:
            compile(ast.parse(src, path), path, "exec")
            print("tree compiled, text did not:", os.path.basename(path))
        except SyntaxError:
            pass
        continue
    tree_code = compile(ast.parse(src, path), path, "exec")
    checked += 1
    if not same(plain, tree_code):
        differ += 1
        print("differs:", os.path.basename(path))
print(checked > 70, differ)

# A parsed tree runs as its text does.
src = "def f(n):\n    return [i * i for i in range(n) if i % 2]\nresult = f(7)\n"
g1, g2 = {}, {}
exec(compile(src, "s", "exec"), g1)
exec(compile(ast.parse(src), "s", "exec"), g2)
print(g1["result"], g2["result"])
