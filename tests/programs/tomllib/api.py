# load() and loads() arguments, parse_float, and TOMLDecodeError itself.
import os
import tempfile
import tomllib
import warnings
from decimal import Decimal

with tempfile.TemporaryDirectory() as top:
    path = os.path.join(top, "conf.toml")
    with open(path, "wb") as f:
        f.write('name = "caf\u00e9"\r\n[server]\r\nport = 8080\r\n'.encode())
    with open(path, "rb") as f:
        print(tomllib.load(f))
    with open(path, "rb") as f:
        print(tomllib.load(f, parse_float=Decimal))
    # A text-mode file is refused.
    with open(path, encoding="utf-8") as f:
        try:
            tomllib.load(f)
        except TypeError:
            print("text file: TypeError")
    with open(path, "wb") as f:
        f.write(b"a = [1,\n 2,,]\n")
    with open(path, "rb") as f:
        try:
            tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            print("file error at", e.lineno, e.colno)

try:
    tomllib.loads(b"a = 1")
except TypeError:
    print("bytes to loads: TypeError")

# parse_float sees every float, the special ones included; ints are not
# passed to it.
doc = tomllib.loads("a = 0.1\nb = 1_000.25\nc = -inf\nd = nan\ne = 7\nf = 1e2",
                    parse_float=Decimal)
print(doc)
seen = []
tomllib.loads("x = [1.5, 2, +inf]", parse_float=lambda s: seen.append(s) or 0)
print(seen)
for bad in (lambda s: [], lambda s: {}):
    try:
        tomllib.loads("x = 1.0", parse_float=bad)
    except tomllib.TOMLDecodeError:
        print("wrong class")
    except ValueError:
        print("parse_float result refused: ValueError")
# Errors raised by parse_float itself pass through.
try:
    tomllib.loads("x = 1.0", parse_float=int)
except ValueError as e:
    print(type(e).__name__, isinstance(e, tomllib.TOMLDecodeError))

# The exception built by hand.
e = tomllib.TOMLDecodeError("Bad thing", "ab\ncde\n", 5)
print(e.msg, repr(e.doc), e.pos, e.lineno, e.colno)
print(str(e))
print(tomllib.TOMLDecodeError("Bad", "ab\ncd", 5))
print(tomllib.TOMLDecodeError("Bad", "ab\ncd", 0).colno)
print(tomllib.TOMLDecodeError.__mro__[1] is ValueError)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    old = tomllib.TOMLDecodeError("free form", 1)
print(str(old), old.args, [w.category.__name__ for w in caught])
