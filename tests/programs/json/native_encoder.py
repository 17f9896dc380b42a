# _json.Encoder: the one-shot encoder behind dumps.
import json, _json

enc = _json.make_encoder(None, lambda o: 'D', _json.encode_basestring_ascii,
                         None, ': ', ', ', False, False, True)
print(type(enc).__name__, type(enc).__module__)
print(enc([1, 'é', None, (True, 2.5)], 0))
print(enc({1: 'a', 2.5: 'b', False: 'c', None: 'd', 'e': object()}, 0))

indented = _json.make_encoder({}, None, _json.encode_basestring, '  ', ':', ',',
                              False, False, True)
print(indented([1, [2], [], {}], 0)[0])
print(repr(indented([1], 2)[0]))

quoteless = _json.make_encoder(None, None, lambda s: s.upper(), None, '=', ';',
                               True, False, True)
print(quoteless({'b': 'x', 'a': ['y']}, 0))
bad = _json.make_encoder(None, None, lambda s: b'x', None, ':', ',', False, False, True)
try:
    bad('s', 0)
except TypeError as e:
    print(e)

for args in (([], None, None, None, ':', ',', 0, 0, 0),
             (None, None, None, 4, ':', ',', 0, 0, 0)):
    try:
        _json.make_encoder(*args)
    except TypeError as e:
        print(e)

class Big(int):
    def __repr__(self):
        return 'nope'
print(json.dumps([Big(12), -Big(3)]))
print(json.dumps({'k': 5}, indent=2, skipkeys=True), json.dumps({(): 1}, indent=2, skipkeys=True))
try:
    json.dumps({'a': 1, 2: 'b'}, sort_keys=True)
except TypeError:
    print('TypeError from <')
print(json.dumps({'b': 1, 'a': 2, 'c': 3}, sort_keys=True))
print(json.dumps(dict.fromkeys('zyxwvutsrqponmlkjihgfedcba', 0), sort_keys=True,
                 separators=(',', ':')))

class Pairs(dict):
    def items(self):
        return [('x', 1), ('y', 2)]
print(json.dumps(Pairs(q=9)))
class BadPairs(dict):
    def items(self):
        return [('x', 1, 2)]
try:
    json.dumps(BadPairs(q=9))
except ValueError as e:
    print(e)
deep = []
for _ in range(3000):
    deep = [deep]
try:
    json.dumps(deep)
except RecursionError as e:
    print(e)

# The level is a signed 32-bit value; a negative one indents as 0
enc = _json.make_encoder(None, None, _json.encode_basestring, ' ', ':', ',',
                         False, False, True)
print(enc([], 2**31 - 1), repr(enc([1], -5)[0]))
try:
    enc([], 2**31)
except OverflowError:
    print('OverflowError')

# A list is read again before each element: changes made by default() show
class T:
    pass
lst = [1, T(), 2, 3]
print(json.dumps(lst, default=lambda o: (lst.append(4), 'd')[1]))
shrink = [T(), 1, 2, 3]
print(json.dumps(shrink, default=lambda o: (shrink.clear(), 'x')[1]))
