# Without _json the package falls back on its pure-Python scanner, string
# reader, quoting and encoder walk; they read and write what _json does.
import sys
import json as native_json

docs = [
    '{"a": [1, -2.5e3, true, false, null, "x\\n\\u00e9\\ud83d\\ude00"], "b": {}}',
    '[NaN, Infinity, -Infinity, 0, -0, 1E+2, 10000000000000000000000]',
    '  "\\"\\\\\\/\\b\\f\\n\\r\\t"  ', '[[[]], {"k": {"k": []}}]', '"\\ud83d"',
    '[1,]', '{"a" 1}', '"abc', '"\\x"', '"a\tb"', '[1] x', '', '{"a":1,}', '[-]',
]
values = [
    None, [1, 2.5, -0.0, 2 ** 64, float('nan')], {'k': ['v', {'n': None}]},
    'caf\xe9 \U0001f600 \x00\x1f\x7f "\\ \udc80', {3: 'i', False: 'f', 1.5: 'x'},
]


def decoded(mod, doc, **kw):
    try:
        return repr(mod.loads(doc, **kw))
    except mod.JSONDecodeError as e:
        return 'error %s %d' % (e.msg, e.pos)


def encoded(mod, value, **kw):
    try:
        return mod.dumps(value, **kw)
    except ValueError as e:
        return 'error %s' % e


def results(mod):
    out = [decoded(mod, d) for d in docs]
    out += [decoded(mod, '"a\tb"', strict=False),
            decoded(mod, '[1.5, 7]', parse_float=str, parse_int=str),
            decoded(mod, '{"a": 1, "a": 2}', object_pairs_hook=list)]
    for v in values:
        for kw in ({}, {'ensure_ascii': False}, {'indent': 2, 'sort_keys': True},
                   {'allow_nan': False}):
            out.append(encoded(mod, v, **kw))
    return out


with_native = results(native_json)
print(native_json.scanner.make_scanner.__module__)

for name in [m for m in sys.modules if m == 'json' or m.startswith('json.')]:
    del sys.modules[name]
sys.modules['_json'] = None
import json
print(json is native_json, json.scanner.make_scanner.__module__)
without = results(json)
print('same results:', without == with_native)
for a, b in zip(with_native, without):
    if a != b:
        print('differs:', a, '|', b)

# The fallback quoting and the walk on their own
print(json.encoder.encode_basestring_ascii('\xe9\U0001f600\x7f\x1f"\\/'))
# A character outside the BMP and the BMP one 0x10000 below it: each has
# its own escape, whichever comes first.
print(json.encoder.encode_basestring_ascii('\U0001f601'), json.encoder.encode_basestring_ascii('\uf601'))
print(ascii(json.encoder.encode_basestring('\xe9\x7f\x1f\t')))
print(json.dumps({'a': [1, {}]}, indent=1))
print(json.JSONEncoder().encode([1, 'x']), ''.join(json.JSONEncoder().iterencode({})))
try:
    json.dumps([0, {'k': object()}])
except TypeError as e:
    print(e, e.__notes__)
