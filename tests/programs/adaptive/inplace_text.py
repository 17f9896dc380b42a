# Text added in place to a local (s += t followed by the store into s) grows
# the str only when nothing else holds it; hashes, lengths and indexing
# follow the new text; other operands take the generic path.
def grow(parts):
    s = ""
    for p in parts:
        s += p
    return s

def grow_kept(parts):
    s = "start"
    kept = []
    for p in parts:
        kept.append(s)
        s += p
    return s, kept

def hashed(parts):
    s = "k"
    seen = {}
    for p in parts:
        seen[s] = len(s)
        s += p
        seen[s] = len(s)
    return seen

def doubled(n):
    s = "ab"
    for _ in range(n):
        s = s + s
    return s

print(grow(["ab"] * 50) == "ab" * 50, len(grow(["ab"] * 50)))
mixed = grow(["a", "é", "日本", "", "z"] * 3)
print(mixed, len(mixed), mixed[1], mixed[-2], mixed[3:5], mixed.find("z"))
s, kept = grow_kept(["1", "2", "3"])
print(s, kept)
seen = hashed(["a", "b", "c"])
print(seen, seen["k" + "ab"], "kabc" in seen)
print(len(doubled(10)), doubled(3))
print(grow(["\ud800", "x"]) == "\ud800x", len(grow(["a", "\udc00", "b"])))
surrogates = grow(["\ud83d", "\ude00"])
print(len(surrogates), surrogates == "\ud83d\ude00")

def add_to(acc, items):
    for x in items:
        acc += x
    return acc

print(add_to("", ["x", "y"]), add_to("", ["x", "y"]))
alias = [0]
result = add_to(alias, [[1], [2]])
print(result, alias, result is alias)
print(add_to(0, [1, 2]), add_to((), [(1,), (2,)]))
try:
    add_to("", ["a", 1])
except TypeError as e:
    print("TypeError:", e)

# Adding an empty text keeps the very same object, also while another name
# holds it.
def add_empty(n):
    s = "shared"
    other = s
    same = 0
    for _ in range(n):
        before = s
        s += ""
        same += s is before
    return same, s is other

print(add_empty(40))
