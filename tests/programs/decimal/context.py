# Contexts: the defaults, the templates, validation of each attribute,
# flags and traps, localcontext and setcontext, and the module constants.
import sys
import decimal
from decimal import *

print(getcontext())
print(BasicContext)
print(ExtendedContext)
print(Context(prec=5, rounding=ROUND_DOWN, Emin=-10, Emax=10, capitals=0,
              clamp=1, flags=[Inexact], traps=[DivisionByZero]))
print(MAX_PREC == (425000000 if sys.maxsize < 2**32 else 999999999999999999),
      MAX_EMAX == MAX_PREC, MIN_EMIN == -MAX_EMAX, MIN_ETINY == MIN_EMIN - (MAX_PREC - 1),
      HAVE_THREADS, HAVE_CONTEXTVAR)
print([r for r in (ROUND_DOWN, ROUND_HALF_UP, ROUND_HALF_EVEN, ROUND_CEILING,
                   ROUND_FLOOR, ROUND_UP, ROUND_HALF_DOWN, ROUND_05UP)])
import numbers
print(isinstance(Decimal(1), numbers.Number), isinstance(Decimal(1), numbers.Real))

# the signal hierarchy
print([issubclass(c, InvalidOperation) for c in
       (ConversionSyntax, DivisionImpossible, DivisionUndefined, InvalidContext)],
      issubclass(DivisionByZero, ZeroDivisionError), issubclass(DivisionUndefined, ZeroDivisionError),
      issubclass(Overflow, Inexact) and issubclass(Overflow, Rounded),
      issubclass(Underflow, Subnormal), issubclass(FloatOperation, TypeError),
      issubclass(DecimalException, ArithmeticError), issubclass(Clamped, DecimalException))

# validation of the attributes
c = Context()
for name, value in (('prec', 0), ('prec', MAX_PREC + 1), ('Emin', 1), ('Emax', -1),
                    ('capitals', 2), ('clamp', -1), ('rounding', 'ROUND_SIDEWAYS'),
                    ('prec', 2.5), ('bogus', 1)):
    try:
        setattr(c, name, value)
        print(name, 'accepted')
    except (ValueError, TypeError, AttributeError) as e:
        print(name, type(e).__name__)
print(Context(prec=7).Emax, Context(Emin=-5, prec=3).Etiny(), Context(Emax=5, prec=3).Etop())

# flags and traps
c = Context(prec=3)
c.divide(Decimal(1), Decimal(3))
print(sorted(s.__name__ for s, v in c.flags.items() if v), c.flags[Clamped])
c.clear_flags()
print(any(c.flags.values()))
c.traps[Inexact] = True
try:
    c.divide(Decimal(1), Decimal(3))
except Inexact as e:
    print('Inexact trapped; flags', c.flags[Inexact], c.flags[Rounded])
c.clear_traps()
print(c.divide(Decimal(1), Decimal(0)), c.flags[DivisionByZero])
c.traps = [Overflow]
print([s.__name__ for s, v in c.traps.items() if v])
d = c.copy()
d.prec = 9
d.flags[Subnormal] = True
print(c.prec, c.flags[Subnormal], d.prec)

# localcontext: a copy, keyword arguments, restored afterwards
getcontext().prec = 28
with localcontext() as ctx:
    ctx.prec = 4
    print(Decimal(2).sqrt(), getcontext() is ctx)
print(Decimal(2).sqrt())
with localcontext(prec=6, rounding=ROUND_UP, traps=[]) as ctx:
    print(Decimal(1) / 7, ctx.rounding, Decimal(1) / 0)
with localcontext(BasicContext, Emax=3) as ctx:
    print(ctx.prec, ctx.Emax, ctx.rounding)
for kwargs in ({'prec': -1}, {'rounding': 'nope'}, {'precision': 5}):
    try:
        with localcontext(**kwargs):
            pass
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
try:
    with localcontext(prec=2):
        raise KeyError('inside')
except KeyError:
    print('restored after an exception', getcontext().prec)

# setcontext; the templates are copied, never used in place
mine = Context(prec=3)
setcontext(mine)
print(getcontext() is mine, Decimal(2) / 3)
setcontext(ExtendedContext)
print(getcontext() is ExtendedContext, getcontext().prec)
getcontext().prec = 12
print(ExtendedContext.prec)
setcontext(DefaultContext)
print(getcontext().prec)

# the context argument of Decimal's methods
ctx = Context(prec=2)
print(Decimal(10).sqrt(ctx),
      Decimal('1.234').exp(ctx), Decimal('5.55').quantize(Decimal('0.1'), context=ctx),
      Decimal(7).ln(Context(prec=3)))

# the arithmetic release, and the named tuple of as_tuple()
import pickle
t = Decimal('-0.050').as_tuple()
print(decimal.__version__, type(t).__module__, isinstance(t, tuple), t.exponent,
      pickle.loads(pickle.dumps(t)) == t, Decimal(t), Decimal(DecimalTuple(0, (), 'N')))
