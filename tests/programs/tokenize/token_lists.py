# Token lists of small sources: generate_tokens (extra tokens on) and the
# raw iterator without extra tokens.
import io
import tokenize
import _tokenize
from token import tok_name

def show(src):
    for t in tokenize.generate_tokens(io.StringIO(src).readline):
        print(tok_name[t.type], repr(t.string), t.start, t.end, repr(t.line))
    print("--")

def raw(src):
    for t in _tokenize.TokenizerIter(io.StringIO(src).readline, extra_tokens=False):
        print(t)
    print("--")

show("x")
raw("x")
show("if a:\n    b = (1 +\n 2)  # c\n")
raw("if a:\n    b = c != d\n")
show("f'a}}b{x}'\n")
show("t'{x}{{'\n")
show("a\r\n")
show("match = type\n")
show("# only\n")
show("x  # c")
show("")
