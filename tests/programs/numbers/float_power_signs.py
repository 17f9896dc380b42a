# The sign bits of float powers: a zero base fails for an exponent whose sign
# bit is set (-0.0 and a negative NaN included), and a base whose sign bit is
# set (-0.0 included) goes complex for a non-integral exponent.
nan = float("nan")
for base, exp in [(0.0, -0.0), (-0.0, -0.0), (0.0, -nan), (0.0, -1.0), (-0.0, -2.5)]:
    try:
        print(base, exp, base ** exp)
    except ZeroDivisionError as e:
        print(base, exp, "ZeroDivisionError:", e)
try:
    pow(0.0, -0.0)
except ZeroDivisionError as e:
    print("pow:", e)
print(0.0 ** 0.0, (-0.0) ** 0.0, 0.0 ** nan)
r = (-0.0) ** 0.5
print(type(r).__name__, r == 0)
print(type((-0.0) ** 2.0).__name__, (-0.0) ** 3.0)
print(type((-8.0) ** 1e-20).__name__, type((-8.0) ** 3.0).__name__)
