# f-string fields: conversions, nesting, __format__ and __str__/__repr__ use.
name = "Zoë"
n = 42
print(f"{name}|{name!r}|{name!a}|{name!s}|{n}|{n!r}|{-n}|{n + 1}")
print(f"{'q'!r}{{}}{n}{''}", f"", f"{None} {True} {3.5} {[1, 'a']} {(1,)}")


class P:
    def __str__(self):
        return "str-P"

    def __repr__(self):
        return "repr-P"

    def __format__(self, spec):
        return "fmt-P[" + spec + "]"


p = P()
width = 7
print(f"{p}|{p!s}|{p!r}|{p:abc}|{p:{width}x}")
print(f"{'nested ' + f'{n}'}", f"{n=}", f"{p=}", f"{p=!s}")


class Five:
    def __format__(self, spec):
        return 5


class Sub(str):
    pass


class Fmt:
    def __format__(self, spec):
        return Sub("sub:" + spec)


print(f"{Fmt():x}", f"<{Fmt()}>")
try:
    f"{Five()}"
except TypeError as e:
    print("TypeError:", e)
