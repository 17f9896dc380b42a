# Integers rendered by format specs: types, prefixes, signs, alignment,
# grouping with zero padding, the 'c' type and the errors of each.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, *e.args)

cases = [
    (1234, ','), (255, '#_x'), (2**20, '_b'), (1234, '010,'), (-1234, '010,'),
    (1234, '08,'), (1234, '+010,'), (255, '010_x'), (0x12345, '_x'), (0x12345, '#_X'),
    (10**20, '_'), (123456789, ',d'), (0, ','), (1234, '*=+10,'),
    (5, 'é^5'), (255, '#X'), (-255, '#x'), (255, '#o'), (10, '#d'),
    (255, 'b'), (255, '#010b'), (5, '#010b'), (65, '^3c'),
    (42, '+d'), (42, ' d'), (-42, ' d'), (42, '-d'), (42, '<6'), (42, '>6'), (42, '^6'),
    (42, '^7'), (-42, '=6'), (-42, '06'), (42, 'x<6'), (42, '{>4'),
    (1234567, 'n'), (12, 'e'), (12, '%'), (3, '.2f'), (12, 'g'), (7, 'E'),
    (10, ''),
]
for v, s in cases:
    print(s, format(v, s))

print(f'{12345:_}', f'{255:08b}', f'{5:08b}', f'{-5:08b}', f'{255:#x}', f'{3:>{4}}')
c = format(0xD800, 'c')
print(len(c), hex(ord(c)))
print(len(format(10**5000, 'x')))

errors = [
    (5, '.2d'), (5, 'zd'), (5, 'z'), (65, '+c'), (65, '#c'), (65, '.1c'), (-1, 'c'),
    (2**40, 'c'), (0x110000, 'c'), (5, 's'), (5, 'N'), (5, 'q'), (255, ',x'), (255, ',b'),
    (5, ',c'), (5, '_n'), (1, ',,'), (1, '__'), (1, ',_'), (1, '_,'), (1, '2147483648'),
    (1, '99999999999'), (1, 'd '), (1, '5dd'), (5, '.2'),
]
for v, s in errors:
    print(repr(s), end=' ')
    show(lambda: format(v, s))
show(lambda: format(10**5000, 'd'))
show(lambda: format(10**5000, ''))
show(lambda: format(5, 'é>2147483647'))
