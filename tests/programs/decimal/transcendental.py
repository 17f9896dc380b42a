# exp, ln and log10 are correctly rounded half-even whatever the context's
# rounding; power with a non-integral exponent is correctly rounded in the
# context's mode, exact results included (they are still flagged Inexact).
from decimal import *

D = Decimal


def flags(ctx):
    return ','.join(s.__name__ for s in (InvalidOperation, Overflow, Underflow,
                                         Subnormal, Inexact, Rounded)
                    if ctx.flags[s]) or '-'


def run(ctx, label, f):
    ctx.clear_flags()
    r = f()
    print(label, r, flags(ctx))


for mode in (ROUND_HALF_EVEN, ROUND_UP, ROUND_FLOOR):
    c = Context(prec=10, rounding=mode, traps=[])
    print(mode, c.exp(1), c.exp(2), c.exp(-1), c.exp(10), c.exp(-10),
          c.ln(2), c.ln(D('0.5')), c.ln(D('1E+10')), c.log10(2), c.log10(D('0.5')))
c = Context(prec=10, traps=[])
run(c, 'log10 exact', lambda: (c.log10(D('1E+10')), c.log10(1000), c.log10(D('0.1'))))

TABLE = [
    # (prec, rounding, x, y)
    (10, ROUND_HALF_EVEN, '2', '0.5'), (10, ROUND_UP, '2', '0.5'),
    (10, ROUND_DOWN, '2', '0.5'), (10, ROUND_CEILING, '2', '0.5'),
    (10, ROUND_FLOOR, '-2', '3.0'), (10, ROUND_HALF_EVEN, '2', '-0.5'),
    (5, ROUND_HALF_EVEN, '10', '0.5'), (10, ROUND_HALF_EVEN, '0.25', '0.5'),
    (10, ROUND_DOWN, '0.25', '0.5'), (2, ROUND_HALF_EVEN, '1.21', '0.5'),
    (5, ROUND_HALF_EVEN, '1.21', '0.5'), (1, ROUND_HALF_EVEN, '6.25', '0.5'),
    (1, ROUND_HALF_UP, '6.25', '0.5'), (1, ROUND_DOWN, '6.25', '0.5'),
    (1, ROUND_UP, '6.25', '0.5'), (1, ROUND_UP, '2', '0.5'),
    (10, ROUND_HALF_EVEN, '1E+10', '0.5'), (3, ROUND_HALF_EVEN, '1E+10', '0.5'),
    (5, ROUND_HALF_EVEN, '100', '-0.5'), (5, ROUND_HALF_EVEN, '8', '-1.5'),
    (5, ROUND_HALF_EVEN, '-8', '0.5'),
]
for prec, mode, x, y in TABLE:
    c = Context(prec=prec, rounding=mode, traps=[])
    run(c, '%s**%s prec %d %s' % (x, y, prec, mode), lambda: c.power(D(x), D(y)))

# the exponent limits apply to these results too
c = Context(prec=5, Emin=-10, Emax=10, traps=[])
run(c, 'exp -25', lambda: c.exp(-25))
run(c, 'exp 25', lambda: c.exp(25))
run(c, 'exp 26', lambda: c.exp(26))
run(c, 'exp -40', lambda: c.exp(-40))
