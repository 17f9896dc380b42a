# Compiling source (a module imported from a .py file, or compile() of
# text) does not load the _ast module: only a tree passed to compile()
# needs it. Threads that race to import _ast rely on this, and start-up
# compiles the library's files on a first run.
import sys, os, tempfile, builtins

with tempfile.TemporaryDirectory() as d:
    with open(os.path.join(d, "fresh_mod.py"), "w") as f:
        f.write("VALUE = 6 * 7\n")
    sys.path.insert(0, d)
    sys.dont_write_bytecode = True
    import fresh_mod
    print(fresh_mod.VALUE, "_ast" in sys.modules)
    for src in ("1 + 1", b"2 + 2", bytearray(b"3 + 3")):
        builtins.compile(src, "<text>", "eval")
    print("_ast" in sys.modules)
    import ast
    tree = ast.parse("4 + 4", mode="eval")
    print(builtins.eval(builtins.compile(tree, "<tree>", "eval")), "_ast" in sys.modules)
