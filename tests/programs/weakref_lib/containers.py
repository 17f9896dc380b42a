# WeakValueDictionary, WeakKeyDictionary and WeakSet drop entries whose
# referent dies; their views never break when an entry goes meanwhile.
import weakref


class A:
    def __init__(self, n):
        self.n = n

    def __repr__(self):
        return f"A({self.n})"


objs = [A(i) for i in range(5)]
wv = weakref.WeakValueDictionary((o.n, o) for o in objs)
print(len(wv), sorted(wv), wv.get(3), 7 in wv, 2 in wv)
del objs[0:2]
print(len(wv), sorted(wv.keys()), wv.get(0, "gone"), wv.pop(1, "none"))
try:
    wv[0]
except KeyError as e:
    print("KeyError", e)
print(wv.setdefault(2, None) is objs[0], sorted(k for k, v in wv.items()))

wk = weakref.WeakKeyDictionary()
for i in range(3):
    wk[objs[i]] = i * 10
print(len(wk), sorted(wk.values()), objs[0] in wk, A(99) in wk, 5 in wk)
objs.pop()
print(len(wk), sorted(k.n for k in wk))
try:
    wk["text"] = 1
except TypeError as e:
    print("TypeError")

ws = weakref.WeakSet(objs)
print(len(ws), objs[0] in ws, "x" in ws)
objs.pop(0)
print(len(ws), [a.n for a in ws])
ws.add(objs[0])
print(len(ws))
ws.discard(objs[0])
print(len(ws), ws == weakref.WeakSet())

# A view taken before an entry dies still iterates to its end.
keep = [A(i) for i in range(4)]
wv2 = weakref.WeakValueDictionary({i: a for i, a in enumerate(keep)})
seen = []
for k in wv2.keys():
    seen.append(k)
    if k == 0:
        del keep[3]
print(seen, len(wv2))
