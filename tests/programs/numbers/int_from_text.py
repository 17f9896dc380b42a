# int() of a str: short plain decimals (the quick conversion) beside every
# neighbouring form that must take the general rules: signs, zeros, the
# 18/19-digit edge, 64-bit limits, spaces, underscores, other digits, str
# subclasses and an explicit base.
cases = [
    "0", "7", "007", "-0", "+0", "+5", "-5", "12345",
    "999999999999999999", "-999999999999999999",
    "1000000000000000000", "9223372036854775807", "9223372036854775808",
    "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
    " 42", "42 ", "\t-3\n", "1_000", "0_0", "\u0661\u0662", "\uff13",
    "", "-", "+", "--1", "+-1", "1_", "_1", "1__0", "12a", "1.5", "0x10", "1e3", " ", "- 1",
]
for text in cases:
    try:
        v = int(text)
        print(repr(text), type(v).__name__, v)
    except ValueError as e:
        print(repr(text), "ValueError", e)


class S(str):
    def __int__(self):
        return 99


class T(str):
    pass


print(int(S("5")), int(T("5")), type(int(T("-17"))).__name__, int(T("-17")))
print(int("17", 8), int("17", 0), int("017", 10), int("11", base=2), int("z", 36))
try:
    int("017", 0)
except ValueError as e:
    print("ValueError", e)


class MyInt(int):
    pass


m = MyInt("123")
print(type(m).__name__, m, m + 1)
# Large results of the quick path are fresh objects that compare by value.
a = int("123456789012")
b = int("123456789012")
print(a == b, a + 1, -int("-4611686018427387904") * 2)
