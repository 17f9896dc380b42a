# Rounding to the context precision in each of the eight modes, and the
# limits of the exponent range (overflow, subnormals, clamping), as tables.
from decimal import *

MODES = [ROUND_DOWN, ROUND_HALF_UP, ROUND_HALF_EVEN, ROUND_CEILING,
         ROUND_FLOOR, ROUND_UP, ROUND_HALF_DOWN, ROUND_05UP]


def flags(ctx):
    return ','.join(s.__name__ for s in
                    (InvalidOperation, Overflow, Underflow, Subnormal,
                     Inexact, Rounded, Clamped) if ctx.flags[s]) or '-'


# Precision 3: plus() applies the context to one operand.
VALUES = ['1.234', '1.235', '1.245', '-1.235', '1.2350001', '9.995',
          '1.205', '1.2151', '-1.201', '1.250']
for mode in MODES:
    ctx = Context(prec=3, rounding=mode, traps=[])
    print(mode.ljust(15), ' '.join(str(ctx.plus(Decimal(v))) for v in VALUES))

ctx = Context(prec=3, traps=[])
for v in ('1.234', '1.250', '1.25'):
    ctx.clear_flags()
    ctx.plus(Decimal(v))
    print(v, flags(ctx))

# Overflow: the result is infinite or the largest finite number by mode.
print('overflow')
for mode in MODES:
    ctx = Context(prec=3, Emax=99, Emin=-99, rounding=mode, traps=[])
    pos = ctx.plus(Decimal('1E+100'))
    neg = ctx.plus(Decimal('-1E+100'))
    near = ctx.plus(Decimal('9.996E+99'))
    print(mode.ljust(15), pos, neg, near, flags(ctx))

# Subnormals: Emin -99 with precision 3 gives Etiny -101.
print('subnormal')
ctx = Context(prec=3, Emax=99, Emin=-99, traps=[])
print(ctx.Etiny(), ctx.Etop())
for v in ('1.23E-100', '1.2E-100', '1E-103', '5E-102', '1.5E-101',
          '9.999E-100', '-1E-200'):
    ctx.clear_flags()
    print(v, ctx.plus(Decimal(v)), flags(ctx))
ctx.rounding = ROUND_HALF_UP
print('5E-102 half-up', ctx.plus(Decimal('5E-102')))

# Exponent clamping: clamp=1 folds large exponents down to Etop.
print('clamp')
for clamp in (0, 1):
    ctx = Context(prec=3, Emax=99, Emin=-99, clamp=clamp, traps=[])
    r = [ctx.plus(Decimal(v)) for v in ('1E+99', '0E+120', '0E-120', '12E+96')]
    print(clamp, ' '.join(map(repr, r)), flags(ctx))

# Arithmetic rounds once, on the exact result.
ctx = Context(prec=5, traps=[])
print(ctx.add(Decimal('12345'), Decimal('0.5')),
      ctx.add(Decimal('12344'), Decimal('0.5')),
      ctx.add(Decimal('12345'), Decimal('0.50000000000000000001')),
      ctx.subtract(Decimal('100000'), Decimal('0.0001')),
      ctx.add(Decimal('1E+50'), Decimal('1E-50')),
      ctx.multiply(Decimal('33333'), Decimal(3)),
      ctx.divide(Decimal(2), Decimal(3)))
ctx.rounding = ROUND_CEILING
print(ctx.add(Decimal('1E+50'), Decimal('1E-50')),
      ctx.subtract(Decimal('1E+50'), Decimal('1E-50')),
      ctx.add(Decimal('-1E+50'), Decimal('-1E-50')))
