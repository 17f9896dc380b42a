# Scanners: each search() or match() continues where the previous call
# ended; after an empty match the next call refuses another empty match at
# the same position; a failed call leaves the scanner exhausted.
import re


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


def spans(scanner, method, n):
    out = []
    for _ in range(n):
        m = getattr(scanner, method)()
        out.append(m and m.span())
    return out


p = re.compile("X")
s = p.scanner("aXbX")
print(type(s).__name__, type(s).__module__, s.pattern is p)
print(spans(s, "search", 4))
print(spans(re.compile("").scanner("ab"), "search", 4))
print(spans(re.compile("a").scanner("aab"), "match", 4))
print(spans(re.compile("a*").scanner("aab"), "match", 3))
print(spans(re.compile("a").scanner("aaa", 3, 1), "search", 2))
print(spans(re.compile("a").scanner("aaaa", 1, 3), "search", 3))
m = re.compile("a").scanner("xxa", 1).search()
print(m.pos, m.endpos, m.span())
print(spans(re.compile("é|𝄞").scanner("xé𝄞y"), "search", 3))
print(spans(re.compile(b"b").scanner(bytearray(b"abcb")), "search", 3))
s = re.compile("a").scanner(b"xa")
attempt("str pattern over bytes:", s.search)
attempt("again:", s.search)
attempt("argument:", lambda: re.compile("a").scanner("a").search(1))
attempt("new scanner:", lambda: type(s)())
