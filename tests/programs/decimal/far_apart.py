# Sums whose operands sit many digits apart: the smaller one decides only
# the rounding, in every mode and at the subnormal edge.
from decimal import *

MODES = [ROUND_05UP, ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR, ROUND_HALF_DOWN,
         ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_UP]


def small(rounding):
    return Context(prec=5, Emax=9, Emin=-9, rounding=rounding, traps=[])


def raised(ctx):
    return sorted(k.__name__ for k, v in ctx.flags.items() if v)


for rounding, a, b in [
        (ROUND_HALF_EVEN, '1', '1E-30'),
        (ROUND_UP, '1', '1E-30'),
        (ROUND_DOWN, '1', '-1E-30'),
        (ROUND_CEILING, '-1', '1E-30'),
        (ROUND_FLOOR, '1E-30', '-1'),
        (ROUND_HALF_UP, '2.5E+5', '1E-30'),
        (ROUND_UP, '2.5E+5', '1E-30'),
        (ROUND_05UP, '1', '1E-30'),
        (ROUND_05UP, '1.0001', '1E-30'),
        (ROUND_HALF_EVEN, '1.000049', '1E-30'),
        (ROUND_HALF_UP, '1.00005', '-1E-30'),
        (ROUND_HALF_EVEN, '3E-12', '1E-30'),
        (ROUND_UP, '3E-12', '1E-30'),
        (ROUND_UP, '9.9999E+9', '1E-30')]:
    ctx = small(rounding)
    print(rounding, a, b, ctx.add(Decimal(a), Decimal(b)), raised(ctx))

# Every mode agrees with rounding the exact sum, held in a wide context.
wide = Context(prec=300, Emax=999, Emin=-999, traps=[])
big = ['1', '-1', '5', '1.5', '2.5E+5', '99999', '-99999', '10000', '-10000',
       '1E-9', '9.9999E+9', '-9.9999E+9', '123456789', '1.0000', '15', '-25',
       '3E-12', '-4.5E-11', '1234567.89012']
tiny = ['1E-30', '-1E-30', '5E-12', '-5E-12', '99E-40', '-1E-14', '4.9999E-20',
        '-7.77E-25']
mismatches = []
for a in big:
    for b in tiny:
        for rounding in MODES:
            for x, y in ((a, b), (b, a)):
                direct, via = small(rounding), small(rounding)
                d1 = direct.add(Decimal(x), Decimal(y))
                d2 = via.plus(wide.add(Decimal(x), Decimal(y)))
                if (str(d1), raised(direct)) != (str(d2), raised(via)):
                    mismatches.append((x, y, rounding, d1, d2))
print(mismatches)
