# Every kind of value read back equal, of the same class, in every format
# version; shared and self-referencing values keep their shape where the
# version records references.
import marshal

big = 3**200
values = [
    None, True, False, ..., StopIteration,
    0, 1, -1, 2**31 - 1, -2**31, 2**31, -2**31 - 1, 2**63, -2**63 - 1, big, -big, 2**15, 2**30,
    0.0, -0.0, 1.5, 1e308, 5e-324, float("inf"), float("-inf"), 0.1, -123.456e-7,
    0j, complex(1.5, -2), complex(float("inf"), 0.25), complex(-0.0, -0.0),
    b"", b"\x00\xff" * 300, "", "a", "\u00e9t\u00e9", "\U0001f600", "x" * 300, "\u00e9" * 300,
    chr(0xD800) + "lone", (), (1,), tuple(range(300)), [], [1, [2, [3]]], {}, {"a": 1, 2: [3], (4,): None},
    set(), {1, "a", (2, 3)}, frozenset(), frozenset({1, frozenset({2})}),
    {"nested": ({1: (2.5, "s")}, [b"b", None], frozenset({"f"}))},
]
slices = [slice(None), slice(1, 2), slice(1, None, -1), slice("a", [1], 2.5)]


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        return repr(a) == repr(b)
    if isinstance(a, complex):
        return repr(a) == repr(b)
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    return a == b


for version in range(6):
    bad = [repr(v)[:40] for v in values if not same(marshal.loads(marshal.dumps(v, version)), v)]
    print(version, "all equal" if not bad else bad)
    nan = marshal.loads(marshal.dumps(float("nan"), version))
    print(version, "nan", nan != nan)

for s in slices:
    print(marshal.loads(marshal.dumps(s)) == s)

# Sharing survives from version 3 on.
shared = [1, 2]
pair = marshal.loads(marshal.dumps((shared, shared)))
print(pair[0] is pair[1], marshal.loads(marshal.dumps((shared, shared), 2))[0] is pair[1])
d = {}
d["self"] = d
back = marshal.loads(marshal.dumps(d))
print(back["self"] is back)
s = "".join(["sh", "ared text"])
t = marshal.loads(marshal.dumps([s, s, s]))
print(t[0] is t[1] is t[2], len(marshal.dumps([s, s, s])) < 3 * len(s))


# A value freed during the write (code run by a buffer export) is not
# mistaken for a later object that takes its place in memory.
class Evil:
    def __buffer__(self, flags):
        inner.clear()
        late.append(float("2.5"))
        return memoryview(b"e")


inner = [float("1.5")]
late = []
print(marshal.loads(marshal.dumps([inner, Evil(), late])))
