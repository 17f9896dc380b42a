# Path normalisation, docstring cleaning, the locale codecs and the
# nanosecond conversions of _testinternalcapi.
import _testinternalcapi as t

paths = ["", "/", "//", "///a//b/", "//a/../b", "./a/./b", ".", "a/..", "../a",
         "a/../../b", "/../a", "/a/..", "a/.b", "../../x/../y", "a/b/../../.."]
for p in paths:
    print(repr(p), "->", repr(t.normalize_path(p)))

docs = [
    "   first\n    four\n        eight",
    "x\n    a\n      \n    b",
    "a\tb\n\tc",
    "no margin\nhere",
    "\u3000 wide\n  two",
    "",
]
for d in docs:
    print(repr(t.compiler_cleandoc(d)))

print(t.DecodeLocaleEx(b"\xff", 0, "surrogateescape") == "\udcff")
print(t.DecodeLocaleEx(b"caf\xc3\xa9"), t.EncodeLocaleEx("caf\xe9", 1))
print(t.EncodeLocaleEx("\udcff", 0, "surrogateescape"))
for call in (lambda: t.DecodeLocaleEx(b"\xff", 0, "strict"),
             lambda: t.DecodeLocaleEx(b"\xff", 0, "ignore"),
             lambda: t.EncodeLocaleEx("a\udcff", 0),
             lambda: t.DecodeLocaleEx("text"),
             lambda: t.normalize_path(b"/")):
    try:
        call()
    except Exception as e:
        print(type(e).__name__, e)

for ns in (-1, 1999, 0, 10**9, -1000001, 2**63 - 1, -2**63):
    print(ns, t._PyTime_AsTimeval_clamp(ns), t._PyTime_AsTimespec(ns), t._PyTime_AsTimespec_clamp(ns))
print(t._PyTime_AsTimeval_clamp(-1000001, 3))
try:
    t._PyTime_AsTimespec(2**63)
except OverflowError:
    print("OverflowError")
