# The tokenize module: encodings, the ENCODING token, TokenInfo, untokenize
# in both modes, TokenError and open.
import io
import os
import tempfile
import tokenize
from token import tok_name, EQUAL, OP, NAME

def detect(data):
    try:
        return tokenize.detect_encoding(io.BytesIO(data).readline)
    except SyntaxError as e:
        return "SyntaxError: %s" % e

for data in (b"", b"x = 1\n", b"\xef\xbb\xbfx\n", b"# coding: latin-1\nx\n",
             b"#!/bin/sh\n# -*- coding: iso-8859-15 -*-\nx\n",
             b"x = 1\n# coding: latin-1\n", b"# vim: set fileencoding=utf_8 :\n",
             b"# coding: nonsense\n", b"\xef\xbb\xbf# coding: latin-1\n",
             b"\n\n# coding: latin-1\n"):
    print(detect(data))

src = b"# coding: latin-1\nname = '\xe9'\n"
toks = list(tokenize.tokenize(io.BytesIO(src).readline))
print(toks[0])
print(toks[4])
print(toks[4].exact_type == EQUAL, toks[3].exact_type == NAME, toks[4].type == OP)
print(tokenize.untokenize(toks) == src)

text = "def f(a, *, b=2):\n    return {'k': [a, b]}  # note\n\nx = f'{y!r:>{w}}'\n"
full = list(tokenize.generate_tokens(io.StringIO(text).readline))
print(tokenize.untokenize(full) == text)
pairs = tokenize.untokenize((t.type, t.string) for t in full)
print(pairs)
again = [(t.type, t.string) for t in tokenize.generate_tokens(io.StringIO(pairs).readline)]
print(again == [(t.type, t.string) for t in full])

try:
    list(tokenize.generate_tokens(io.StringIO("x = [1,\n").readline))
except tokenize.TokenError as e:
    print("TokenError", e.args)

# Both entry points pass on the tokens found before a lexer error.  Input
# that stops inside brackets ends in TokenError(message, (row, column)), the
# lexer's own SyntaxError kept out of the traceback; a dedent to no enclosing
# level is the IndentationError itself.
for feed in (lambda s: tokenize.generate_tokens(io.StringIO(s).readline),
             lambda s: tokenize.tokenize(io.BytesIO(s.encode()).readline)):
    for src in ("f(1,\n  2\n", "if a:\n    b\n  c\n"):
        seen = []
        try:
            for t in feed(src):
                if t.type != tokenize.ENCODING:
                    seen.append(t.string)
        except tokenize.TokenError as e:
            print("TokenError", e.args, e.__cause__, e.__suppress_context__, seen[:7])
        except IndentationError as e:
            print(type(e).__name__, e.msg, e.lineno, seen)

fd, path = tempfile.mkstemp(suffix=".py")
os.write(fd, b"# -*- coding: latin-1 -*-\ns = '\xe9'\n")
os.close(fd)
with tokenize.open(path) as f:
    print(f.encoding, f.mode, repr(f.read()))
os.remove(path)
print(tokenize.TokenError.__mro__[1].__name__, "TokenInfo" in tokenize.__all__,
      "ENCODING" in tokenize.__all__, tok_name[tokenize.ENCODING])
