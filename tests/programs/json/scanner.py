# The scanner behind JSONDecoder: positions, StopIteration at the top level,
# number forms, hooks and shared keys.
import json, _json

print(json.scanner.make_scanner is _json.make_scanner)
d = json.JSONDecoder()
for doc, i in (('  1', 0), ('[1] x', 0), ('', 0), ('1', 1), ('1', -1),
               ('-Infinity', 0), ('-5', 0), ('01', 0), ('1.', 0), ('1e', 0),
               ('1e5', 0), ('1E+2', 0), ('x [true]', 2), ('é"é"', 1),
               ('"\U0001f600" 7', 4)):
    try:
        print(repr(doc), d.scan_once(doc, i))
    except StopIteration as e:
        print(repr(doc), 'StopIteration', e.value)
    except ValueError as e:
        print(repr(doc), 'ValueError', e)

v = json.loads('[{"key": 1}, {"key": 2}]')
print(list(v[0])[0] is list(v[1])[0])
print(json.loads('{"\xe9": "\\u00e9x", "b": [1, 2.5, null, true, false, "\xfc"]}'))
print(json.loads('["\xe9", x]'.replace('x', '1'), object_hook=None))
try:
    json.loads('["\U0001f600", x]')
except json.JSONDecodeError as e:
    print(e)

class F(float):
    pass
print(json.loads('[1.5, 2]', parse_float=F), type(json.loads('1.5', parse_float=F)).__name__)
print(type(json.loads('1.5', parse_float=float)).__name__)
calls = []
def hook(x):
    calls.append(x)
    return x
print(json.loads('{"a": {"b": 1}}', object_hook=hook), calls)

def bad_hook(d):
    raise KeyError('from hook')
try:
    json.loads('{}', object_hook=bad_hook)
except KeyError as e:
    print('KeyError', e)

# Nesting: shallow documents decode, very deep ones raise RecursionError
print(len(json.loads('[' * 500 + ']' * 500)))
try:
    json.loads('[' * 5000 + ']' * 5000)
except RecursionError as e:
    print(e)
print(json.loads('[[1]]'))
# The limit is on nested values: the top-level array itself does not count,
# so 1501 brackets decode at module level and 1502 do not.
for n in (1501, 1502):
    try:
        json.loads('[' * n + ']' * n)
        print(n, 'decoded')
    except RecursionError:
        print(n, 'RecursionError')

# The index is a signed 32-bit value on every build
for i in (2**31 - 1, 2**31, -2**31 - 1, 1.0):
    try:
        d.scan_once('1', i)
    except StopIteration as e:
        print('StopIteration', e.value)
    except (OverflowError, TypeError) as e:
        print(type(e).__name__)
