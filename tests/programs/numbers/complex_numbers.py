# complex: construction from numbers and text, equality and hashing in step
# with int and float, repr, arithmetic edge cases and the methods.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, *e.args)

print(complex(), complex(real=3), complex(imag=2), complex(1, 2.5), complex(1+2j, 3+4j))
print(complex(1, -0.0), complex(-0.0, 1), complex(2j, 1j), complex(True, False))
for t in ['1+2j', ' ( -1.5e3-2J ) ', 'j', '-j', '+j', '1e-5j', '1_0+2j', 'inf', 'nanj', '-1.5',
          '1-j', '\t3.5\n', '1E+2-3.5e-1j', '(1)', '-infj', '1+1_000j']:
    print(repr(t), complex(t))
for t in ['1 +2j', '1+2j)', '(1+2j', '', '()', 'j1', '1+2', '1+2jj', 'x', '1e+j', '--1']:
    print(repr(t), end=' ')
    show(lambda: complex(t))
for t in ['1__0', '_1', '1_', '1_j', '1+_2j']:
    print(repr(t), end=' ')
    show(lambda: complex(t))
show(lambda: complex('1', 2))
show(lambda: complex(1, '2'))
show(lambda: complex([]))
show(lambda: complex(1, []))
show(lambda: complex(1, 2, 3))
show(lambda: complex(x=1))

class C:
    def __complex__(self):
        return 2j

class D:
    def __complex__(self):
        return 1

class E:
    def __float__(self):
        return 2.5

class I:
    def __index__(self):
        return 7

class CC(complex):
    pass

print(complex(C()), complex(E()), complex(I()), complex(1, E()), complex(C(), C()))
show(lambda: complex(D()))
cc = CC(1, 2)
print(type(cc).__name__, cc, type(complex(cc)).__name__, type(+cc).__name__, type(cc.__complex__()).__name__)
z = 1+2j
print(complex(z) is z, z.__complex__() is z, complex.from_number(z) is z)

print((1+0j) == 1, complex(2**53) == 2**53 + 1, 1j == 10**400, (1+0j) != 1.0, complex(0.5, 0) == 0.5)
print(complex(2**53) == 2**53, 2**53 + 1 == complex(2**53), complex(float('nan')) == float('nan'))
print(1j != 1j, (1+1j) == (1+1j), (1+0j) == True, 2j == 'x', complex(1e300) == 10**300)
show(lambda: (1+0j) < 2)
print(hash(complex(5, 0)) == hash(5.0) == hash(5), hash(1j), hash(complex(-1, 0)) == hash(-1))
print(hash(complex(2**53, 0)) == hash(2**53), hash(complex(0.5, -0.0)) == hash(0.5), hash(-2j))
for x in [0.1, -7.25, 1e300, 2.0**80, -0.0, float('inf'), -1.0, 10**18]:
    c = complex(x, 0)
    print(c == x, hash(c) == hash(x), end='; ')
print()
print({1: 'a'}[1+0j], {2.5: 'b'}[complex(2.5)], 1+0j in {1, 2}, len({1, 1.0, 1+0j}))

print(complex(1, -0.0) + 1.0, 1.0 - complex(0, 0.0), 2 * complex(float('inf'), 0), -(0j))
print(abs(3+4j), abs(complex(float('inf'), float('nan'))), abs(complex(float('nan'), 1)))
show(lambda: abs(complex(1.5e308, 1.5e308)))
print(repr(complex(0.0, 1.0)), repr(complex(-0.0, 1.0)), repr(complex(1.0, -0.0)))
print(repr(complex(1.5, float('nan'))), repr(complex(float('inf'), -float('inf'))), repr(1e20j))
show(lambda: pow(1j, 2, 3))
show(lambda: 1j / 0)
show(lambda: 0j ** -1)
print((1+1j) ** 2, 1j ** 4, (2+0j) ** -1, 0j ** 0, bool(0j), bool(-0.0j), bool(1e-300j))

print((3+4j).conjugate(), (1+2j).__getnewargs__(), complex.from_number(2), complex.from_number(1.5))
print((1+2j).real, (1+2j).imag, type(CC.from_number(3)).__name__, CC.from_number(3))
show(lambda: complex.from_number('1'))
show(lambda: complex.from_number(None))
print(format(1+1j), (2j).__format__(''), format(CC(0, 1), '.1f'))
