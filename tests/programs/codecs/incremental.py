# Incremental decoders and encoders of the codec records, fed piece by piece.
import _codecs

info = _codecs.lookup('utf-16')
d = info.incrementaldecoder()
out = []
for b in b'\xff\xfeA\x00\xac\x20=\xd8\x00\xde':
    out.append(d.decode(bytes([b])))
print(out, d.getstate())
d.reset()
print(repr(d.decode(b'\xfe\xff\x00', False)), d.getstate())
print(repr(d.decode(b'A', final=True)))

e = info.incrementalencoder()
print(e.getstate(), e.encode('A'), e.getstate(), e.encode('B'))
e.reset()
e.setstate(0)
print(e.encode('C'))

d8 = _codecs.lookup('utf-8').incrementaldecoder('replace')
print(repr(d8.decode(b'\xe2\x82')), d8.getstate(), d8.decode(b'\xac'), d8.decode(b'\xff', final=True))
d8.setstate((b'\xc3', 0))
print(d8.decode(b'\xa9'))

d7 = _codecs.lookup('utf-7').incrementaldecoder()
print(repr(d7.decode(b'+AG')), repr(d7.decode(b'E-x')))

d32 = _codecs.lookup('utf-32-be').incrementaldecoder()
print([d32.decode(bytes([b])) for b in b'\x00\x01\xf6\x00'])

strict = _codecs.lookup('ascii').incrementaldecoder()
try:
    strict.decode(b'ok\xff')
except UnicodeDecodeError as exc:
    print(exc)
try:
    _codecs.lookup('utf-8').incrementaldecoder().decode(b'\xe2', final=True)
except UnicodeDecodeError as exc:
    print(exc)
