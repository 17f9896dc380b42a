# str.maketrans, str.translate and str.encode.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(str.maketrans("ab", "xy"), str.maketrans("ab", "xy", "b"), "".maketrans("aa", "xy"))
print(str.maketrans({"a": 1, 98: "B", True: None}), str.maketrans({2**40: "z"}), str.maketrans({}))
show(lambda: str.maketrans("abc", "xy"))
show(lambda: str.maketrans(1, "xy"))
show(lambda: str.maketrans("ab"))
show(lambda: str.maketrans({"ab": 1}))
show(lambda: str.maketrans({1.5: 1}))
show(lambda: str.maketrans("a", None))
show(lambda: str.maketrans())
src = {"q": 1}
str.maketrans(src)
print(src)

table = str.maketrans("ab", "xy")
print("abc".translate(table), "abc".translate({97: None}), "abc".translate({97: "XYZ"}), "abc".translate({}))
print("abc".translate(["A", "B", "C"] * 40), "\u00e9a".translate({0xe9: "e", 97: 0x20ac}))
print("a".translate({97: 0xd800}) == "\ud800", "x\ud800".translate({0xd800: "S"}))
class Table:
    def __getitem__(self, cp):
        if cp == 98:
            raise LookupError("b!")
        if cp == 99:
            raise KeyError(cp)
        return cp + 1
print("ac".translate(Table()))
show(lambda: "abc".translate(Table()))
show(lambda: "\u0100".translate(["x"]))
show(lambda: "a".translate({97: 0x110000}))
show(lambda: "a".translate({97: -1}))
show(lambda: "a".translate({97: 1.5}))
show(lambda: "a".translate(5))

print("abc".encode(), "\u00e9".encode(), "\u00e9".encode("latin-1"), "abc".encode(encoding=None, errors=None))
print("a\u00e9".encode("ascii", "replace"), "a\u00e9".encode(errors="ignore", encoding="ascii"))
show(lambda: "abc".encode(5))
try:
    "\u00e9".encode("ascii")
except UnicodeEncodeError as e:
    print("UnicodeEncodeError")
