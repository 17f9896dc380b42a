# Fractional powers whose value is an exact decimal, next to ones that are not.
from decimal import *
c = Context(prec=10, traps=[])
for x, y in [('4', '0.5'), ('0.04', '0.5'), ('0.0016', '0.25'), ('4', '-0.5'), ('25', '-0.5'), ('64', '-1.5'), ('1E+4', '0.5'), ('1E+3', '0.5'), ('36', '-0.5'), ('1024', '0.1'), ('9765625', '-0.2'), ('2', '0.5'), ('1', '0.5'), ('100', '2.5'), ('1E+12', '1.5')]:
    c.clear_flags()
    print(x, y, c.power(Decimal(x), Decimal(y)), sorted(k.__name__ for k, v in c.flags.items() if v))
