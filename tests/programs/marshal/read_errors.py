# marshal.loads of damaged and hostile data: every failure is an exception
# with the documented type and message, never a crash, and huge counts
# allocate nothing they cannot fill.
import marshal


def load(label, data, **kw):
    try:
        print(label, ascii(marshal.loads(data, **kw)))
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


load("None", b"N")
load("empty short tuple", b")\x00")
load("zero long", b"l\x00\x00\x00\x00")
load("extra bytes ignored", b"Nxyz")
load("bytearray input", bytearray(b"T"))
load("memoryview input", memoryview(b"F"))
load("str input", "N")
load("empty", b"")
load("short int", b"i\x01\x00\x00")
load("short int64", b"I\x01\x00\x00\x00\x00\x00\x00")
load("short float", b"g\x00\x00\x00")
load("z at the end", b"z")
load("f at the end", b"f")
load("unknown code", b"?")
load("unknown code with flag", b"\xbf")
load("negative tuple count", b"(\xff\xff\xff\xff")
load("negative list count", b"[\xfe\xff\xff\xff")
load("negative set count", b"<\xff\xff\xff\xff")
load("negative frozenset count", b">\xff\xff\xff\xff")
load("negative bytes length", b"s\xff\xff\xff\xff")
load("negative str length", b"u\xff\xff\xff\xff")
load("short str", b"a\x05\x00\x00\x00abc")
load("reference before any", b"r\x00\x00\x00\x00")
load("reference out of range", b"\xa9\x01r\x07\x00\x00\x00")
load("NULL outermost", b"0")
load("NULL in a tuple", b")\x010")
load("digit 0x8000", b"l\x01\x00\x00\x00\x00\x80")
load("top digit 0", b"l\x02\x00\x00\x00\x01\x00\x00\x00")
load("long digits", b"l\xfe\xff\xff\xff\x01\x00\x02\x00")
load("long too short", b"l\xff\xff\xff\x7f\x01\x00")
load("text float", b"f\x041e10")
load("text float nan", b"f\x03NaN")
load("text float garbage", b"f\x03abc")
load("text float separator", b"f\x031_0")
load("text complex", b"x\x011\x04-2.5")
load("lone surrogate", b"u\x03\x00\x00\x00\xed\xa0\x80")
load("overlong NUL", b"u\x02\x00\x00\x00\xc0\x80")
load("bad utf-8 short form", b"z\x01\xff")
load("set with a list", b"<\x01\x00\x00\x00[\x00\x00\x00\x00")
try:
    marshal.loads(b"{[\x00\x00\x00\x00N0")
except TypeError:
    print("dict with a list key TypeError")
load("dict without end", b"{NN")
load("dict", b"{z\x01aNi\x02\x00\x00\x00i\x00\x00\x00\x000")
load("slice", b":NNi\x03\x00\x00\x00")
# Counts far beyond the data: nothing is reserved for them.
load("huge tuple", b"(\x00\x00\x00\x7f")
load("huge flagged tuple", b"\xa8\xff\xff\xff\x7fN")
load("huge flagged list", b"\xdb\xff\xff\xff\x7fN")
load("huge set", b"<\xff\xff\xff\x7fN")
load("huge bytes", b"s\xff\xff\xff\x7fab")
# References to containers still being read.
r = marshal.loads(b"\xdb\x01\x00\x00\x00r\x00\x00\x00\x00")
print("list holding itself", r[0] is r)
r = marshal.loads(b"\xfb\xe9\x01\x00\x00\x00r\x00\x00\x00\x000")
print("dict holding itself", r[1] is r)
r = marshal.loads(b"\xa9\x02\xdb\x00\x00\x00\x00r\x01\x00\x00\x00")
print("shared list", r[0] is r[1])
load("frozenset holding itself", b"\xbe\x01\x00\x00\x00r\x00\x00\x00\x00")
# The nesting budget: 1999 levels around None read, 2000 do not.
print("1999 levels", len(marshal.loads(b")\x01" * 1999 + b"N")))
load("2000 levels", b")\x01" * 2000 + b"N")
load("2000 levels of lists", b"[\x01\x00\x00\x00" * 2000 + b"N")
