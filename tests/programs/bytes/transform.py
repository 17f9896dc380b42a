# strip, translate/maketrans, expandtabs, padding, zfill, ASCII case mapping
# and predicates, hex/fromhex of bytes.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(b" \t\n\x0b\x0c\rx \r".strip(), b"\xc2\xa0x\xc2\xa0".strip(), b"\xc3\xa9".strip(b"\xe9"))
print(b"xxaxx".lstrip(b"x"), b"xxaxx".rstrip(bytearray(b"x")), b"abc".strip(b"cab"), b"ab".strip(None))
class B(bytes):
    pass
s = B(b"ab")
print(s.rstrip() is s, s.lstrip() is s, type(s.strip()).__name__)
x = b"abc"
print(x.rstrip() is x, x.lstrip(b"z") is x)
show(lambda: b"a".strip("a"))

t = bytes.maketrans(b"abc", b"xyz")
print(len(t), t[97:100], bytes.maketrans(b"aa", b"xy")[97], bytearray.maketrans(b"a", b"b")[97])
print(b"abcabc".translate(t), b"abcabc".translate(t, b"b"), b"abc".translate(None, delete=b"ac"))
show(lambda: bytes.maketrans(b"ab", b"x"))
show(lambda: b"abc".translate(b"x" * 255))
show(lambda: b"abc".translate(b"x" * 255, 5))

print(b"a\tb".expandtabs(4), b"a\tb".expandtabs(0), b"ab\tc\n\td".expandtabs(), b"\r\t|".expandtabs(tabsize=2))

print(b"a".center(4, b"*"), b"ab".center(5, b"*"), b"abc".center(2), b"a".center(3))
print(b"a".ljust(3, bytearray(b"-")), b"a".rjust(3), b"abc".rjust(-1))
show(lambda: b"a".ljust(3, "-"))
show(lambda: b"a".center(3, b"--"))
show(lambda: b"a".rjust(3.0))
print(b"-42".zfill(5), b"+7".zfill(3), b"42".zfill(1), b"".zfill(2), b"x".zfill(-3))

print(b"aBc\xe9".lower(), b"aBc\xe9".upper(), b"aBc".swapcase(), b"hELLO wORLD".capitalize())
print(b"they're bill's friends".title(), b"\xe9a".title(), b"".upper())

preds = ["isalnum", "isalpha", "isascii", "isdigit", "islower", "isspace", "istitle", "isupper"]
for v in [b"", b"abc", b"ABC", b"a1", b"12", b" \t", b"\xe9", b"Ab Cd", b"AB cd", b"a-b"]:
    line = repr(v)
    for p in preds:
        line += " " + str(int(getattr(v, p)()))
    print(line)

print(b"\x01\x02\x03".hex(), b"\x01\x02\x03".hex("-", 2), b"\x01\x02\x03".hex("-", -2))
print(b"\xab\xcd\xef".hex(b":"), b"\xab\xcd\xef".hex(":", 5), b"".hex(":"), b"\x01\x02".hex(sep=" ", bytes_per_sep=0))
print(b"\x01\x02\x03\x04\x05".hex(":", 2), b"\x01\x02\x03\x04\x05".hex(":", -2))
show(lambda: b"a".hex("--"))
show(lambda: b"a".hex("\xe9"))
show(lambda: b"a".hex(5))

print(bytes.fromhex(" 0a 0B"), bytes.fromhex(b"ff00"), bytes.fromhex(""), bytearray.fromhex("6162"))
print(type(B.fromhex("61")).__name__, B.fromhex("61"), bytes.fromhex(bytearray(b"7a")))
show(lambda: bytes.fromhex("0 a"))
show(lambda: bytes.fromhex("abc"))
show(lambda: bytes.fromhex("zz"))
show(lambda: bytes.fromhex("\xe9 0"))
show(lambda: bytes.fromhex(5))
