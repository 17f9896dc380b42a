# Decoding errors: message, position, line and column.
import json

cases = [
    '', '   ', '[1,]', '{"a":1,}', '[1 2]', '{"a" 1}', '{,}', '[1,', '[x]',
    '[-]', '{"a":1 "b":2}', '{"a":1, 2}', '{', '[', '"abc', '"a\\', 'nul',
    '[1]x', '1 2', '"\\x"', '"\\u12"', '"\\ud83d\\uZZZZ"', '"a\tb"',
    '"a\nb"', '[\n1,\n2,\n]', '{\n  "a": tru\n}', '01', '1.', '--1',
    '\ufeff[]', '"\\', '[1]\n\n  ]', 'Infinity1',
]
for doc in cases:
    try:
        v = json.loads(doc)
    except json.JSONDecodeError as e:
        print(repr(doc), '|', e, '|', e.msg, e.pos, e.lineno, e.colno,
              e.doc is doc)
    else:
        print(repr(doc), 'decoded', repr(v))

e = json.JSONDecodeError('Bad', 'ab\ncd\nef', 7)
print(e, isinstance(e, ValueError), e.args)
print(json.loads('{"a": [1, 2, 3], "b": "x"}', strict=True) ==
      {"a": [1, 2, 3], "b": "x"})

for bad in (1, None, ['[]']):
    try:
        json.loads(bad)
    except TypeError as exc:
        print(exc)

# raw_decode and the documented string edge cases
d = json.JSONDecoder()
for s in ('"\\ud83d\\ude00"', '"\\ud83d"', '"\\ud83d\\u0041"', '"\\/"',
          '"\\u00e9\\u00E9"', '"\x7f"'):
    print([hex(ord(c)) for c in d.raw_decode(s)[0]])
