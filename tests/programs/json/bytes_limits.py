# Bytes input in UTF-8/16/32 (BOM or zero-byte pattern), the integer digit
# limit, and deep nesting.
import json, sys

doc = '{"k": ["\xe9", 1]}'
for enc in ('utf-8', 'utf-8-sig', 'utf-16', 'utf-16-le', 'utf-16-be',
            'utf-32', 'utf-32-le', 'utf-32-be'):
    data = doc.encode(enc)
    print(enc, json.loads(data), json.loads(bytearray(data)))
for short in (b'1', b'12', b'"a"'):
    print(json.loads(short))
print(json.loads('7'.encode('utf-16-le')), json.loads('7'.encode('utf-16-be')))
print(repr(json.loads(b'"\xed\xa0\xbd"')))
try:
    json.loads(b'[1,]')
except json.JSONDecodeError as e:
    print(e)

# Reading an integer from a document obeys the digit limit of int() (the text
# may come from anywhere); writing one does not.
big = '9' * 5000
try:
    json.loads(big)
except ValueError as e:
    print('ValueError', 'digits' in str(e))
print(len(json.dumps(10 ** 5000)), len(json.dumps({-10 ** 4400: 1})))
old = sys.get_int_max_str_digits()
sys.set_int_max_str_digits(0)
print(len(str(json.loads(big))), len(json.dumps(10 ** 5000)))
sys.set_int_max_str_digits(old)
print(json.loads('9' * 4300) == 10 ** 4300 - 1)
print(json.loads('[1.5e400, -1e400, 1e-400]'))

# Deep nesting raises RecursionError, never a crash
for depth in (100000,):
    for text in ('[' * depth + ']' * depth, '{"a":' * depth + '1' + '}' * depth):
        try:
            json.loads(text)
        except RecursionError:
            print('RecursionError decoding')
    nested = []
    for _ in range(depth):
        nested = [nested]
    try:
        json.dumps(nested)
    except RecursionError:
        print('RecursionError encoding')
nested = 1
for _ in range(50):
    nested = {'n': [nested]}
print(json.loads(json.dumps(nested)) == nested)
