# re.Pattern: repr, equality and hashing, properties, copies, the bounds
# pos and endpos (negative ones count as 0, like slice bounds), and the
# subject type checks.
import copy
import re


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


print(repr(re.compile("a")))
print(repr(re.compile("a", re.IGNORECASE)))
print(repr(re.compile(b"a", re.LOCALE)))
print(repr(re.compile("a", re.UNICODE)))
print(repr(re.compile("a", re.MULTILINE | re.ASCII)))
print(repr(re.compile("a", re.DOTALL | re.VERBOSE)))
long = repr(re.compile("x" * 300))
print(len(long), long[:14], long[-4:])

a1, a2 = re.compile("a"), re.compile("a")
print(a1 == a2, a1 != a2, hash(a1) == hash(a2), a1 == re.compile("a", re.I), a1 == re.compile(b"a"))
print(re.compile("(?P<x>a)") == re.compile("(?P<y>a)"), a1 == "a")
attempt("ordering:", lambda: a1 < a2)

p = re.compile(r"(?P<word>\w+) (\d+)")
print(p.groups, p.flags == re.UNICODE, p.pattern, p.groupindex, type(p.groupindex).__name__)
print(re.compile("a").groupindex, re.compile("a").groupindex is re.compile("a").groupindex)
def store():
    p.groupindex["x"] = 1


attempt("groupindex store:", store)
attempt("attribute store:", lambda: setattr(p, "flags", 0))
attempt("new pattern:", lambda: re.Pattern())
print(copy.copy(p) is p, copy.deepcopy(p) is p, re.Pattern[str], re.Pattern.__module__)

# Bounds: end = min(len, endpos), start = min(end, pos).
s = re.compile("a")
print(s.search("xa").span(), s.search("xa", 5), s.search("xa", 1).span(), s.search("xa", 0, 1))
print(s.search("xa", -1).span(), s.search("xa", -5, -1), s.match("aaa", 3, 1))
m = re.compile("").match("aaa", 3, 1)
print(m.span(), m.pos, m.endpos)
m = re.compile("b").search("abc", 1)
print(m.pos, m.endpos, re.compile("b").search("abc").pos)
m = re.compile("b").search("abc", -3, 10**6)
print(m.pos, m.endpos)
attempt("pos 2**40:", lambda: s.search("a", 2**40))
attempt("pos float:", lambda: s.search("a", 1.0))
attempt("unknown keyword:", lambda: s.search("a", start=1))
print(s.search(string="xa", pos=1, endpos=2).span())
# A '^' still means the start of the subject, not the start bound.
print(re.compile("^a").search("ba", 1), re.compile("a$").search("ab", 0, 1).span())

print(re.compile("ab").fullmatch("ab").span(), re.compile("ab").fullmatch("abc"),
      re.compile("a*").fullmatch("aab", 0, 2).span())

# Subject types.
attempt("str pattern, bytes:", lambda: s.search(b"abc"))
attempt("bytes pattern, str:", lambda: re.compile(b"a").search("abc"))
attempt("str pattern, int:", lambda: s.match(42))


class Text(str):
    pass


t = Text("xay")
m = s.search(t)
print(m.string is t, type(m.group()).__name__, m.group())
