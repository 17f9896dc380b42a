# The named operations of Decimal and Context that are not plain arithmetic.
from decimal import *

D = Decimal
ctx = Context(prec=9, traps=[])


def row(label, *values):
    print(label, *values)


# quantize: rounding to an exponent, and its invalid cases
row('quantize', D('123.456').quantize(D('0.01')),
    D('-7.5').quantize(D('1'), ROUND_HALF_UP),
    D('1.2').quantize(D('0.001')),
    D('0.000').quantize(D('1E+2')),
    D('7.325').quantize(D('.01'), rounding=ROUND_DOWN),
    ctx.quantize(D('123456789.5'), D(1)),
    ctx.quantize(D('1E+20'), D(1)),
    ctx.quantize(D('Inf'), D('Inf')),
    ctx.quantize(D(1), D('Inf')))
row('round', round(D('2.5')), round(D('3.5')), round(D('-2.675'), 2),
    round(D('1234'), -2), type(round(D('1.5'))).__name__)
row('integral', D('12.5').to_integral_value(), D('13.5').to_integral(),
    D('-2.5').to_integral_value(ROUND_FLOOR), D('1E+2').to_integral_value(),
    D('-0.4').to_integral_value())
ctx.clear_flags()
ctx.to_integral_value(D('2.5'))
a = ctx.flags[Inexact]
ctx.to_integral_exact(D('2.5'))
row('exact flags', a, ctx.flags[Inexact], ctx.to_integral_exact(D('7.0')))
row('normalize', D('1.2300E+2').normalize(), D('0.00').normalize(),
    D('-100').normalize(), D('120.10').normalize(),
    Context(prec=3, Emax=5, clamp=1).normalize(D('1E+5')))

# exponents and digits
row('adjusted', D('123.45').adjusted(), D('0.001').adjusted(),
    D('1E+10').adjusted(), D(0).adjusted())
row('logb', D(250).logb(), D('0.03').logb(), ctx.logb(0), D('-Inf').logb())
row('scaleb', D('7.5').scaleb(3), D(1).scaleb(-2), ctx.scaleb(1, D('0.5')))
row('shift', ctx.shift(D(123456789), 2), ctx.shift(D(123456789), -2),
    ctx.shift(D(12), 9), ctx.shift(D(1), 10))
row('rotate', ctx.rotate(D(123456789), 2), ctx.rotate(D(123456789), -2),
    ctx.rotate(D(12), 8))
row('logical', ctx.logical_and(D(1100), D(1010)), ctx.logical_or(D(1100), 1010),
    ctx.logical_xor(D(1100), D(1010)), ctx.logical_invert(D(101)),
    ctx.logical_and(D(12), 1), ctx.logical_or(D('1.0'), 1))
row('same_quantum', D('2.17').same_quantum(D('0.01')),
    D('2.17').same_quantum(D('0.1')), D('NaN').same_quantum(D('sNaN')),
    D('Inf').same_quantum(D('-Inf')), D('Inf').same_quantum(1))

# comparisons as Decimals, total order, min and max
row('compare', D(2).compare(3), D(3).compare(D('3.0')), D(-1).compare(-2),
    ctx.compare(D('NaN'), 1), ctx.compare_signal(D('NaN'), 1))
row('total', D('12.30').compare_total(D('12.3')),
    D('-12.30').compare_total(D('-12.3')),
    D('-NaN').compare_total(D('-Inf')), D('sNaN').compare_total(D('NaN')),
    D('NaN2').compare_total(D('NaN10')), D(-0).compare_total(D('-0')),
    D('-1').compare_total_mag(D('0.5')))
row('max/min', D('1.20').max(D('1.2')), D('-1.20').max(D('-1.2')),
    D('-0').max(D('0')), D('0').min(D('-0')), D(3).min(D('NaN')),
    D('NaN').max(D(-3)), D(-1).max_mag(1), D(-2).min_mag(1),
    ctx.max(D('1.2345678901'), 1))

# neighbours
row('next', ctx.next_plus(D(1)), ctx.next_minus(D(1)), ctx.next_plus(D(0)),
    ctx.next_minus(D(0)), ctx.next_plus(D('-Inf')), ctx.next_minus(D('Inf')),
    ctx.next_plus(D('9.99999999E+999999')))
row('toward', ctx.next_toward(D(1), D(2)), ctx.next_toward(D(1), D(0)),
    ctx.next_toward(D('-0'), D(0)), ctx.next_toward(D(1), D('1.00')))

# classification
print([D(x).number_class(ctx) for x in
       ('-Inf', '-1', '-1E-999999', '-0', '0', '1E-1000001', '7', 'Inf',
        'NaN', '-sNaN')])
print([f(D(x)) for x in ('1', '-0', 'NaN', 'sNaN', '-Inf')
       for f in (Decimal.is_signed,)],
      [D(x).is_zero() for x in ('0E+5', '-0.00', '1E-9')],
      [D(x).is_finite() for x in ('1', 'Inf', 'NaN')],
      [D(x).is_nan() for x in ('NaN', 'sNaN', '1')],
      [D(x).is_qnan() for x in ('NaN', 'sNaN')],
      [D(x).is_snan() for x in ('NaN', 'sNaN')],
      [D(x).is_infinite() for x in ('-Inf', '1')],
      D(1).is_canonical(), D(5).radix(), D(1).canonical())
print([D(x).is_normal(ctx) for x in ('1E-999999', '1E-1000000', '0', 'Inf')],
      [D(x).is_subnormal(ctx) for x in ('1E-999999', '1E-1000000', '0')])

# parts, copies, string forms
row('tuple', D('-3.14').as_tuple(), D('Inf').as_tuple(), D('sNaN12').as_tuple())
row('ratio', D('-0.375').as_integer_ratio(), D('1E+3').as_integer_ratio(),
    D('2.50').as_integer_ratio(), D(0).as_integer_ratio())
row('copies', D(-3).copy_abs(), D(3).copy_negate(), D(3).copy_sign(D('-0')),
    D('NaN5').copy_negate(), ctx.copy_decimal(5))
for s in ('123E+1', '1.23E+5', '-1E-7', '0.000001', '0E+1', '0E+2', '0E+3',
          '0E+4', '0E-7', '0E-8', '123.456E-9', '-0.00E-3'):
    print(s, D(s), D(s).to_eng_string())
print(Context(capitals=0).to_sci_string(D('1E+9')), ctx.to_eng_string(D('1E+9')))
