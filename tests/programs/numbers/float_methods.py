# The methods of float: exact hex text both ways, integer ratios, rounding
# with and without digits, and the class methods.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, *e.args)

inf = float('inf')
nan = float('nan')
print((1.0).hex(), (-0.0).hex(), (0.5).hex(), (5e-324).hex(), float('-nan').hex(), inf.hex())
print((-2.5).hex(), (0.1).hex(), (1.7976931348623157e308).hex(), (2.2250738585072014e-308).hex())

for t in ['0x1p0', ' -0X1.8P1 ', '1.8p1', 'INFINITY', '-inf', 'nan', '0x1p-1075', '0x1.8p-1074',
          '0x0.00000000000008p-1022', '0x1.fffffffffffffp1023', '0x.8', '0x1.00000000000008p0',
          '0x1.000000000000081p0', '0x1.00000000000018p0', '1P-1', '0x0p99999999999999999999',
          '0x1p-99999999999999999999', '\t0x10\n', '0x1.0p+1', 'A']:
    print(repr(t), repr(float.fromhex(t)))
for t in ['0x', '0x1p', 'infinit', '', '0x1p+', '1.8p1 x', '0x1.2.3', '-', '0x1q']:
    print(repr(t), end=' ')
    show(lambda: float.fromhex(t))
for t in ['0x1p1024', '0x1.fffffffffffff8p1023', '0x1p99999999999999999999']:
    show(lambda: float.fromhex(t))
for v in [1.5, 0.1, -1234.5e-300, 5e-324, 1e308]:
    print(float.fromhex(v.hex()) == v, end=' ')
print()

class F(float):
    pass

f = F.fromhex('0x1p1')
print(type(f).__name__, f, type(F.from_number(2)).__name__, F.from_number(2))

print((0.5).as_integer_ratio(), (-0.75).as_integer_ratio(), (8.0).as_integer_ratio())
print((0.0).as_integer_ratio(), (0.1).as_integer_ratio(), (1e300).as_integer_ratio()[1])
print((5e-324).as_integer_ratio()[0], (2.0**-1074).as_integer_ratio()[1] == 2**1074)
show(lambda: nan.as_integer_ratio())
show(lambda: inf.as_integer_ratio())
show(lambda: (-inf).as_integer_ratio())

print(round(2.5), round(3.5), round(-2.5), round(0.5), round(0.5000000000000001), round(1.5))
print(round(-0.5), round(-1.5), round(4503599627370497.0), round(0.49999999999999994), round(1e20))
show(lambda: round(inf))
show(lambda: round(nan))
print(round(2.675, 2), round(0.125, 2), round(1234.5, -1), round(1235.0, -1), round(1225.0, -1))
print(round(5.0, -1), round(15.0, -1), round(1.5, 400), round(1e300, -400), round(-1e300, -400))
print(round(1.5, None), round(-0.0, 1), round(nan, 2), round(inf, -2), round(123.456, 2**40))
show(lambda: round(1.7e308, -308))
show(lambda: (1.5).__round__(2.0))

print((3.0).is_integer(), (3.5).is_integer(), inf.is_integer(), nan.is_integer(), (-0.0).is_integer())
print(float.__getformat__('float'), float.__getformat__('double'))
show(lambda: float.__getformat__('int'))
print(float.from_number(5), float.from_number(2.5), float.from_number(True))
show(lambda: float.from_number('5'))
x = 2.5
print(float.from_number(x) is x, x.conjugate() is x, (2.7).__trunc__(), (-2.7).__floor__())
print((-2.2).__ceil__(), (1.5).__getnewargs__(), (1.5).real, (1.5).imag, (2.0**70).__trunc__() == 2**70)
show(lambda: inf.__floor__())
show(lambda: nan.__ceil__())
print(format(1.5), (2.0).__format__(''), (2.0).__format__('.1f'), format(F(1.25), ''))
