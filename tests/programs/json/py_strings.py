# The pure-Python string reader: escapes, surrogate halves joined only when
# one \u escape follows the other, and the position of each fault.  _json's
# reader gives the same for every case.
import _json
from json.decoder import JSONDecodeError, py_scanstring

cases = [
    '"\\ud83d\\ude00"', '"\\uDBFF\\uDFFF"', '"\\ud83d"', '"\\ud83d\\u0041"',
    '"\\udc00\\ud800"', '"\\ud800\\ud800\\udc00"', '"\\ud800\\n\\udc00"',
    '"\\ud800x\\udc00"', '"a\\u00e9\\/\\"b"', '"\\b\\f\\n\\r\\t\\\\"',
    '"\\ud83d\\uZZZZ"', '"\\u12"', '"\\ud83d\\u12', '"\\u+041"',
    '"\\ud800\\u dc0"', '"\\ud83d\\', '"\\x"', '"\\U0041"',
]


def read(scan, doc):
    try:
        text, end = scan(doc, 1, True)
    except JSONDecodeError as e:
        return e.msg, e.pos
    return [hex(ord(c)) for c in text], end


agree = True
for doc in cases:
    mine = read(py_scanstring, doc)
    print(repr(doc), *mine)
    if mine != read(_json.scanstring, doc):
        agree = False
        print('  _json differs:', read(_json.scanstring, doc))
print('_json agrees:', agree)
