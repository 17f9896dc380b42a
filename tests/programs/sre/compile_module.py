# The _sre module itself: its constants, compile's argument conversions and
# code checks, the case helpers and _sre.template, driven with hand-written
# code words.
import _sre

print(_sre.MAGIC, _sre.CODESIZE, _sre.MAXREPEAT, _sre.MAXGROUPS, _sre.getcodesize())
print(_sre.Pattern.__module__, _sre.Match.__module__, _sre.SRE_Scanner.__module__,
      _sre.SRE_Template.__module__)

# LITERAL 'a', SUCCESS
A = [16, 97, 1]


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


# flags: masked with 0x1FE, refused when negative or above 16 bits
for flags in (1, 0x3FF, 0x20, -1, 65536, "x"):
    attempt("flags %r:" % (flags,), lambda: _sre.compile("a", flags, A, 0, {}, [None]).flags)

# code: any iterable of ints that fit 32 unsigned bits
attempt("tuple code:", lambda: _sre.compile("a", 0, tuple(A), 0, {}, [None]).match("a").span())
attempt("generator code:", lambda: _sre.compile("a", 0, (w for w in A), 0, {}, [None]).match("ab").span())
attempt("negative word:", lambda: _sre.compile("a", 0, [16, -1, 1], 0, {}, [None]))
attempt("word of 33 bits:", lambda: _sre.compile("a", 0, [16, 2**32, 1], 0, {}, [None]))
attempt("str word:", lambda: _sre.compile("a", 0, [16, "a", 1], 0, {}, [None]))
attempt("groups -1:", lambda: _sre.compile("a", 0, A, -1, {}, [None]))
attempt("groupindex list:", lambda: _sre.compile("a", 0, A, 0, [], [None]))
attempt("indexgroup int:", lambda: _sre.compile("a", 0, A, 0, {}, [None, 7]))
attempt("five arguments:", lambda: _sre.compile("a", 0, A, 0, {}))

# isbytes: anything but None or a str is a bytes pattern
for source in (None, "a", b"a", bytearray(b"a"), 42):
    p = _sre.compile(source, 0, A, 0, {}, [None])
    attempt("source %r:" % (source,), lambda: p.search("xa") is not None)
    attempt("source %r on bytes:" % (source,), lambda: p.search(b"xa") is not None)

# Malformed code words: each is refused when the pattern is made.
malformed = [
    ("opcode above 42", [99, 1]),
    ("operand missing at the end", [16]),
    ("MARK beyond the groups", [17, 0, 16, 97, 17, 1, 17, 2, 17, 3, 1]),
    ("MARK near 2**32", [17, 4294967294, 1]),
    ("JUMP past the end", [15, 100, 1]),
    ("IN whose skip passes the end", [13, 50, 16, 97, 0, 1]),
    ("REPEAT without its UNTIL", [23, 5, 0, 1, 16, 97, 1, 1]),
    ("GROUPREF beyond the groups", [11, 3, 1]),
    ("AT code 12", [6, 12, 1]),
    ("INFO longer than the code", [14, 99, 0, 0, 0, 1]),
    ("NEGATE outside a set", [21, 1]),
    ("CATEGORY 18", [8, 18, 1]),
]
for label, code in malformed:
    attempt(label + ":", lambda: _sre.compile(None, 0, code, 1, {}, [None, None]))

# MARK 0 and 1 around a literal: group 1 of a one-group pattern.
g = _sre.compile(None, 0, [17, 0, 16, 97, 17, 1, 1], 1, {"x": 1}, [None, "x"])
m = g.search("ba")
print(m.span(), m.span(1), m.lastindex, m.lastgroup, m.groupdict())

# The case helpers.
print(_sre.ascii_tolower(ord("Q")), _sre.ascii_tolower(ord("q")), _sre.ascii_tolower(0xC4),
      _sre.ascii_tolower(-1))
print(_sre.unicode_tolower(0xC4), _sre.unicode_tolower(0x130), _sre.unicode_tolower(0xD800),
      _sre.unicode_tolower(-5), _sre.unicode_tolower(0x110000))
print(_sre.ascii_iscased(ord("a")), _sre.ascii_iscased(0xC0), _sre.unicode_iscased(0xC0),
      _sre.unicode_iscased(0xAA), _sre.unicode_iscased(ord("1")), _sre.unicode_iscased(-1))
attempt("tolower of 2**31:", lambda: _sre.ascii_tolower(2**31))
attempt("tolower of a str:", lambda: _sre.unicode_tolower("a"))

# _sre.template: a literal, then (group, literal) pairs.
for t in ([], ["a", 1], ["a", 1, "b"], ["a", "1", "b"], ("a",), ["a", -1, "b"],
          ["a", 2**32, "b"], [None, 0, None]):
    attempt("template %r:" % (t,), lambda: type(_sre.template(None, t)).__name__)

# The group count may be as large as MAXGROUPS; a match keeps only what the
# matcher marked, and every later group reads as not taking part.
big = _sre.compile(None, 0, [1], _sre.MAXGROUPS, {}, [None])
m = big.match("")
print(big.groups, m.span(), m.span(_sre.MAXGROUPS), m.group(_sre.MAXGROUPS), m.lastindex)
attempt("group beyond MAXGROUPS:", lambda: m.group(_sre.MAXGROUPS + 1))
attempt("groups above MAXGROUPS:", lambda: _sre.compile(None, 0, [1], _sre.MAXGROUPS + 1, {}, [None]))
