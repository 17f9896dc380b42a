# _json's string functions: scanstring positions and errors, and both
# escaping modes.
import _json, json

print(_json.scanstring('"abc"', 1), _json.scanstring('"abc"', 0))
print(_json.scanstring('x "caf\xe9 \U0001f600" y', 3))
print(_json.scanstring('"\\u00e9\\ud83d\\ude00\\/\\n"', 1))
print([hex(ord(c)) for c in _json.scanstring('"\\ud83d\\u0041\\udc00"', 1)[0]])
for doc, end in (('"abc"', 5), ('', 0), ('"a\\x"', 1), ('"\\u12"', 1),
                 ('"\\ud83d\\uZZZZ"', 1), ('"a\\', 1), ('"a\tb"', 1),
                 ('"\xe9\x01"', 1), ('"\\\xe9"', 1)):
    try:
        _json.scanstring(doc, end)
    except json.JSONDecodeError as e:
        print(repr(e.msg), e.pos, e.doc is doc)
print(_json.scanstring('"a\tb\x7f"', 1, False), _json.scanstring('"\x7f"', 1))
for bad in (-1, 2**32, 'x'):
    try:
        _json.scanstring('"a"', bad)
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__)

s = '\xe9\U0001f600\t\x1f/\x7f\udc80"\\\x08\x0c\r\n\x0b'
print(_json.encode_basestring_ascii(s))
print(_json.encode_basestring(s) ==
      '"\xe9\U0001f600\\t\\u001f/\x7f\udc80\\"\\\\\\b\\f\\r\\n\\u000b"')
try:
    _json.encode_basestring(b'x')
except TypeError:
    print('TypeError')
print(_json.encode_basestring_ascii(''), _json.encode_basestring('plain'))
