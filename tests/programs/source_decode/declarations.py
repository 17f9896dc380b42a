# Source given as bytes: byte-order mark, coding declarations, UTF-8.
from builtins import compile, eval, exec
def show(src, filename=None):
    try:
        if filename is None:
            exec(src, {})
        else:
            compile(src, filename, "exec")
        print("ok")
    except SyntaxError as e:
        print(type(e).__name__ + ":", e.msg)
        if len(e.args) > 1:
            print("   ", e.args[1], e.lineno, e.offset)

ns = {}
exec(b"\xef\xbb\xbfx = 'mark'\n", ns)
print(ns["x"])
exec(b"\xef\xbb\xbf# coding: utf-8\ny = 2\n", ns)
print(ns["y"])
show(b"\xef\xbb\xbf# coding: latin-1\nx = 1\n")
show(b"# -*- coding: no-such-codec -*-\nx = 1\n")
show(b"x = 1\nabcde\xff = 2\n")
show(b"x = 1\nabcde\xff = 2\n", "prog.py")
show(b"\xe9\n")
show(b"s = '\xc3\xa9\xe2\x82'\n")

# A declared encoding decodes the whole text.
exec(b"# -*- coding: latin-1 -*-\ns = '\xe9t\xe9'\n", ns)
print(ns["s"], len(ns["s"]))
exec(b"#!/usr/bin/env prog\n# vim: set fileencoding=latin-1 :\ne = '\xa4'\n", ns)
print(ns["e"] == "\xa4")
# Errors of the declared codec itself pass unchanged.
try:
    exec(b"# coding: ascii\ne = '\xe9'\n")
except UnicodeDecodeError as e:
    print("UnicodeDecodeError", e.encoding, e.start)
# Only the first two lines may declare.
show(b"\n\n# coding: latin-1\ns = '\xe9'\n")
# A declaration on a str source has no effect.
exec("# coding: latin-1\nt = '\u00e9'\n", ns)
print(ns["t"] == "\u00e9")
print(eval(b"# coding: latin-1\n'\xff'") == "\xff")
print(eval(b"\xef\xbb\xbf6 * 7"))
code = compile(b"\xef\xbb\xbf# coding: utf-8\nv = '\xe2\x82\xac'\n", "prog.py", "exec")
exec(code, ns)
print(ns["v"] == "\u20ac")
