# The special methods' plain signatures and the conversions behind them:
# exact floats, integer ratios, hashes, round(), copies, fma with NaN
# operands, unary operators, Context attribute checks and defaults, and a
# few format strings.
import copy
from decimal import *
from fractions import Fraction

D = Decimal


def attempt(f, text=True):
    try:
        return repr(f())
    except Exception as e:
        if not text or isinstance(e, DecimalException):
            return type(e).__name__
        return '%s: %s' % (type(e).__name__, e)


# floats convert exactly
print(D.from_float(0.1), D.from_float(-0.0), D.from_float(2.0 ** 70),
      D.from_float(1.5), D.from_float(float('-inf')), D.from_float(float('nan')))
tiny = D.from_float(5e-324).as_tuple()
print(len(tiny.digits), tiny.exponent, tiny.digits[-1])

# integer ratios in lowest terms, and hashes that agree with equal numbers
print(D('12.50E-3').as_integer_ratio(), D('1E-20').as_integer_ratio(),
      D('-2.5E+2').as_integer_ratio(), D('-0.000').as_integer_ratio())
print([hash(D(a)) == hash(b) for a, b in (
    ('0.5', 0.5), ('1E-30', Fraction(1, 10 ** 30)), ('1.0E+2', 100),
    ('-Inf', float('-inf')), ('-7.25', Fraction(-29, 4)))], hash(D(-1)))

# round(): ties to even, places through quantize, errors
print(repr(round(D('2.675'), 2)), repr(round(D('1E+3'), -2)),
      repr(round(D('123.456'), 10)), round(D('-2.5')), round(D('3.5')))
print(attempt(lambda: D(1).__round__(1.5)), '|',
      attempt(lambda: round(D('1E+30'), 2)))

# Decimals are immutable: copies are the same object, subclasses too
class Money(Decimal):
    pass
m, x = Money('1.50'), D('7')
print(copy.copy(x) is x, copy.deepcopy(x) is x, copy.copy(m) is m,
      copy.deepcopy([m])[0] is m)

# operators take only their operands; ** with a modulus works reflected
print(attempt(lambda: D(1).__add__(2, getcontext()), False),
      D(1).__add__(1.0), D(5).__rsub__(2), pow(3, D(2), D(5)),
      pow(D(3), 4, 7))
print(attempt(lambda: D(1).__abs__(False), False),
      attempt(lambda: D(1).__neg__(getcontext()), False))
with localcontext(rounding=ROUND_FLOOR):
    print(repr(-D('0')), repr(+D('-0')), repr(abs(D('-0'))))
with localcontext(prec=3) as ctx:
    print(repr(-D('1.2345')), repr(abs(D('-9.999'))), ctx.flags[Inexact],
          repr(ctx.minus(D('0.00'))), repr(ctx.abs(-5)), repr(ctx.plus(D('-0'))))

# fma: a signaling NaN among any of the operands signals
ext = ExtendedContext.copy()
for a, b, c in (('NaN', '1', 'sNaN5'), ('NaN3', '1', 'NaN4'),
                ('2', '3', 'sNaN'), ('1', 'sNaN1', 'NaN2'), ('2', '3', 'NaN6')):
    ext.clear_flags()
    print(a, b, c, repr(ext.fma(D(a), D(b), D(c))), ext.flags[InvalidOperation])
print(attempt(lambda: D('NaN').fma(1, D('sNaN'))))

# Context: omitted settings and traps come from DefaultContext as it is now
DefaultContext.prec = 12
DefaultContext.traps[Inexact] = True
c = Context()
print(c.prec, c.traps[Inexact], c.flags[Inexact], Context(prec=3).rounding)
DefaultContext.prec = 28
DefaultContext.traps[Inexact] = False
print(Context(traps={Inexact: True}))
for name, value in (('prec', '5'), ('Emax', -1), ('Emin', 5), ('clamp', 2),
                    ('rounding', 'ROUND_SIDEWAYS'), ('flags', [ValueError]),
                    ('traps', {Inexact: True}), ('precision', 5)):
    print(name, attempt(lambda: setattr(c, name, value), False))
print(attempt(lambda: delattr(c, 'prec')), '|',
      attempt(lambda: setattr(c, 'Emax', -1)))
c.flags[Rounded] = True
twin, dup = copy.copy(c), c.copy()
twin.flags[Inexact] = dup.flags[Clamped] = True
print(c.flags[Inexact], c.flags[Clamped], twin.flags[Rounded],
      dup.flags[Rounded], twin.prec, dup.prec, type(twin).__name__,
      type(dup).__name__)

# formatting
for value, fmt in (('-0.04', '08,'), ('1.5', '#.0e'), ('-0', 'z'),
                    ('1E+2', '^9.1%'), ('NaN', '%'), ('-0.0001', 'z.2e'),
                    ('1234567', '_.3f'), ('0E+5', 'e'), ('0E+5', '.2E')):
    print(repr(fmt), value, repr(format(D(value), fmt)))
for fmt in ('.', '_n', '10.2fx', '+-5'):
    print(repr(fmt), attempt(lambda: format(D(1), fmt)))
print(Context(capitals=0).to_eng_string(D('1.5E+7')),
      D('0E-7').to_eng_string(Context(capitals=0)))
