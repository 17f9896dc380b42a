# complex and bool rendered by format specs.

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, *e.args)

cases = [
    (1+2j, '.1f'), (2j, 'e'), (2j, '>8'), (1e-7+0j, '>20'), (1+1j, ''), (1j, ''),
    (-1-2j, ''), (1.5-2.5j, '+.2f'), (complex(-0.0, 1), ''), (3+4j, '^12'),
    (1234.5+6789j, ','), (1+2j, 'n'), (complex(1, float('nan')), ''), (-2j, '.2f'),
    (1+2j, '+'), (2j, '+'), (2j, ' '), (1.5+2.25j, '.2'), (1+2j, '.3e'), (1+2j, 'G'),
    (complex(-0.0, -0.0), 'z'), (1e20+1j, ''), (123456.789+0j, '_.2f'), (1+1j, '*<10'),
]
for v, s in cases:
    print(s, format(v, s))
print(f'{3-4j:.1f}', f'{1j}', f'{2+0j:10}|')

for s in ['010', '0>10', '=10', 'd', '%', 'x', 'c', 's', 'N', ',n']:
    print(repr(s), end=' ')
    show(lambda: format(1+1j, s))

bools = [
    (True, ''), (True, '>5'), (False, 'd'), (True, 'f'), (True, '^7'), (True, 'x'),
    (False, '%'), (True, '#b'), (True, 'c'), (True, '+'), (True, 'g'), (False, 'e'),
    (True, '<6'), (False, 'n'),
]
for v, s in bools:
    print(repr(s), repr(format(v, s)))
print(format(True), f'{False}', f'{True:>6}', f'{True:06}')
for s in ['s', 'N', 'q', '.2d']:
    print(repr(s), end=' ')
    show(lambda: format(True, s))
