# findall with no, one and several groups, finditer, split with and without
# groups and maxsplit, and empty matches in all three.
import re


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


print(re.compile("a").findall("banana"))
print(re.compile("a|(b)").findall("ab"))
print(re.compile("(a)(b)?").findall("aab"))
print(re.compile("(a)(b)").findall("xyz"))
print(re.compile("").findall("abc"))
print(re.compile("x*").findall("axxb"))
print(re.compile("a").findall("aaa", 1, 2), re.compile("a").findall("aaa", 5))
print(re.compile(r"\d+").findall("a1b22c333", pos=2, endpos=7))

print([m.span() for m in re.compile("a").finditer("aa")])
print([m.span() for m in re.compile("").finditer("ab")])
print([m.span() for m in re.compile("x*").finditer("axxb")])
print([(m.pos, m.endpos) for m in re.compile("a").finditer("banana", 2, 5)])
it = re.compile("a").finditer(42)
print(type(it).__name__)
attempt("first next:", lambda: next(it))
it = re.compile("a").finditer("a")
print(next(it).span(), next(it, "done"), next(it, "done"))

print(re.compile(",").split("a,b,c"))
print(re.compile(",").split("a,b,c", maxsplit=1), re.compile(",").split("a,b,c", 1))
print(re.compile(",").split("a,b,c", maxsplit=-1))
print(re.compile("(,)").split("a,b"))
print(re.compile("(,)|(;)").split("a;b"))
print(re.compile("x*").split("axbc"))
print(re.compile("").split("ab"))
print(re.compile(",").split(",a,"))
print(re.compile(",").split(""), re.compile("").split(""))
attempt("maxsplit str:", lambda: re.compile(",").split("a,b", "1"))
attempt("pos keyword:", lambda: re.compile(",").split("a,b", pos=1))
