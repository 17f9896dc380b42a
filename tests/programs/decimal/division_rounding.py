# Quotients and square roots: exact results at their ideal exponents,
# inexact ones rounded once in every rounding mode, subnormal results, and
# square roots that round half to even whatever the context says.
from decimal import *

D = Decimal
WATCH = (Inexact, Rounded, Subnormal, Underflow, InvalidOperation)


def show(label, ctx, f):
    ctx.clear_flags()
    r = f()
    print(label.ljust(22), str(r).ljust(16),
          ' '.join(s.__name__ for s in WATCH if ctx.flags[s]))


def ctx_of(prec, rounding=ROUND_HALF_EVEN, **kw):
    return Context(prec=prec, rounding=rounding, traps=[], **kw)


DIVISIONS = [
    # exact quotients keep the exponent nearest the ideal one
    (28, ROUND_HALF_EVEN, '1.000', '8'),
    (28, ROUND_HALF_EVEN, '2.40', '1.2'),
    (28, ROUND_HALF_EVEN, '12', '0.40'),
    (28, ROUND_HALF_EVEN, '1', '1048576'),
    (28, ROUND_HALF_EVEN, '-6.0', '2'),
    # exact quotients longer than the precision, ties included
    (2, ROUND_HALF_EVEN, '1', '8'),
    (2, ROUND_HALF_UP, '1', '8'),
    (2, ROUND_HALF_DOWN, '1', '8'),
    (3, ROUND_HALF_EVEN, '1', '1024'),
    # quotients that never end, just above and just below a tie
    (2, ROUND_HALF_DOWN, '1', '7.99'),
    (2, ROUND_HALF_UP, '1', '8.01'),
    (3, ROUND_UP, '2', '3'),
    (3, ROUND_DOWN, '2', '3'),
    (3, ROUND_CEILING, '-2', '3'),
    (3, ROUND_FLOOR, '-2', '3'),
    (1, ROUND_05UP, '1', '19.9'),
    (1, ROUND_05UP, '1', '21'),
    (2, ROUND_05UP, '1', '9.9'),
    (5, ROUND_HALF_EVEN, '1000000000000000000000000000001', '7'),
]
for prec, rounding, a, b in DIVISIONS:
    ctx = ctx_of(prec, rounding)
    show('%s/%s p%d %s' % (a, b, prec, rounding[6:]), ctx,
         lambda: ctx.divide(D(a), D(b)))
tiny = ctx_of(5, Emin=-6)
show('1/3E+7 subnormal', tiny, lambda: tiny.divide(1, D('3E+7')))
show('2**-3', getcontext(), lambda: D(2) ** -3)
show('0.5**-2', getcontext(), lambda: D('0.5') ** -2)
show('10**-2', getcontext(), lambda: D(10) ** -2)
p5 = ctx_of(5)
show('3**-2 p5', p5, lambda: p5.power(3, -2))

ROOTS = [
    (28, '100'), (28, '0.0400'), (28, '1.21E-8'), (28, '2.25'), (28, '0E-3'),
    (28, '-0'), (5, '2'), (5, '1E+3'), (5, '15241578750190521'), (5, '-4'),
]
for prec, x in ROOTS:
    ctx = ctx_of(prec)
    show('sqrt(%s) p%d' % (x, prec), ctx, lambda: ctx.sqrt(D(x)))
up = ctx_of(4, ROUND_UP)
show('sqrt(3) p4 UP', up, lambda: up.sqrt(3))
show('sqrt(1E-15) subnormal', tiny, lambda: tiny.sqrt(D('1E-15')))
