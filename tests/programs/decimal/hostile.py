# Operands that would take unbounded time or memory if handled naively:
# huge exponents, long coefficients, exponents with thousands of digits.
# Each line must come back at once with the documented result and signals.
import sys
from decimal import *

D = Decimal
ctx = Context(prec=9, Emax=MAX_EMAX, Emin=MIN_EMIN, traps=[])


def show(label, f):
    ctx.clear_flags()
    r = f()
    print(label, r, *[s.__name__ for s in (InvalidOperation, Overflow, Underflow,
                                           Inexact, Rounded) if ctx.flags[s]])


nines = '9' * 5000
big_exp = D('1E' + nines)
print(str(big_exp) == '1E+' + nines, big_exp.adjusted() == 10 ** 5000 - 1,
      D('-7.5E-' + nines).to_eng_string()[-8:], sys.get_int_max_str_digits())
digits = '12345678' * 125000
d = D(digits)
print(len(str(d)), str(d) == digits, D(digits + 'E-1000000').adjusted(), d.as_tuple().digits[-3:])
zeros = '1' + '0' * 9999 + '2' + '0' * 5000 + '3'
print(str(D(zeros)) == zeros, D(zeros).as_tuple().digits[-4:], D('-' + zeros + 'E-15002').to_eng_string()[:6])

show('exp 1E+18', lambda: ctx.exp(D('1E+18')))
show('exp -1E+18', lambda: ctx.exp(D('-1E+18')))
show('ln 1E-400000000', lambda: ctx.ln(D('1E-400000000')))
show('log10 1E-400000000', lambda: ctx.log10(D('1E-400000000')))
show('ln 1+1E-100001', lambda: ctx.ln(D('1.' + '0' * 100000 + '1')))
show('1.0000000001**1E+30', lambda: ctx.power(D('1.0000000001'), D('1E+30')))
show('0.9999999999**1E+30', lambda: ctx.power(D('0.9999999999'), D('1E+30')))
show('1E+100**1E-400000000', lambda: ctx.power(D('1E+100'), D('1E-400000000')))
show('2**1E+999', lambda: ctx.power(2, D('1E+999')))
show('0.5**-1E+999', lambda: ctx.power(D('0.5'), D('-1E+999')))
show('3**-1E+999', lambda: ctx.power(3, D('-1E+999')))
show('10**400000', lambda: ctx.power(10, 400000))
show('-1**1E+999', lambda: ctx.power(-1, D('1E+999')))
show('1E+400000000 + 1E-400000000',
     lambda: ctx.add(D('1E+400000000'), D('1E-400000000')))
show('1E+400000000 - 1E-400000000',
     lambda: ctx.subtract(D('1E+400000000'), D('1E-400000000')))
show('1E+400000000 * 0E-400000000',
     lambda: ctx.multiply(D('1E+400000000'), D('0E-400000000')))
show('1E+400000000 // 3', lambda: ctx.divide_int(D('1E+400000000'), 3))
show('1 % 1E-400000000', lambda: ctx.remainder(1, D('1E-400000000')))
show('quantize', lambda: ctx.quantize(D('1E+400000000'), D(1)))
show('quantize tiny', lambda: ctx.quantize(D('1E-400000000'), D('0.01')))
show('sqrt', lambda: ctx.sqrt(D('1E+400000000')))
show('next_plus', lambda: ctx.next_plus(D('1E+400000000')))
show('scaleb', lambda: ctx.scaleb(D(1), -800000000))
print(D('1E+400000000') > 10 ** 4000, D('1E+400000000') == 10 ** 100,
      D('-1E-400000000') < 0, float(D('1E+400000000')), float(D('-1E-400000000')),
      int(D('1.5E-400000000')), D('1E-400000000').to_integral_value(),
      round(D('1E-400000000'), 2), hash(D('1E-400000000')) == hash(D('10E-400000001')))
