# The % operator of bytes and bytearray.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(b"%d|%5d|%-5d|%05d|%+d|% d" % (42, 42, 42, -42, 7, 7))
print(b"%x %X %#x %#o %o %i %u" % (255, 255, 255, 8, 8, -3, 9))
print(b"%.3f %e %g %#.0f %010.2f" % (3.14159, 1234.5, 0.0001, 2.0, -3.5))
print(b"%s and %b" % (b"bytes", bytearray(b"array")))
print(b"%-5b|" % b"ab", b"%5s|" % b"ab", b"%.1b" % b"ab", b"%*d" % (-4, 7), b"%.*s" % (2, b"abc"))
print(b"%c%c%c" % (104, b"i", bytearray(b"!")), b"%3c|" % 65, b"%%", b"%% %d" % 1)
print(b"%a %r" % ("\xe9", b"x"), b"%5a|" % "a", b"%.2a" % "abc")
print(b"%d" % 3.9, b"%d" % True, b"%x" % -255)

class BytesLike:
    def __bytes__(self):
        return b"custom"
class Index:
    def __index__(self):
        return 66
print(b"%s %c %x" % (BytesLike(), Index(), Index()))

print(b"%(a)s-%(b)d" % {b"a": b"x", b"b": 5}, b"%((a))s" % {b"(a)": b"nested"})
print(b"abc" % (), b"abc" % [1], b"abc" % {}, b"%s" % (b"one",))

ba = bytearray(b"%d-%s")
r = ba % (1, b"z")
print(r, type(r).__name__)
e = bytearray(b"plain")
r2 = e % ()
print(r2, r2 == e, r2 is e)

show(lambda: b"%" % ())
show(lambda: b"%(a" % {})
show(lambda: b"%s %s" % (1, 2))
show(lambda: b"%d" % "x")
show(lambda: b"%x" % 3.0)
show(lambda: b"%c" % 256)
show(lambda: b"%c" % b"ab")
show(lambda: b"%c" % bytearray(b""))
show(lambda: b"%c" % "a")
show(lambda: b"%f" % "x")
show(lambda: b"%(a)s %s" % {b"a": 1})
show(lambda: b"%s" % {b"k": 1})
show(lambda: b"abc" % 5)
show(lambda: b"%d %d" % (1,))
show(lambda: b"%d" % (1, 2))
show(lambda: b"%y" % 1)
show(lambda: b"%s %y" % ())
show(lambda: b"%(k)s" % {"k": b"v"})
show(lambda: b"%(a)s" % (1,))
show(lambda: b"%*d" % ("x", 1))
show(lambda: 5 % bytearray(b"x"))
show(lambda: b"%s" % "text")
