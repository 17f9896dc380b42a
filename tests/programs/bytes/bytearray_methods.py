# The byte-string methods on bytearray: results are new exact bytearray
# objects; and bytearray accepted wherever bytes-like input is taken.
from builtins import compile

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__ + ":", e)

a = bytearray(b"a b")
s = a.strip()
print(s, s == a, s is a)
s.append(33)
print(a, a.lstrip() is a, a.rstrip() is a)
print(a.split(), bytearray(b"a,b").split(b","), bytearray(b"x\ny").splitlines())
print(a.partition(b" "), a.rpartition(b"z"), a.partition(b"q"))
t = a.partition(bytearray(b" "))
print(type(t[1]).__name__, t[1])
print(bytearray(b"-").join([b"a", b"b"]), type(bytearray().join([])).__name__)
print(a.replace(b" ", b"_"), a.upper(), a.center(5, b"*"), a.zfill(5), a.expandtabs())
print(a.removeprefix(b"a"), a.removesuffix(b"x"), a.translate(None, b" "), a.title())
print(a.find(b"b"), a.count(32), a.index(b"a"), a.rfind(98), a.startswith(b"a "), a.endswith((b"b",)))
print(a.isalpha(), a.isascii(), bytearray(b"Ab").istitle(), a.hex(), a.hex(" "))
print(bytearray.fromhex("6162"), bytearray.maketrans(b"a", b"b")[97:98], type(bytearray.maketrans(b"", b"")).__name__)
class BA(bytearray):
    pass
sub = BA(b"ab")
print(type(sub.upper()).__name__, type(sub.strip()).__name__, type(BA.fromhex("61")).__name__, type(sub.split()[0]).__name__)
show(lambda: a.startswith("a"))
show(lambda: a.split(b""))
show(lambda: bytes.upper(a))
show(lambda: bytearray.upper(b"x"))

# join takes its separator before the iterable runs
sep = bytearray(b",")
class Items:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n == 2:
            sep.extend(b"!!")
        if self.n > 2:
            raise StopIteration
        return b"xy"[self.n - 1:self.n]
print(sep.join(Items()), sep)

# bytearray where bytes-like input is taken
ba = bytearray(b"hi")
print(bytes(ba), str(ba, "ascii"), ba.decode(), b"h" in ba, b"xhiy".find(ba), b"x" + ba, ord(bytearray(b"A")))
print(b"-".join([ba, ba]), b"hi" == ba, b"hi".startswith(ba))
print(bytes(sub), bytearray(ba), bytearray(ba) is ba, bytes(ba) == ba)
print(int(bytearray(b" 12 ")), int(bytearray(b"ff"), 16), float(bytearray(b"1.5")), compile(bytearray(b"1+1"), "<s>", "eval").co_filename)
