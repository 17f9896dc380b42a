# json.dumps and json.loads on the forms the native encoder and scanner take
# directly: escapes in both ensure_ascii modes, surrogates, float and int
# forms, sorted and indented output, keys, shared and circular containers,
# and the kinds of the strings made (lengths and positions of characters).
import json

s = 'é€😀"\\\n\x01\x7f/'
print(json.dumps(s))
print(json.dumps(s, ensure_ascii=False) == '"é€😀\\"\\\\\\n\\u0001\x7f/"')
for text in ('\ud800', 'a\udfffb'):
    print(json.dumps(text), [hex(ord(c)) for c in json.loads(json.dumps(text, ensure_ascii=False))])
print(json.dumps(["x", ""], separators=("§", ":")), len(json.dumps([1, 2], separators=("§", ":"))))
out = json.dumps({"k": "é"}, ensure_ascii=False)
print(out, len(out), out.isascii(), out[6:8])

print(json.dumps([1.0, 0.1, 1e16, 1e-07, -0.0, 1.5e300, 123456789.123, 2.5e-5]))
print(json.dumps([0, -1, 2**63 - 1, -2**63, 2**63, -2**70, True, False, None]))
for value in (float("nan"), float("inf"), -float("inf")):
    try:
        print(json.dumps([value]), end=" ")
        json.dumps(value, allow_nan=False)
    except ValueError as e:
        print(e)

print(json.dumps({"b": 1, "a": 2, "c": {"z": 1, "y": [3, {"k": 0, "j": 1}]}}, sort_keys=True))
print(json.dumps({"a": [1, {"b": None}], "e": [], "f": {}}, indent=2))
print(json.dumps({"a": [1, 2]}, indent="\t", separators=(",", "= ")))
print(json.dumps({1: 2, 1.5: 3, False: 4, None: 5, -7: "x"}))
print(json.dumps({2: "a", 1: "b"}, sort_keys=True))
try:
    json.dumps({(1, 2): 3})
except TypeError as e:
    print(e)
print(json.dumps({(1, 2): 3, "ok": 1}, skipkeys=True))

shared = [1]
print(json.dumps([shared, shared, {"x": shared}]))
loop = []
loop.append(loop)
cyc = {}
cyc["self"] = cyc
deep = {"a": [{"b": None}]}
deep["a"][0]["b"] = deep
for value in (loop, cyc, deep):
    try:
        json.dumps(value)
    except ValueError as e:
        print(e)
print(json.dumps([[1]] * 3, check_circular=False))


class Keys(dict):
    def items(self):
        return [("z", 1), ("a", 2)]


print(json.dumps(Keys(q=0)), json.dumps(Keys(q=0), sort_keys=True))

doc = ('[{"name": "é", "id": 1}, {"name": "plain", "id": -123456789012345678},'
       ' {"name": "\\u00e9\\ud83d\\ude00", "id": 1234567890123456789},'
       ' {"name": "tab\\there", "id": 12345678901234567890123, "f": 1.5e3},'
       ' {"ké": "😀x", "id": -0}]')
rows = json.loads(doc)
for row in rows:
    print(row, [(k, len(k), v if not isinstance(v, str) else (len(v), v[-1:]))
                for k, v in row.items()])
print(rows[0].keys() == rows[1].keys(), [type(r["id"]).__name__ for r in rows])
ascii_doc = '{"a": "plain", "b": ["x", "yz"], "c": "\\u20ac"}'
print(json.loads(ascii_doc), len(json.loads(ascii_doc)["c"]))
for bad in ('{"a" 1}', '["x", ]', '{"é": "ü", }', '"abc'):
    try:
        json.loads(bad)
    except json.JSONDecodeError as e:
        print(e.msg, e.pos, e.colno)
print(json.loads('["a\tb"]', strict=False))
print(json.loads("[1e400, -1e400, 1e-400, -1e-400, 5e-324, 0.1, -0.0, 1.7976931348623157e308,"
                 " 123.456e-2, 9007199254740993.0, 1E2, 1e+2, -0.5e-1]"))
