# sub and subn with literal, function and template replacements, count,
# empty matches, Match.expand, and the errors of each.
import re


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


b = re.compile("b")
print(b.sub("x", "abcb"), b.subn("x", "abcb"), b.sub("x", "abcb", count=1), b.sub("x", "abcb", 1))
print(b.sub("x", "acd"), b.subn("x", ""), b.sub("", "bbb"))
# A negative count makes no replacement.
print(b.sub("x", "abcb", count=-1), b.subn("x", "abcb", -5))
print(re.compile("x*").sub("-", "abxd"), re.compile("").sub("-", "ab"), re.compile("").subn("-", ""))

print(re.compile("a").sub(lambda m: m.group().upper(), "aba"))
print(re.compile(r"\d").sub(lambda m: str(int(m.group()) * 2), "a1b2c3"))
print(re.compile("a").sub(lambda m: "%d-%d/%d" % (m.start(), m.pos, m.endpos), "bab"))
attempt("function returns None:", lambda: re.compile("a").sub(lambda m: None, "a"))
attempt("function returns int:", lambda: re.compile("a").sub(lambda m: 1, "xa"))


def fails(m):
    raise KeyError("from repl")


attempt("function raises:", lambda: re.compile("a").sub(fails, "a"))

print(re.compile("(a)").sub(r"[\1]", "xa"), re.compile(b"(a)").sub(rb"\1\1", b"a"))
print(re.compile("(a)?b").sub(r"[\1]", "b"))
print(re.compile(r"(?P<k>\w+)=(?P<v>\w+)").sub(r"\g<v>=\g<k>\n", "a=1 b=2"))
print(re.compile("a").sub(r"\g<0>\g<0>", "banana"), re.compile("a").sub(r"\\", "a"))
attempt("bad group:", lambda: re.compile("(a)").sub(r"\2", "a"))
attempt("str repl for bytes:", lambda: re.compile(b"a").sub("x", b"a"))
attempt("bytes repl for str:", lambda: re.compile("a").sub(b"x", "a"))
attempt("count str:", lambda: b.sub("x", "b", "1"))

m = re.compile(r"(\w)(\w)?").match("ab")
print(m.expand(r"\g<0>!"), m.expand(r"\2\1"), re.compile(b"(a)").match(b"ab").expand(rb"<\1>"))
print(repr(re.compile(r"(a)(b)?").match("a").expand(r"[\2]")))
attempt("expand bad group:", lambda: m.expand(r"\3"))
