# repr, ascii, format, chr, ord, bin, hex and oct, with their errors.
def show(f, *args):
    try:
        print(repr(f(*args)))
    except (TypeError, ValueError, OverflowError) as e:
        print(type(e).__name__ + ":", e)

class Index:
    def __index__(self):
        return 10

for f in (bin, oct, hex):
    for v in (0, 5, -5, 255, -8, 2**70, Index(), True):
        show(f, v)
show(hex, 1.0)
show(bin, "1")

show(chr, 65)
show(chr, 0xe9)
show(chr, 0x20ac)
show(chr, 0x1f600)
show(chr, 0x10ffff)
show(chr, 0x110000)
show(chr, -1)
show(chr, 2**40)
show(chr, Index())
show(chr, "a")

show(ord, "a")
show(ord, "\u20ac")
show(ord, "\U0001f600")
show(ord, b"A")
show(ord, "")
show(ord, "ab")
show(ord, b"ab")
show(ord, 5)

show(repr, "it's")
show(repr, [1, "a", None])
show(ascii, "plain")
show(ascii, "caf\xe9")
show(ascii, "\u20ac")
show(ascii, "\U0001f600")
show(ascii, ["\xe9"])
print(ascii("\xe9") == "'\\xe9'")

class Fmt:
    def __format__(self, spec):
        return "fmt(" + spec + ")"

class BadFmt:
    def __format__(self, spec):
        return 5

show(format, 5)
show(format, "abc")
show(format, Fmt(), "spec")
show(format, Fmt())
show(format, BadFmt())
show(format, 5, 5)
show(format, object(), "x")
