# Repetition limits of the sequence types (nothing large is allocated: every
# case fails before), bytearray's in-place repetition against exports, and
# the protocol check of bytes and bytearray __reduce_ex__.

def show(label, f):
    try:
        r = f()
        print(label, 'ok', type(r).__name__, len(r))
    except Exception as e:
        print(label, type(e).__name__ + ':', e)

def imul(x, n):
    x *= n
    return x

# A count beyond the machine word fails in the operator dispatch, the same
# way for every sequence; a product beyond the size limit in each type.
for name, s in [('str', 'ab'), ('list', [0, 0]), ('tuple', (0, 0)), ('bytes', b'ab'),
                ('bytearray', bytearray(b'ab'))]:
    show(name + ' * 2**40', lambda: s * 2**40)
    show(name + ' * -2**40', lambda: s * -2**40)
    show('2**40 * ' + name, lambda: 2**40 * s)
    show(name + ' * 2**30', lambda: s * 2**30)
    show(name + ' *= 2**30', lambda: imul(s, 2**30))
show('str * 2**30-1', lambda: 'ab' * (2**30 - 1))
show('bytes * 2**30-1', lambda: b'ab' * (2**30 - 1))
show('bytearray * 2**30-1', lambda: bytearray(b'ab') * (2**30 - 1))
show('bytearray *= 2**30-1', lambda: imul(bytearray(b'ab'), 2**30 - 1))
show('list * 536870912', lambda: [0] * 536870912)
show('tuple * 600000000', lambda: (0,) * 600000000)
show('list * -3', lambda: [1] * -3)

# In-place repetition of an exported bytearray: a count of 1 and an empty
# object pass, every other count meets the export check first.
b = bytearray(b'ab')
view = memoryview(b)
for n in [1, 2, 0, 2**30, 2**40]:
    show('exported *= %d' % n, lambda: imul(b, n))
e = bytearray()
view2 = memoryview(e)
show('empty exported *= 2', lambda: imul(e, 2))
view.release()
b *= 0
print(b)

# __reduce_ex__ takes a non-negative int protocol and ignores its value.
for cls in (bytes, bytearray):
    x = cls(b'ab')
    print(x.__reduce_ex__(0), x.__reduce_ex__(5) == x.__reduce_ex__(True))
    for p in [-1, -2**40, 1.0, '2']:
        show('%s __reduce_ex__(%r)' % (cls.__name__, p), lambda: x.__reduce_ex__(p))
    try:
        x.__reduce_ex__(2**40)
    except OverflowError:
        print('OverflowError for 2**40')
