# The name fields of a code record (co_names, the slot names, the file,
# function and qualified names) read from marshal data: written plainly,
# written with the reference flag, given as a back reference to an
# earlier str, or not a str at all. Each name comes back as the interned
# str of its text.
import marshal
import sys

def f(a):
    return a.real + a.café

code = f.__code__
data = marshal.dumps(code)
# The record: type byte, five counts, the units as bytes, then the
# constants tuple, the names tuple and the slot-names tuple.
consts_at = 1 + 5 * 4 + 1 + 4 + len(code.co_code)
assert data[consts_at:consts_at + 1] == b"("
count = int.from_bytes(data[consts_at + 1:consts_at + 5], "little")
# Every constant of f is one byte long (None) in this layout.
assert data[consts_at + 5:consts_at + 5 + count] == b"N" * count
names_at = consts_at + 5 + count
assert data[names_at:names_at + 1] == b"("
real_at = names_at + 5
assert data[real_at:real_at + 6] == b"z\x04real"
cafe_at = real_at + 6
slots_at = data.index(b"(\x01\x00\x00\x00z\x01a", cafe_at)


def load(label, blob):
    try:
        c = marshal.loads(blob)
    except ValueError as e:
        print(label, "ValueError:", e)
        return None
    interned = all(n is sys.intern(n) for n in c.co_names + c.co_varnames + (c.co_name, c.co_qualname))
    print(label, c.co_names, c.co_varnames, c.co_qualname, interned)
    return c


def flagged(at):
    return data[:at] + bytes([data[at] | 0x80]) + data[at + 1:]


print(load("plain", data) == code)
print(load("names tuple with the reference flag", flagged(names_at)) == code)
print(load("constants tuple with the reference flag", flagged(consts_at)) == code)
# 'real' recorded, then named again by reference as the one slot name.
blob = flagged(real_at)
blob = blob[:slots_at + 5] + b"r" + (1).to_bytes(4, "little") + blob[slots_at + 8:]
c = load("slot name by reference", blob)
print(c.co_varnames[0] is c.co_names[0])
# An int where a name belongs.
load("int as a name", data[:real_at] + b"i" + (7).to_bytes(4, "little") + data[real_at + 6:])
load("int as the slot-names tuple", data[:slots_at] + b"i" + (7).to_bytes(4, "little") + data[slots_at + 8:])
