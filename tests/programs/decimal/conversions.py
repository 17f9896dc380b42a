# Building Decimals from strings, ints, floats and tuples; converting back;
# hashing and comparing with the other numeric types.
import math
from decimal import *
from fractions import Fraction

D = Decimal

# strings: exact, whatever the precision; whitespace, underscores and any
# Unicode decimal digits are accepted by the constructor
getcontext().prec = 3
print(repr(D('3.14159265358979')), repr(D('  -1_000.5\n')), repr(D('\u0661\u0662')),
      repr(D('1e-3')), repr(D('.5')), repr(D('5.')), repr(D('-inf')),
      repr(D('Infinity')), repr(D('nan')), repr(D('-sNaN7')), repr(D('1E+2')))
getcontext().prec = 28
for bad in ('', 'abc', '1.2.3', '1e', '_1', '1__0', '1_', 'NaN.1', '- 1', 'in f'):
    try:
        D(bad)
    except InvalidOperation as e:
        print(repr(bad), 'InvalidOperation', e.args[0][0].__name__)
with localcontext(traps=[]) as ctx:
    print(repr(D('junk')), ctx.flags[InvalidOperation])

# the context rounds create_decimal but not the constructor
ctx = Context(prec=5)
print(ctx.create_decimal('3.14159265'), ctx.create_decimal(123456789),
      ctx.create_decimal(D('-1.5E+3')), ctx.create_decimal())
ctx.traps[InvalidOperation] = False
print(ctx.create_decimal(' 1'), ctx.create_decimal('1_0'), ctx.create_decimal('NaN123456'))

# ints and tuples
print(repr(D(-12345678901234567890123456789012345)), repr(D(0)), repr(D(-0)))
print(repr(D((1, (1, 4, 1, 4), -3))), repr(D((0, (), 'F'))), repr(D((1, [2, 5], 'n'))),
      repr(D((0, (0,), 2))))
for bad in ((2, (1,), 0), (0, (10,), 0), (0, (1,), 'x'), (0, (1,))):
    try:
        D(bad)
    except ValueError as e:
        print('ValueError', e)
try:
    D([1.5])
except ValueError as e:
    print('ValueError', e)
try:
    D(object())
except TypeError:
    print('TypeError')

# floats: exact, and FloatOperation is recorded (raised when trapped)
getcontext().clear_flags()
print(repr(D(0.1)), repr(D(-0.0)), repr(D(float('inf'))), repr(D(2.5)),
      getcontext().flags[FloatOperation])
print(repr(D.from_float(0.25)), repr(D.from_float(7)), repr(D.from_number(1.5)),
      repr(D.from_number(D('2.0'))), repr(D.from_number(3)))
try:
    D.from_number('1')
except TypeError as e:
    print('TypeError', e)
print(Context(prec=3).create_decimal_from_float(0.1), Context(prec=3).create_decimal(0.1))
with localcontext() as c:
    c.traps[FloatOperation] = True
    try:
        D(1.5)
    except FloatOperation:
        print('FloatOperation raised')
    print(D.from_float(1.5), D('1.5') == 1.5)
    try:
        D('1.5') < 2.5
    except FloatOperation:
        print('FloatOperation on <')

# back to the built-in types
print(int(D('-3.99')), int(D('1E+3')), math.floor(D('-3.1')), math.ceil(D('3.1')),
      math.trunc(D('-7.9')), float(D('0.1')), float(D('-Inf')), float(D('-0')),
      float(D('1E+400')), float(D('1' * 2000 + 'E-2000')), complex(D('2.5')))
for v, f in ((D('NaN'), int), (D('Inf'), int), (D('sNaN'), float),
             (D('NaN'), round), (D('-Inf'), round), (D('Inf'), D.as_integer_ratio)):
    try:
        f(v)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__, e)
print(bool(D(0)), bool(D('0E+5')), bool(D('NaN')), bool(D('0.001')))

# hashes agree with ints, floats and Fractions of the same value
print(hash(D(7)) == hash(7), hash(D('7.000')) == hash(7), hash(D('0.5')) == hash(0.5),
      hash(D('-2.25')) == hash(-2.25), hash(D('0.1')) == hash(Fraction(1, 10)),
      hash(D('1E+30')) == hash(10**30), hash(D('-1')) == hash(-1),
      hash(D('Inf')) == hash(float('inf')), hash(D('-0')) == 0)
try:
    hash(D('sNaN'))
except TypeError as e:
    print('TypeError', e)
print(len({D('1.0'), D(1), 1, 1.0, Fraction(2, 2)}))

# comparisons across types are exact
print(D('0.1') == 0.1, D('0.5') == 0.5, D(2) == 2, D('2.00') == 2, D(1) < 1.5,
      D('0.3') < Fraction(1, 3), D('0.5') == Fraction(1, 2), Fraction(1, 2) == D('0.5'),
      D('1E+1000000') > 10**100, D('-1E+1000000') < -10**100, D('Inf') > 10**1000,
      D(1) == 1 + 0j, D(1) == 'x')
print(sorted([D('0.3'), 0.25, Fraction(1, 3), 1, D('-Inf')]))
print(D('NaN') == D('NaN'), D('NaN') != D('NaN'), D(1) == D('NaN'))
for f in (lambda: D('NaN') < 1, lambda: D('sNaN') == 1, lambda: 1 >= D('NaN')):
    try:
        f()
    except InvalidOperation:
        print('InvalidOperation')
with localcontext(traps=[]):
    print(D('NaN') < 1, D('NaN') >= D('NaN'))

# mixing with other types in arithmetic
print(D(1) + 2, 3 * D('1.5'), 7 // D(2), 2 ** D(3), D(10) % 3)
for f in (lambda: D(1) + 1.5, lambda: 1.5 * D(1), lambda: D(1) + Fraction(1, 2),
          lambda: D(1) + '1'):
    try:
        f()
    except TypeError:
        print('TypeError')
try:
    Context().add(D(1), '2')
except TypeError as e:
    print('TypeError', e)
