# dumps options: allow_nan, ensure_ascii, skipkeys, check_circular, default,
# separators, key conversion and the notes added to failures.
import json

nan, inf = float('nan'), float('inf')
print(json.dumps([nan, inf, -inf]))
print(json.dumps({nan: 1, inf: 2}))
for v in (nan, inf, -inf, [1, -inf], {'k': nan}, {inf: 0}):
    try:
        json.dumps(v, allow_nan=False)
    except ValueError as e:
        print(e)
print(json.loads('[NaN]', parse_constant=None))

s = 'caf\xe9 \u20ac \U0001f600 \udc80 \x7f \x00 \x1f / \t'
print(json.dumps(s))
print(json.dumps(s, ensure_ascii=False) == '"' + s[:13] + '\\u0000 \\u001f / \\t"')
print(json.loads(json.dumps(s)) == s, json.loads(json.dumps(s, ensure_ascii=False)) == s)
print(json.dumps({'\xe9': '\xe9'}), json.dumps({'\xe9': '\xe9'}, ensure_ascii=False))

# Keys
print(json.dumps({True: 1, 7: 2, -1.5: 3}))
print(json.dumps({(1, 2): 'x', 'a': 1}, skipkeys=True))
print(json.dumps({(1, 2): 'x'}, skipkeys=True, indent=2))
for bad in ({(1, 2): 'x'}, {b'k': 1}):
    try:
        json.dumps(bad)
    except TypeError as e:
        print(e)
try:
    json.dumps({1: 'a', 'b': 2}, sort_keys=True)
except TypeError as e:
    print('sort_keys mixed: TypeError')

class Num(int):
    def __repr__(self):
        return 'Num!'
class Text(str):
    pass
print(json.dumps([Num(5), Text('t'), {Num(3): Text('v')}, 2.5, True]))

# Circular structures
a = []
a.append(a)
try:
    json.dumps(a)
except ValueError as e:
    print(e)
d = {}
d['self'] = d
try:
    json.dumps(d)
except ValueError as e:
    print(e)
shared = [1]
print(json.dumps([shared, shared]))
try:
    json.dumps(a, check_circular=False)
except RecursionError:
    print('RecursionError without check_circular')

class Thing:
    pass
t = Thing()
try:
    json.dumps(t, default=lambda o: o)
except ValueError as e:
    print(e, e.__notes__)
print(json.dumps([t, {1, 2} and t], default=lambda o: 'thing'))
print(json.dumps(Thing(), default=lambda o: {'cls': type(o).__name__}))

# Notes on nested failures
for doc in ([1, 2, 3, Thing()], (0, 0, 0, Thing()), {'k': Thing()}):
    try:
        json.dumps(doc)
    except TypeError as e:
        print(e, e.__notes__)
try:
    json.dumps({'a': [0, {'b': nan}]}, allow_nan=False)
except ValueError as e:
    print(e.__notes__)

# Separators and indent
print(json.dumps({'a': [1, 2]}, separators=(';', '=')))
print(json.dumps({'a': [1, 2]}, indent=1, separators=(' ,', ' : ')))
print(json.dumps([1, [2]], indent=2))
print(repr(json.dumps({'a': 1}, indent=0)))
print(repr(json.dumps([1], indent='')))
print(json.dumps('x', indent=4), json.dumps(None), json.dumps(12.0))

enc = json.JSONEncoder(sort_keys=True, separators=(',', ':'))
print(enc.encode({'b': [1, 2], 'a': None}), ''.join(enc.iterencode([True])))
print(json.JSONEncoder.item_separator, json.JSONEncoder.key_separator)
