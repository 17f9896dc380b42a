# Appending to a str held by a local: other holders of the old text, and
# constants, never see the change.
s = "ab"
t = s
s += "c"
s = s + "d"
print(s, t, s == "abcd", hash(s) == hash("abcd"))


def grow():
    s = "ab"
    s += "c"
    s = s + "d"
    return s


print(grow(), grow(), "ab")


def build(n):
    parts = ""
    seen = []
    for i in range(n):
        parts += str(i)
        if i == 2:
            seen.append(parts)
    return parts, seen


print(build(6), build(6))
d = {"key": 1}


def keyed():
    k = "key"
    k += "x"
    k += "y"
    return k


print(keyed(), d, d["key"])
u = "é"
u += "a"
u += "\U0001F600"
print(u, len(u))
