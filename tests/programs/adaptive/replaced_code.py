# A code object copied with code.replace() after its instructions
# specialised starts from the base forms: the copy may name other globals
# and attributes, which the caches were not written for. Functions sharing
# one code object with other globals read their own globals.
ALPHA = "alpha"
BETA = "beta"
code = renamed = other = elsewhere = None

class Pair:
    first = "first"
    second = "second"

def pick(p):
    return ALPHA, p.first

p = Pair()
for _ in range(5):
    pick(p)
code = pick.__code__
renamed = code.replace(co_names=tuple({"ALPHA": "BETA", "first": "second"}.get(n, n) for n in code.co_names))
other = type(pick)(renamed, globals())
print(pick(p), other(p))
print(renamed.co_code == code.co_code, renamed._co_code_adaptive == renamed.co_code)
print(code._co_code_adaptive != code.co_code)

elsewhere = type(pick)(code, {"ALPHA": "alpha elsewhere"})
for _ in range(5):
    print(elsewhere(p), pick(p))
