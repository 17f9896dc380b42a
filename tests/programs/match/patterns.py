# Every pattern kind: literals, captures, wildcards, sequences with and
# without stars, mappings with rest, classes with positional and keyword
# sub-patterns, alternatives, guards and the order cases are tried in.

def describe(x):
    match x:
        case None:
            return "none"
        case True:
            return "true"
        case 0 | 0.0:
            return "zero"
        case -1:
            return "minus one"
        case 1+2j:
            return "complex"
        case "a" "b":
            return "ab"
        case b"raw":
            return "bytes"
        case []:
            return "empty sequence"
        case [n] if n > 100:
            return f"one big {n}"
        case [n]:
            return f"one {n}"
        case [first, *rest] if not rest:
            return "unreachable"
        case (a, b):
            return f"pair {a} {b}"
        case [first, *_, last]:
            return f"first {first} last {last}"
        case {"kind": "point", "x": px, "y": py}:
            return f"point {px},{py}"
        case {"kind": k, **others}:
            return f"kind {k} with {sorted(others.items())}"
        case {}:
            return "some mapping"
        case str() as s:
            return f"str {s!r}"
        case int(i) | float(i):
            return f"number {i}"
        case _:
            return f"other {type(x).__name__}"

for value in [None, True, False, 0, 0.0, -1, 1+2j, "ab", b"raw", [], (), [500], [5], (1, 2), [1, 2, 3, 4],
              {"kind": "point", "x": 1, "y": 2, "z": 3}, {"kind": "line", "a": 1, "b": 2}, {"x": 1}, {},
              "text", 7, 2.5, {1, 2}, range(3), "a"]:
    print(repr(value), "->", describe(value))

# Strings and bytes are never sequence subjects.
for value in ("xy", b"xy"):
    match value:
        case [a, b]:
            print("sequence", a, b)
        case _:
            print("not a sequence:", type(value).__name__)

# Star captures collect a list; a star in the middle; nested patterns.
match (1, 2, 3, 4, 5):
    case (a, *middle, z):
        print(a, middle, z, type(middle).__name__)
match [1, [2, [3, 4]], {"k": (5, 6)}]:
    case [x, [y, [*zs]], {"k": (p, q)}]:
        print(x, y, zs, p, q)
match range(5):
    case [*all_items]:
        print(all_items)

# Captures by "as", on or-patterns and the values bound after a match.
match [3, 4]:
    case [int() | str() as v, (4 | 5) as w]:
        print("as:", v, w)

# An or-pattern binding the same names in a different order.
for point in ((1, "x"), ("y", 2)):
    match point:
        case (int(n), str(s)) | (str(s), int(n)):
            print("n =", n, "s =", s)

# A guard that fails moves on to the next case; names bound before the
# guard stay bound.
match 5:
    case v if v > 10:
        print("big")
    case v if v > 1:
        print("medium", v)
match 3:
    case w if w > 10:
        print("never")
    case _:
        print("w still bound:", w)

# A capture of the whole subject is the only case.
match 42:
    case everything:
        print("everything", everything)

# Value patterns through dotted names compare with ==.
class Color:
    RED = 1
    GREEN = 2

for c in (1, 2, 3):
    match c:
        case Color.RED:
            print("red")
        case Color.GREEN:
            print("green")
        case other:
            print("no color", other)

# A value pattern uses ==, a singleton pattern uses identity.
match 1.0:
    case 1:
        print("1.0 == 1")
match 1:
    case True:
        print("wrong")
    case _:
        print("1 is not True")

# The subject is evaluated once.
calls = []
def subject():
    calls.append(1)
    return [1, 2]
match subject():
    case [1]:
        pass
    case [1, 2, 3]:
        pass
    case [1, 2]:
        print("matched once evaluated:", len(calls))

# A mapping pattern of only a rest capture copies the whole mapping.
match {"a": 1}:
    case {**rest}:
        print(rest, type(rest).__name__)
