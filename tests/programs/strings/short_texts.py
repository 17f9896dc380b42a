# Texts around the sizes where a str's text stops fitting in its own record
# (16 bytes of UTF-8 on 32-bit targets, 24 on 64-bit ones), or the 8 bytes an
# exact str's block cut to fit a 1-8 byte text holds: every operation
# must see the same characters whichever form holds them. Each case is a
# text of B bytes made of one kind of character with single ASCII letters
# spread between them; its line shows the character count and either "ok"
# or the checks that failed.
import sys

WIDE = {
    "ascii": "a",
    "two": "\u00e9",
    "three": "\u20ac",
    "four": "\U0001f600",
    "surrogate": "\udc80",
}


def build_chars(c, nbytes):
    width = len(c.encode("utf-8", "surrogatepass"))
    m = nbytes // width
    chars = [c] * m
    for j in range(nbytes - m * width):
        chars.insert(2 * j + 1, "b")
    return chars


def check(name, chars):
    bad = []
    s = "".join(chars)
    # The same text made another way: from its encoded bytes.
    t = s.encode("utf-8", "surrogatepass").decode("utf-8", "surrogatepass")
    n = len(chars)
    if len(s) != n or len(t) != n:
        bad.append("len")
    if any(s[i] != chars[i] or s[-1 - i] != chars[n - 1 - i] for i in range(n)):
        bad.append("index")
    for i, j in ((0, n), (1, n - 1), (2, n), (0, n - 3), (n // 2, n), (3, 5)):
        if s[i:j] != "".join(chars[i:j]) or s[i:j] != t[i:j]:
            bad.append("slice %d:%d" % (i, j))
    if list(s[::-1]) != chars[::-1] or list(s[1::2]) != chars[1::2]:
        bad.append("step slice")
    if s != t or not (s == t) or s is t:
        bad.append("equality")
    if hash(s) != hash(t) or hash(s[1:]) != hash(t[1:]) or hash(s + "x") != hash(t + "x"):
        bad.append("hash")
    if not (s[:-1] < s < s + "\x00") or s > t or s < t:
        bad.append("order")
    d = {t: 1}
    if d.get(s) != 1 or s not in {t}:
        bad.append("dict")
    if s + s != "".join(chars + chars) or len(s + t) != 2 * n or (s + t)[n:] != t:
        bad.append("concat")
    if "|".join(chars).split("|") != chars or "".join([s, "", t]) != s + t:
        bad.append("join")
    if s.encode("utf-8", "surrogatepass") != t.encode("utf-8", "surrogatepass"):
        bad.append("encode")
    if s.find(chars[-1]) != chars.index(chars[-1]) or s.rfind(chars[0]) != n - 1 - chars[::-1].index(chars[0]):
        bad.append("find")
    # Grown one character at a time in place, across the size limit.
    g = ""
    for i, c in enumerate(chars):
        g += c
        if len(g) != i + 1 or g[-1] != c or g != s[: i + 1]:
            bad.append("append at %d" % i)
            break
    if hash(g) != hash(s):
        bad.append("appended hash")
    h = s[:2]
    h += h
    if h != s[:2] * 2:
        bad.append("self append")
    if "surrogate" not in name:
        if sys.intern(s) is not sys.intern(t) or sys.intern(t) != s:
            bad.append("intern")
    return s, bad


for name, c in WIDE.items():
    for nbytes in (7, 8, 9, 15, 16, 17, 23, 24, 25):
        s, bad = check(name, build_chars(c, nbytes))
        print(name, nbytes, len(s), "ok" if not bad else " ".join(bad))

# A text whose head is ASCII and tail is not, sliced at every point.
s = "abcdefghijklmnopqrstu" + "\u00e9\u20ac\U0001f600"
cut = [s[:i] + s[i:] == s and len(s[:i]) == i for i in range(len(s) + 1)]
print(len(s), all(cut), s[-3:] == "\u00e9\u20ac\U0001f600", s[20:22])
