# JSONEncoder and JSONDecoder as classes: their attributes, what dumps() and
# loads() hand a cls, subclasses that override iterencode or raw_decode,
# JSONDecodeError's pickling, and bytes in each encoding.
import copy
import inspect
import io
import json
import pickle

enc = json.JSONEncoder(indent=4)
print(enc.indent, repr(enc.item_separator), repr(enc.key_separator),
      'default' in vars(enc), enc.skipkeys, enc.ensure_ascii,
      enc.check_circular, enc.allow_nan, enc.sort_keys)
enc = json.JSONEncoder(separators=(',', ':'), indent=2, default=str)
print(repr(enc.item_separator), repr(enc.key_separator), enc.default is str)
print(inspect.signature(json.JSONEncoder))
print(inspect.signature(json.dumps))
print(inspect.signature(json.load))

dec = json.JSONDecoder()
print(dec.parse_float is float, dec.parse_int is int, dec.object_hook,
      dec.object_pairs_hook, dec.strict, dec.parse_constant('-Infinity'))
print(inspect.signature(json.JSONDecoder))
# The default NaN is one shared object, so lists holding it compare equal
print(json.loads('[NaN]') == json.loads('[NaN]'), json.loads('NaN') is json.loads('NaN'))


class Recorder(json.JSONEncoder):
    def __init__(self, **kw):
        print('encoder given', sorted(kw))
        super().__init__(**kw)


print(json.dumps([1], cls=Recorder))


class DecRecorder(json.JSONDecoder):
    def __init__(self, **kw):
        print('decoder given', sorted(kw))
        super().__init__(**kw)


print(json.loads('[1.5]', cls=DecRecorder), json.loads('[1]', cls=DecRecorder, parse_float=str))
print(repr(json.loads('"\\t"', cls=DecRecorder, strict=True)))
for call in (lambda: json.dumps(1, colour=1), lambda: json.loads('1', colour=1)):
    try:
        call()
    except TypeError as e:
        print('TypeError', 'colour' in str(e))


# A subclass's iterencode serves encode() and dump(); a lone str is quoted
# without it
class Upper(json.JSONEncoder):
    def iterencode(self, o):
        for piece in super().iterencode(o):
            yield piece.upper()


class PassThrough(json.JSONEncoder):
    def iterencode(self, o, _one_shot=False):
        return super().iterencode(o, _one_shot)


out = io.StringIO()
json.dump({'a': 'b'}, out, cls=Upper)
print(Upper().encode(['x', {'y': None}]), out.getvalue(), Upper().encode('lone'))
print(PassThrough().encode([1, 'x']))


# raw_decode overridden is what decode() calls
class Skipping(json.JSONDecoder):
    def raw_decode(self, s, idx=0):
        return super().raw_decode(s, s.index('[', idx))


print(Skipping().decode('junk [1, 2]  '))
try:
    json.JSONDecoder().raw_decode('[1] ', 3)
except json.JSONDecodeError as e:
    print(e, e.__cause__, e.__suppress_context__ or e.__context__ is None)
print(json.JSONDecoder().raw_decode(' [1]', 1), json.JSONDecoder().decode(' \t\n\r7\r\n'))

# JSONDecodeError survives pickling and copying
try:
    json.loads('{"a": 1,\n "b" 2}')
except json.JSONDecodeError as e:
    err = e
for back in [pickle.loads(pickle.dumps(err, proto)) for proto in (0, 2, 5)] + [copy.copy(err)]:
    print(type(back).__name__, back.msg, back.pos, back.lineno, back.colno,
          back.doc == err.doc, back.args == err.args)
e = json.JSONDecodeError(msg='m', doc='x\ny', pos=3)
print(e, e.lineno, e.colno, json.JSONDecodeError('m', 'ab', 0).colno)

# Bytes: the encoding is told by a BOM or by where the zero bytes fall,
# also when the second character is outside ASCII
for enc_name in ('utf-8', 'utf-8-sig', 'utf-16', 'utf-16-le', 'utf-16-be',
                 'utf-32', 'utf-32-le', 'utf-32-be'):
    print(enc_name, json.loads('"\u20ac\U0001f600"'.encode(enc_name)) == '\u20ac\U0001f600',
          json.loads('[7]'.encode(enc_name)))
for data in (b'', b'1', b'12', b'123', b'\x001', b'1\x00', b'\x00\x00\x001',
             b'1\x00\x00\x00', b'\x00"\x20\xac', b'"\x00\xac\x20', b'\xff\xfe1\x00'):
    print(data, json.detect_encoding(data))
