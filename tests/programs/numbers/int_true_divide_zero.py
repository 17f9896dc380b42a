# Dividing the integer zero gives a positive zero whatever the sign of the
# divisor; a nonzero quotient too small for a float keeps its sign.
import math

a, b = 0, -5
for num, den in [(a, b), (0, 5), (0, -10**400), (-0, -1)]:
    print(num, den if abs(den) < 100 else "-10**400", math.copysign(1.0, num / den))
print(math.copysign(1.0, int.__truediv__(0, -7)))
print(math.copysign(1.0, -1 / 10**400), math.copysign(1.0, 1 / -10**400))
