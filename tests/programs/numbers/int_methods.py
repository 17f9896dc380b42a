# The methods of int and bool: byte conversions, bit queries, rounding to
# negative digit counts and the numeric-tower methods.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, *e.args)

print((255).to_bytes(1), (-128).to_bytes(1, signed=True), (-129).to_bytes(2, 'little', signed=True))
print((0).to_bytes(0), (1024).to_bytes(2, 'big'), (1024).to_bytes(4, byteorder='little'))
print((2**64).to_bytes(9), (-1).to_bytes(3, 'big', signed=True), (127).to_bytes(1, signed=True))
print((-2**63).to_bytes(8, signed=True), (5).to_bytes(length=2, byteorder='little'))
show(lambda: (255).to_bytes(1, signed=True))
show(lambda: (-1).to_bytes(1))
show(lambda: (1).to_bytes(-1))
show(lambda: (1).to_bytes(2, 'middle'))
show(lambda: (256).to_bytes(1))
show(lambda: (-129).to_bytes(1, signed=True))
show(lambda: (1).to_bytes(1.0))
show(lambda: (1).to_bytes(1, 'big', True))

print(int.from_bytes(b'\xff\xfe', 'little', signed=True), int.from_bytes(b''))
print(int.from_bytes([1, 2]), bool.from_bytes(b'\x02'), bool.from_bytes(b'\x00\x00'))
print(int.from_bytes(b'\x00\x80', 'big', signed=True), int.from_bytes(b'\x80', signed=True))
print(int.from_bytes([1, 0], byteorder='little'), int.from_bytes(b'\xff' * 9))
print(int.from_bytes(bytes=b'\x10'), int.from_bytes(b'\xff\xff', 'big', signed=False))

class MyInt(int):
    pass

m = MyInt.from_bytes(b'\x01\x02')
print(type(m).__name__, m)
show(lambda: int.from_bytes(b'\x01', 'middle'))
show(lambda: int.from_bytes([256]))
show(lambda: int.from_bytes())

print((0).bit_length(), (-256).bit_length(), (2**100).bit_length(), (255).bit_length())
print((-7).bit_count(), (2**100 - 1).bit_count(), (0).bit_count(), (-2**70).bit_count())

print(round(1234, -2), round(1250, -2), round(1350, -2), round(-1250, -2), round(5, 2))
print(round(15, -1), round(25, -1), round(123, -5), round(-5, -1), round(7, -2**40))
print(round(10**30 + 5 * 10**14, -15), round(10**30 + 15 * 10**14, -15), round(7, None))
print(type(round(True)).__name__, round(True), (True).__round__(), type((True).__round__()))
show(lambda: (5).__round__(1.0))
show(lambda: (5).__round__(1, 2))

print((5).as_integer_ratio(), (-3).conjugate(), (7).is_integer(), (12).__getnewargs__())
print((3).numerator, (3).denominator, (3).real, (3).imag, (-4).__trunc__(), (-4).__floor__())
print(type(True.numerator).__name__, True.real, type(int.__trunc__(True)).__name__)
print((0).__sizeof__(), (1).__sizeof__(), (255).__sizeof__(), (256).__sizeof__())
print((255).__format__('x'), (-3).__format__(''), True.__format__(''), int.__format__(7, '03'))

class Loud(int):
    def __str__(self):
        return 'loud'

print(format(Loud(3)), format(Loud(3), 'd'), f'{Loud(4)}')
print(MyInt(5).bit_length(), type(MyInt(5).conjugate()).__name__, MyInt(9).as_integer_ratio())
