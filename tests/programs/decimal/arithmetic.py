# Arithmetic on finite numbers, signed zeros, infinities and NaNs: the
# exponents the results keep, the signals raised and the trapped ones.
from decimal import *

D = Decimal


def show(label, f, ctx=None):
    ctx = ctx or getcontext()
    ctx.clear_flags()
    try:
        r = repr(f())
    except DecimalException as e:
        r = 'raises ' + type(e).__name__
    raised = [s.__name__ for s in (InvalidOperation, DivisionByZero, Overflow,
                                   Inexact, Clamped) if ctx.flags[s]]
    print(label, r, *raised)


# exponents of exact results
show('1.30+1.20', lambda: D('1.30') + D('1.20'))
show('1.3*1.20', lambda: D('1.3') * D('1.20'))
show('1/8', lambda: D(1) / D(8))
show('1.00/0.5', lambda: D('1.00') / D('0.5'))
show('100/1E+2', lambda: D(100) / D('1E+2'))
show('0.00/5', lambda: D('0.00') / 5)
show('1/3', lambda: D(1) / D(3))
show('2/3', lambda: D(2) / 3)
show('-7//2', lambda: D(-7) // 2)
show('-7%2', lambda: D(-7) % 2)
show('7.5%2', lambda: D('7.5') % 2)
show('divmod(7,0.5)', lambda: divmod(D(7), D('0.5')))
show('10 rem-near 6', lambda: D(10).remainder_near(6))
show('10 rem-near 4', lambda: D(10).remainder_near(4))
show('3.6 rem-near 1.3', lambda: D('3.6').remainder_near(D('1.3')))

# signed zeros
show('-0+0', lambda: D('-0') + D('0'))
show('-0+-0', lambda: D('-0') + D('-0'))
show('1-1', lambda: D(1) - D(1))
show('-0*5', lambda: D('-0') * 5)
show('-(0)', lambda: -D('0'))
show('+(-0)', lambda: +D('-0'))
show('-0.0 str', lambda: str(D('-0.0')))
floor = Context(rounding=ROUND_FLOOR)
show('floor -0+0', lambda: floor.add(D('-0'), D(0)), floor)
show('floor 1-1', lambda: floor.subtract(D(1), D(1)), floor)

# infinities, division by zero (default traps, then none)
show('Inf+1', lambda: D('Inf') + 1)
show('Inf-Inf', lambda: D('Inf') - D('Inf'))
show('1/0', lambda: D(1) / 0)
show('0/0', lambda: D(0) / 0)
show('1//0', lambda: D(1) // 0)
show('1%0', lambda: D(1) % 0)
ext = ExtendedContext.copy()
show('Inf-Inf', lambda: ext.subtract(D('Inf'), D('Inf')), ext)
show('Inf*0', lambda: ext.multiply(D('Inf'), 0), ext)
show('-1/0', lambda: ext.divide(-1, 0), ext)
show('0/0', lambda: ext.divide(0, 0), ext)
show('1/Inf', lambda: ext.divide(1, D('Inf')), ext)
show('Inf/-2', lambda: ext.divide(D('Inf'), -2), ext)
show('divmod(1,0)', lambda: ext.divmod(1, 0), ext)
show('1%0', lambda: ext.remainder(1, 0), ext)
show('big//3', lambda: ext.divide_int(D('1E+20'), 3), ext)

# NaNs: payloads propagate, sNaN signals and wins over a quiet NaN
show('NaN123+1', lambda: ext.add(D('NaN123'), 1), ext)
show('1+-NaN7', lambda: ext.add(1, D('-NaN7')), ext)
show('sNaN45+1', lambda: ext.add(D('sNaN45'), 1), ext)
show('NaN1+sNaN2', lambda: ext.add(D('NaN1'), D('sNaN2')), ext)
show('sNaN trapped', lambda: D('sNaN') + 1)
show('NaN12345678901 prec 9', lambda: ext.plus(D('NaN12345678901')), ext)

# fused multiply-add rounds once
p3 = Context(prec=3)
show('fma', lambda: D('1.01').fma(D('1.01'), -1, p3), p3)
show('mul then add', lambda: p3.add(p3.multiply(D('1.01'), D('1.01')), -1), p3)

# power: integral exponents are exact, others are rounded
show('2**10', lambda: D(2) ** 10)
show('2.0**2', lambda: D('2.0') ** 2)
show('2**-2', lambda: D(2) ** -2)
show('10**-3', lambda: D(10) ** -3)
show('-2**3', lambda: D(-2) ** 3)
show('-0**3', lambda: D('-0') ** 3)
show('0**-2', lambda: D(0) ** -2)
show('-0**-3', lambda: D('-0') ** -3)
show('Inf**-1', lambda: D('Inf') ** -1)
show('1E+5**2', lambda: D('1E+5') ** 2)
show('4**0.5', lambda: D(4) ** D('0.5'))
show('2**0.5', lambda: D(2) ** D('0.5'))
show('-2**0.5', lambda: D(-2) ** D('0.5'))
show('0**0', lambda: D(0) ** 0)
show('7**1E+7', lambda: ext.power(7, D('1E+7')), ext)
show('0.5**Inf', lambda: D('0.5') ** D('Inf'))
show('pow(3,4,5)', lambda: pow(D(3), 4, D(5)))
show('pow(-3,3,5)', lambda: pow(D(-3), 3, 5))
show('pow(3.5,2,5)', lambda: pow(D('3.5'), 2, 5))

# square root, exp and logarithms
show('sqrt 2', lambda: D(2).sqrt())
show('sqrt 0.0001', lambda: D('0.0001').sqrt())
show('sqrt 100', lambda: D(100).sqrt())
show('sqrt 1.00', lambda: D('1.00').sqrt())
show('sqrt -0', lambda: D('-0').sqrt())
show('sqrt -1', lambda: D(-1).sqrt())
show('exp 1', lambda: D(1).exp())
show('exp 0', lambda: D(0).exp())
show('exp -Inf', lambda: D('-Inf').exp())
show('ln 10', lambda: D(10).ln())
show('ln 1', lambda: D(1).ln())
show('ln 0', lambda: D(0).ln())
show('ln -1', lambda: D(-1).ln())
show('ln 2 prec 9', lambda: ext.ln(2), ext)
show('log10 100', lambda: D(100).log10())
show('log10 0.001', lambda: D('0.001').log10())
show('log10 2', lambda: D(2).log10())

# huge exponents and long coefficients stay cheap
show('1E+999999*10', lambda: D('1E+999999') * 10)
show('exp 1E+100', lambda: ext.exp(D('1E+100')), ext)
show('exp -1E+100', lambda: ext.exp(D('-1E+100')), ext)
show('2**1E+18', lambda: ext.power(2, D('1E+18')), ext)
show('ln 1E-999999999', lambda: D('1E-999999999').ln())
long = '7' * 20000
show('long str', lambda: str(D(long)) == long)
show('long+1', lambda: ext.add(D(long), 1), ext)
