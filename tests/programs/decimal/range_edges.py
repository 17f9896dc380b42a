# exp and power whose results leave the exponent range or sit within a hair
# of one, in a small context.
from decimal import *


def show(op, rounding, *args):
    ctx = Context(prec=5, Emax=9, Emin=-9, traps=[], rounding=rounding)
    r = getattr(ctx, op)(*map(Decimal, args))
    print(op, rounding, *args, r,
          sorted(k.__name__ for k, v in ctx.flags.items() if v))


# exp always rounds half-even, whatever the context says
for rounding in [ROUND_HALF_EVEN, ROUND_UP]:
    for a in ['1E-8', '-1E-8', '1E-7', '-1E-7', '23', '24', '30', '-29',
              '-30', '-33', '-36', '-100', '1E+50', '-1E+50']:
        show('exp', rounding, a)

for rounding, x, y in [
        (ROUND_HALF_EVEN, '10', '9'),
        (ROUND_HALF_EVEN, '10', '10'),
        (ROUND_HALF_EVEN, '10', '-13'),
        (ROUND_HALF_EVEN, '10', '-14'),
        (ROUND_UP, '10', '-14'),
        (ROUND_05UP, '-10', '-15'),
        (ROUND_HALF_EVEN, '2', '33'),
        (ROUND_HALF_EVEN, '2', '40'),
        (ROUND_DOWN, '2', '40'),
        (ROUND_HALF_EVEN, '10', '1E+30'),
        (ROUND_FLOOR, '10', '1E+30'),
        (ROUND_HALF_EVEN, '0.1', '1E+30'),
        (ROUND_CEILING, '0.1', '1E+30'),
        (ROUND_HALF_EVEN, '1.5', '1E-20'),
        (ROUND_HALF_EVEN, '0.5', '1E-20'),
        (ROUND_HALF_EVEN, '3', '30.5'),
        (ROUND_HALF_EVEN, '3', '-30.5'),
        (ROUND_HALF_EVEN, '3', '-40.5')]:
    show('power', rounding, x, y)

# 1 (with or without trailing zeros) to integral powers too large to
# compute: exactly 1 for a negative power, else 1 padded to the precision
# with only Rounded signalled.
import decimal as _d
ctx = _d.getcontext()
for x, y in (("1.0", "-1E+21"), ("-1.0", "-1E+22"), ("1.0", "1E+21"),
             ("1", "1E+30")):
    ctx.clear_flags()
    r = _d.Decimal(x) ** _d.Decimal(y)
    print(x, y, repr(r), sorted(k.__name__ for k, v in ctx.flags.items() if v))
