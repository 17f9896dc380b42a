# Padding, zero fill and tabs of str; str.__format__, __str__ and
# __getnewargs__.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

print(repr("a".center(4, "*")), repr("ab".center(5)), repr("abc".center(6, "-")), repr("a".center(2)))
print(repr("abc".rjust(2)), repr("abc".rjust(-1)), repr("ab".rjust(4)), repr("ab".ljust(4, ".")))
print(repr("a".ljust(3, "\u2014")), repr("\u00e9".rjust(3, "\U0001f600")), len("\U0001f600".center(5)))
show(lambda: "abc".rjust(0, "ab"))
show(lambda: "abc".ljust(5, ""))
show(lambda: "abc".rjust(5, None))
show(lambda: "abc".center(5.0))
show(lambda: "abc".center())
try:
    "abc".rjust(2**40)
except OverflowError:
    print("OverflowError")
try:
    "x".ljust(2**31 - 1, "\u2014")
except MemoryError:
    print("MemoryError")

# zfill
print("-42".zfill(5), "+7".zfill(3), "".zfill(3), "abc".zfill(2), "-".zfill(3), "42".zfill(-3))
print("\u00e9".zfill(3) == "00\u00e9", "3.5".zfill(6))

# expandtabs
print(repr("a\tb".expandtabs()), repr("ab\t".expandtabs(4)), repr("a\tb\tc".expandtabs(0)))
print(repr("ab\ncd\tx".expandtabs(4)), repr("ab\rcd\tx".expandtabs(4)), repr("ab\x0ccd\tx".expandtabs(4)))
print(repr("\U0001f600\tx".expandtabs(4)), repr("12345678\tx".expandtabs(tabsize=8)), repr("\t".expandtabs(-3)))
show(lambda: "a".expandtabs("8"))

# __format__ of str
print(repr(format("abc", "5")), repr(format("abc", ">5")), repr(format("abc", "^6")), repr(format("abc", ".2")))
print(repr(format("abc", "*^7.1")), repr(format("abc", "05")), repr(format("abc", "")), repr(format("\u00e9t\u00e9", "-<5.2s")))
print(repr(f"{'xy':>4}|{'xy':<4}|{'xy':^4}"), repr("{:~>6}".format("ab")))
for spec in ["=5", "+", " ", "z", "#", "d", "x", ",", "5,"]:
    show(lambda: format("abc", spec))
class Shown(str):
    def __str__(self):
        return "other"
v = Shown("stored")
print(format(v, ""), format(v, "8") + "|")
sur = "a\ud800"
print(format(sur, "") is sur)
try:
    format(sur, "5")
except UnicodeEncodeError as e:
    print("UnicodeEncodeError", e.start, e.end, e.reason)

# __str__ and __getnewargs__
t = "plain"
print(t.__str__() is t, type(Shown("q").__str__()).__name__, type(str.__str__(Shown("q"))).__name__)
print("abc".__getnewargs__(), str.__str__(Shown("kept")))
