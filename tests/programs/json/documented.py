# The documented examples of the json package, and round trips.
import json
from io import StringIO

print(json.dumps(['foo', {'bar': ('baz', None, 1.0, 2)}]))
print(json.dumps("\"foo\bar"))
print(json.dumps('\u1234'))
print(json.dumps('\\'))
print(json.dumps({"c": 0, "b": 0, "a": 0}, sort_keys=True))
io = StringIO()
json.dump(['streaming API'], io)
print(io.getvalue())

# Compact encoding
print(json.dumps([1, 2, 3, {'4': 5, '6': 7}], separators=(',', ':')))

# Pretty printing
print(json.dumps({'6': 7, '4': 5}, sort_keys=True, indent=4))
print(json.dumps([1, [2, []], {}], indent="\t"))
print(json.dumps([1, {"a": [2]}], indent=0))
print(json.dumps([], indent=2), json.dumps({}, indent=2))

# Decoding
print(json.loads('["foo", {"bar":["baz", null, 1.0, 2]}]'))
print(json.loads('"\\"foo\\bar"') == '"foo\x08ar')
print(json.load(StringIO('["streaming API"]')))

def as_complex(dct):
    if '__complex__' in dct:
        return complex(dct['real'], dct['imag'])
    return dct

print(json.loads('{"__complex__": true, "real": 1, "imag": 2}',
                 object_hook=as_complex))
from fractions import Fraction
print(repr(json.loads('1.1', parse_float=Fraction)))

class ComplexEncoder(json.JSONEncoder):
    def default(self, obj):
        if isinstance(obj, complex):
            return [obj.real, obj.imag]
        return super().default(obj)

print(json.dumps(2 + 1j, cls=ComplexEncoder))
print(ComplexEncoder().encode(2 + 1j))
print(list(ComplexEncoder().iterencode(2 + 1j)) != [])
try:
    json.dumps(2 + 1j)
except TypeError as e:
    print(e)

# Hooks
print(json.loads('{"a": 1, "a": 2, "b": 3}'))
print(json.loads('{"a": 1, "a": 2}', object_pairs_hook=list))
print(json.loads('{"a": 1}', object_pairs_hook=list, object_hook=len))
print(json.loads('[1, 2.5, 10]', parse_int=str, parse_float=lambda t: 'f' + t))
print(json.loads('[NaN, -Infinity, Infinity]', parse_constant=lambda c: c))
print(json.loads('[NaN, -Infinity, Infinity]'))
print(json.loads('[-0, 0.5e1, 1E+2, -1e-2, 5]'))

# raw_decode ignores what follows the document
print(json.JSONDecoder().raw_decode('[1] tail'))
print(json.JSONDecoder().raw_decode('{"k": "v"}{}'))

# strict=False lets raw control characters into strings
print(repr(json.loads('"a\tb"', strict=False)))

# Round trips
values = [None, True, False, 0, -7, 2**100, 1.5, -0.0, 1e+16, 1e-07, '',
          'caf\xe9 \U0001f600 \x00 \x1f "q" \\ /', [], {}, [[[]]],
          {'k': [1, {'n': None}], '': 'empty'}]
for v in values:
    for ea in (True, False):
        for ind in (None, 2):
            back = json.loads(json.dumps(v, ensure_ascii=ea, indent=ind))
            if back != v or type(back) is not type(v):
                print('round trip failed', repr(v), ea, ind)
print(json.dumps(values[5:10]))
print(json.loads(json.dumps((1, (2,)))))
print(json.dumps({1: 'a', 2.5: 'b', False: 'c', None: 'd'}))
print(json.loads(json.dumps({1: 'a'})))
