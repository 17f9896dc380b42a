# UnicodeEncodeError, UnicodeDecodeError and UnicodeTranslateError: their
# attributes, str() in the single and range forms, and argument errors.

e = UnicodeEncodeError("ascii", "a\xe9", 1, 2, "ordinal not in range(128)")
print(e.encoding, repr(e.object), e.start, e.end, e.reason, len(e.args))
print(str(e))
print(str(UnicodeEncodeError("ascii", "a\xe9", 0, 2, "ordinal not in range(128)")))
print(str(UnicodeEncodeError("ascii", "\u20ac", 0, 1, "r")), "|", str(UnicodeEncodeError("ascii", "\U0001f600", 0, 1, "r")))

d = UnicodeDecodeError("utf-8", b"\xff", 0, 1, "invalid start byte")
print(d.encoding, d.object, d.start, d.end, d.reason)
print(str(d))
print(str(UnicodeDecodeError("utf-8", b"ab\x80\x81", 2, 4, "invalid continuation byte")))
d = UnicodeDecodeError("utf-8", b"\x01\x02", 1, 2, "r")
print(type(d.object).__name__, d.object, str(d))

t = UnicodeTranslateError("\U0001f600", 0, 1, "r")
print(repr(t.object), t.start, t.end, t.reason, str(t))
print(str(UnicodeTranslateError("abc", 0, 3, "bad")))

print(issubclass(UnicodeDecodeError, UnicodeError), issubclass(UnicodeError, ValueError))
u = UnicodeError("m")
print(u.args, str(u))

# start and end as set by the program
e = UnicodeEncodeError("ascii", "xyz", 1, 2, "r")
e.start = "no"
print(str(e))
e.start = 0
e.end = 3
print(str(e))
e.reason = "changed"
print(str(e))
e.object = None
print(repr(str(e)))

for cls, args in ((UnicodeEncodeError, ("ascii", "x", 0, 1)),
                  (UnicodeTranslateError, ("x", 0, 1, "r", "extra")),
                  (UnicodeDecodeError, ("utf-8", "text", 0, 1, "r")),
                  (UnicodeEncodeError, ("ascii", b"x", 0, 1, "r")),
                  (UnicodeEncodeError, (1, "x", 0, 1, "r"))):
    try:
        cls(*args)
    except TypeError as err:
        print("TypeError:", err)

try:
    raise UnicodeDecodeError("utf-8", b"\xc3", 0, 1, "unexpected end of data")
except ValueError as err:
    print(type(err).__name__, err)
