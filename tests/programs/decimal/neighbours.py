# next_plus / next_minus / next_toward at the edges of a small context, and
# three-argument pow.
from decimal import Decimal as D, Context, InvalidOperation, getcontext

small = Context(prec=5, Emax=9, Emin=-9, traps=[])

for name, arg in [
        ('plus', '1'), ('minus', '1'),
        ('plus', '1.234567'), ('minus', '1.234567'),
        ('plus', '-1.234567'), ('minus', '-1.234567'),
        ('plus', '99999'), ('minus', '1E+5'), ('minus', '-99999'),
        ('plus', '9.9999E+9'), ('minus', '-9.9999E+9'),
        ('minus', '1.00000001E+10'), ('plus', '-1.00000001E+10'),
        ('minus', 'Infinity'), ('plus', '-Infinity'),
        ('minus', '-Infinity'), ('plus', 'Infinity'),
        ('plus', '0'), ('minus', '0'), ('plus', '-0'),
        ('minus', '1E-13'), ('plus', '-1E-13'), ('plus', '1E-13'),
        ('minus', '1E-9'), ('minus', '1E-8'), ('plus', '9.999E-10'),
        ('plus', '1E-20'), ('minus', '1E-20'),
        ('plus', 'NaN'), ('plus', 'sNaN')]:
    step = small.next_plus if name == 'plus' else small.next_minus
    print(name, arg, step(D(arg)))
print(sorted(f.__name__ for f, v in small.flags.items() if v))


def toward(a, b):
    small.clear_flags()
    r = small.next_toward(D(a), D(b))
    print('toward', a, b, r,
          sorted(f.__name__ for f, v in small.flags.items() if v))


toward('1', '2')
toward('1', '-5')
toward('9.9999E+9', 'Infinity')
toward('-9.9999E+9', '-1E+20')
toward('1E-13', '0')
toward('-1E-13', '1')
toward('1E-9', '0')
toward('0', '1')
toward('1E-8', '0')
toward('2', '2.0')
toward('-0', '0')

trapping = Context(prec=5, Emax=9, Emin=-9, traps=[InvalidOperation])
print(trapping.next_toward(D('1E-13'), D(0)))

getcontext().prec = 28
for args in [(3, '1E+3', 7), ('2E+2', 5, 13), ('300E-2', 4, 5), (-2, 3, 4),
             (-2, 2, 5), (-3, 3, 5), (5, 0, 1), (0, 3, 7), (10, 3, '7.000'),
             (2, 100, '1E+27'), ('1E+999999999', 1, 9), (2, '1E+50', 7),
             (0, 0, 7), (2, -1, 7), (2, 3, 0), (2, 3, '1E+30'),
             ('2.5', 2, 7), (2, '2.5', 7), (2, 2, '7.5'), (2, 'Inf', 5),
             ('NaN', 2, 5), (2, 2, 'NaN'), ('sNaN', 2, 5)]:
    x, y, m = (D(str(v)) for v in args)
    try:
        print('pow', *args, pow(x, y, m))
    except InvalidOperation as e:
        print('pow', *args, type(e).__name__)
