# The error-handler registry, the standard handler functions, and the
# protocol between the codecs and handlers written in Python.
import _codecs

def attempt(f, *args):
    try:
        print('ok', repr(f(*args)))
    except Exception as e:
        print(type(e).__name__ + ':', e)

names = ['strict', 'ignore', 'replace', 'xmlcharrefreplace', 'backslashreplace',
         'namereplace', 'surrogatepass', 'surrogateescape']
print([_codecs.lookup_error(n).__name__ for n in names])
std = {n: _codecs.lookup_error(n) for n in names}
attempt(_codecs.lookup_error, 'nope')
attempt(_codecs.lookup_error, 'a\0')
attempt(_codecs.register_error, 'x', 3)

# Custom names come and go; the standard ones stay even when overwritten.
_codecs.register_error('mine', lambda e: ('?', e.end))
print(_codecs._unregister_error('mine'), _codecs._unregister_error('mine'))
fixed = lambda e: ('FIXED', e.end)
_codecs.register_error('replace', fixed)
print(_codecs.lookup_error('replace') is fixed)
attempt(_codecs._unregister_error, 'strict')
attempt(_codecs._unregister_error, 'replace')
# The codecs keep the built-in behaviour of the seven fast names.
print('a\xe9'.encode('ascii', 'replace'), b'a\xff'.decode('ascii', 'replace'))

# The standard functions on exceptions made by hand.
enc = UnicodeEncodeError('ascii', 'a\xe9\u20ac\U0001f600b', 1, 4, 'r')
dec = UnicodeDecodeError('utf-8', b'a\xff\xfe\xfdb', 1, 4, 'r')
tr = UnicodeTranslateError('a\xe9\u20ac', 1, 3, 'r')
rows = [
    ('ignore', enc), ('ignore', dec), ('ignore', tr),
    ('replace', enc), ('replace', dec), ('replace', tr),
    ('xmlcharrefreplace', enc), ('xmlcharrefreplace', dec),
    ('backslashreplace', enc), ('backslashreplace', dec), ('backslashreplace', tr),
    ('namereplace', enc), ('namereplace', tr),
    ('surrogatepass', enc), ('surrogateescape', enc), ('surrogateescape', dec),
    ('strict', enc), ('ignore', ValueError('v')), ('strict', 'not an exception'),
]
for name, exc in rows:
    print(name, end=' ')
    attempt(std[name], exc)

# surrogateescape and surrogatepass on their own inputs.
e = UnicodeEncodeError('utf-8', '\udc80a\udc81', 0, 3, 'r')
print(std['surrogateescape'](e))
e = UnicodeEncodeError('UTF-16-BE', '\ud800', 0, 1, 'r')
print(std['surrogatepass'](e))
e = UnicodeDecodeError('utf-16-le', b'\x00\xd8', 0, 2, 'r')
print(std['surrogatepass'](e))

# Handlers written in Python, through str.encode and bytes.decode.
def show(e):
    return ('[%s %d-%d %s]' % (type(e).__name__, e.start, e.end, e.reason), e.end)
_codecs.register_error('show', show)
print('a\xe9\xe8b\u20ac'.encode('ascii', 'show'))
print('a\u20acb'.encode('latin-1', 'show'))
print(b'a\xff\xfeb'.decode('utf-8', 'show'))
_codecs.register_error('q', lambda e: ('?' * (e.end - e.start), e.end))
print('a\ud800\udc00b'.encode('utf-16-be', 'q'))

# Positions: negative counts from the end; out of range is an IndexError.
_codecs.register_error('back1', lambda e: ('<>', -1))
print('ab\xe9cd'.encode('ascii', 'back1'))
_codecs.register_error('far', lambda e: ('', len(e.object) + 1))
attempt('a\xe9'.encode, 'ascii', 'far')
_codecs.register_error('floaty', lambda e: ('', 1.0))
attempt('a\xe9'.encode, 'ascii', 'floaty')
attempt(b'a\xff'.decode, 'ascii', 'floaty')
_codecs.register_error('bytesrep', lambda e: (b'\xe9', e.end))
print('a\xe9\xe8b'.encode('ascii', 'bytesrep'))
_codecs.register_error('badstr', lambda e: ('\u20ac', e.end))
attempt('a\xe9'.encode, 'latin-1', 'badstr')
attempt('a\u20ac'.encode, 'latin-1', 'badstr')
attempt('a\xe9'.encode, 'ascii', 'no-such-handler')
print('plain'.encode('ascii', 'no-such-handler'))

# A decode handler may replace the exception's object.
def swap(e):
    e.object = b'XYZW'
    return ('!', 2)
_codecs.register_error('swap', swap)
print(b'a\xffcd'.decode('ascii', 'swap'))

# A position still negative after adding the length reads as unsigned;
# one beyond 32 bits is a malformed result.
_codecs.register_error('minus10', lambda e: ('', -10))
attempt(b'a\xffb'.decode, 'ascii', 'minus10')
attempt('a\xe9b'.encode, 'ascii', 'minus10')
_codecs.register_error('huge', lambda e: ('', 2 ** 40))
attempt(b'a\xffb'.decode, 'ascii', 'huge')
attempt('a\xe9b'.encode, 'ascii', 'huge')
