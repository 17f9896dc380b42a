# re.Match: groups by number and by name, defaults for groups that did not
# take part, spans, lastindex / lastgroup, regs, subscription, repr, copies
# and the "no such group" errors.
import copy
import re


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


m = re.compile(r"(a)|(b)").match("b")
print(m.groups(), m.groups("x"), m.span(1), m.span(2), m.start(1), m.end(2), m.span())
print(m.lastindex, m.lastgroup, m.regs, m.group(), m.group(0, 2), m[2], m[1])
for g in (3, -1, 2**40, [1], "zz", 1.0):
    attempt("group(%r):" % (g,), lambda: m.group(g))
attempt("span(3):", lambda: m.span(3))
attempt("start('x'):", lambda: m.start("x"))
attempt("m[5]:", lambda: m[5])
print(m.group(True), m.group(False))

n = re.compile(r"(?P<first>\w+) (?P<last>\w+)?(?P<tail>!)?").match("Jane Doe")
print(n.group("first"), n["last"], n.group("first", 2, "tail"), n.span("last"))
print(n.groupdict(), n.groupdict(""), n.groups(), n.groups(0))
print(n.lastindex, n.lastgroup)
attempt("groupdict keyword:", lambda: n.groupdict(default=""))
attempt("groups keyword:", lambda: n.groups(default=""))
attempt("group keyword:", lambda: n.group(g=1))
attempt("two defaults:", lambda: n.groups(1, 2))

# lastindex is the group that closed last; lastgroup its name, if any.
k = re.compile(r"(a)(?P<n>b)(c)").match("abc")
print(k.lastindex, k.lastgroup)
k = re.compile(r"((a)b)").match("ab")
print(k.lastindex, k.regs)
print(re.compile("a").match("a").lastindex, re.compile("a").match("a").lastgroup)

print(repr(re.compile("b").search("abc")))
print(repr(re.compile(b"b").search(b"abc")))
print(repr(re.compile("").match("abc")))
print(repr(re.compile(r"'").search("a'b")))

w = re.compile("b").search("abc", 1, 3)
print(w.pos, w.endpos, w.re.pattern, w.string)
print(copy.copy(w) is w, copy.deepcopy(w) is w, re.Match[str], re.Match.__module__)
attempt("new match:", lambda: re.Match())
attempt("attribute store:", lambda: setattr(w, "pos", 0))
