# Search, count, partition, prefix tests, split, strip, join, replace and
# splitlines of str.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

# find / rfind / index / count with ranges
s = "abc"
print(s.find(""), s.find("", 3), s.find("", 4), s.rfind(""))
print(s.count(""), s.count("", 3), s.count("", 4))
print("aaaa".count("aa"), "aaaa".find("aa"), "aaaa".rfind("aa"))
print(s.find("c", -10**30), s.find("c", None, None), s.rfind("a", 1), s.find("b", -2))
print(s.find("c", 0, -1), s.count("a", 10**30))
show(lambda: s.index("x"))
show(lambda: s.rindex("x"))
show(lambda: s.find("a", 1.0))
show(lambda: s.find("a", start=1))
show(lambda: s.find(1))
show(lambda: s.find())
# character indices in a text mixing 1-, 2-, 3- and 4-byte characters
m = "a\u00e9\u20ac\U0001f600b\u20ac"
print(m.find("b"), m.find("\u20ac"), m.rfind("\u20ac"), m.find("\u20ac", 3), m.index("\U0001f600"))
print(m.count("\u20ac"), m.count("\u20ac", 0, 5), m.rindex("\u20ac", 0, 5))
sur = "x\ud800y"
print(sur.find("\ud800"), sur.find("y"), len(sur))

# partition
p = "abc".partition("b")
sep = "b"
print(p, "abc".partition(sep)[1] is sep)
print("abc".partition("x"), "abc".rpartition("x"))
print("aaa".rpartition("aa"), "aaa".partition("aa"))
print("a.b.c".partition("."), "a.b.c".rpartition("."))
show(lambda: "abc".partition(""))
show(lambda: "abc".rpartition(3))

# startswith / endswith / removeprefix / removesuffix
print(s.startswith(""), s.startswith("a"), s.startswith(("x", "ab")), s.startswith(()))
print(s.startswith("b", 1), s.startswith("b", -2), s.startswith("", 5), s.startswith("", 3))
print(s.startswith(1, 2, 1), s.startswith("a", True), s.startswith("c", 10**30), s.startswith("a", -10**30))
print(s.startswith(("a", 1)), s.endswith("bc"), s.endswith("b", 0, 2), s.endswith(("x", "c")))
show(lambda: "xbc".startswith(("a", 1)))
show(lambda: s.endswith(1))
show(lambda: s.startswith("a", 1.5))
print("abc".removeprefix("ab"), "abc".removeprefix("x"), "abc".removesuffix("bc"), "abc".removesuffix(""))
show(lambda: "abc".removeprefix(None))

# split / rsplit
print("".split(","), "".split(), "   ".split(), "a,b,,c,".split(","))
print("a,b,c".split(",", 1), "a,b,c".rsplit(",", 1), "a,b,c".split(",", 0))
t = "  a b c  "
print(t.split(None, 1), t.rsplit(None, 1), t.split(maxsplit=0), "   ".split(None, 0))
print(t.split(), t.rsplit(), "a  b".split(" "), "a  b".rsplit(" "))
print("1<>2<>3".split("<>"), "1<>2<>3".rsplit("<>", 1), "abc".split("\u00e9"))
print("a\u00a0b\u2028c\x85d\x1ce".split(), "a\u200bb".split())
print("x \ud800 y".split(), "\u00e9,\u00e8".split(","))
show(lambda: "a".split(""))
show(lambda: "a".rsplit(""))
show(lambda: "a b".split(None, "1"))
show(lambda: "a b".split(sep=1))

# strip
print("xxhixx".strip("x"), repr("ab".strip("ba")), "abc".strip(""), repr(" \t\n hi \u3000".strip()))
print("aab".strip("\u00e9a"), repr("a\u00e9".strip("\u00e9a")), "  hi ".lstrip(), "  hi ".rstrip() + "|")
print("\u00a0x\u00a0".strip(), "\u200bx".strip() == "\u200bx", "xyxzx".lstrip("x"), "xyxzx".rstrip("x"))
w = "word"
print(w.rstrip() is w, w.lstrip() is w, w.strip() == w, w.strip(None))
show(lambda: "x".strip(1))
show(lambda: "x".strip(chars="x"))

# join
print(repr("".join([])), ",".join(["a", "b", "c"]), "-".join("xyz"), ", ".join(("1", "2")))
one = "solo"
print(",".join([one]) is one, ",".join(x for x in ["p", "q"]), "".join({"k": 1}))
class S(str):
    pass
j = ",".join([S("sub")])
print(j, type(j).__name__)
show(lambda: ",".join(["a", 1, "b"]))
show(lambda: ",".join(5))
class BadHint:
    def __iter__(self):
        return self
    def __next__(self):
        raise StopIteration
    def __length_hint__(self):
        raise RuntimeError("no hint")
show(lambda: ",".join(BadHint()))
hs = "".join(["\ud800", "\udc00"])
print(len(hs), hs == "\ud800\udc00")

# replace
print("abc".replace("", "-"), "abc".replace("", "-", 2), "abc".replace("", "-", 0))
print(repr("".replace("", "x")), repr("".replace("a", "x")), "aaaaa".replace("aa", "b"), "aaaaa".replace("aa", "b", 1))
print("a.b.c".replace(".", "::"), "abc".replace("x", "y"), "h\u00e9llo".replace("\u00e9", "e"), "abab".replace("ab", "", count=1))
show(lambda: "a".replace("a", 1))
try:
    "a".replace("a", "b", 2**40)
except OverflowError:
    print("OverflowError")

# splitlines
print("".splitlines(), "\n".splitlines(), "a\r\nb".splitlines(), "a\r\nb".splitlines(True))
print("a\x1cb\x85c\u2028d\x1fe".splitlines(), "a\rb\n\nc\n".splitlines(), "a\n".splitlines(keepends=1))
print("a\ud800b\nc".splitlines() == ["a\ud800b", "c"], "x\x0by\x0cz".splitlines())
show(lambda: "a".splitlines("yes"))

# searches from the right over periodic texts
print("abababab".rfind("abab"), "abcabcab".rfind("cab"), "aabaabaa".rfind("aabaa"), "xaaay".rfind("aab"))
print("abababab".rfind("abab", 0, 7), "aaaaaaaaab".rfind("aaab"), "baaaaaaaaa".rfind("baaa"), "ab-ab-ab".rsplit("ab"))
print("\u20ac\u20ac\u20ac\u20ac".rfind("\u20ac\u20ac"), "\u00e9a\u00e9a\u00e9".rindex("a\u00e9"), "x\u00e9\u00e9y".rpartition("\u00e9"))
try:
    ("a" * 100000).replace("a", "b" * 30000)
except MemoryError:
    print("MemoryError")
# pieces take the kind of their own text
print("\u00e9,ab".split(",")[1].isascii(), "\u00e9|ab".partition("|")[2].isascii(), "\u00e9 ab".split()[1].isascii())
print("\ud800,\u00e9t\u00e9".split(",")[1].isidentifier(), "\ud800\n\u00e9t\u00e9".splitlines()[1].isidentifier())
# a list subclass joins through its own iteration
class L(list):
    def __iter__(self):
        return iter(["x", "y"])
print(",".join(L(["a"])), ",".join(tuple(L(["a"]))))

# find, rfind and count against slice-by-slice searches over small periodic texts
seed = 12345
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
bad = 0
for trial in range(400):
    text = "".join("ab\u00e9"[rnd(3)] for _ in range(rnd(12)))
    sub = "".join("ab\u00e9"[rnd(3)] for _ in range(1 + rnd(4)))
    hits = [i for i in range(len(text) - len(sub) + 1) if text[i:i + len(sub)] == sub]
    first = hits[0] if hits else -1
    last = hits[-1] if hits else -1
    n, pos = 0, 0
    while True:
        i = text.find(sub, pos)
        if i < 0:
            break
        n, pos = n + 1, i + len(sub)
    if text.find(sub) != first or text.rfind(sub) != last or text.count(sub) != n:
        bad += 1
    if sub.join(text.rsplit(sub)) != text or sub.join(text.rsplit(sub, 2)) != text or len(text.rsplit(sub)) != n + 1:
        bad += 1
print("mismatches:", bad)
