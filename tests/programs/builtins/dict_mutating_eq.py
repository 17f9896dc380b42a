# A key whose __eq__ removes and re-adds another key of the same dict or set
# while a lookup compares it: every lookup ends, with the answer for the
# contents the comparison left behind.
class K:
    calls = 0
    def __init__(self, n):
        self.n = n
    def __hash__(self):
        return 0
    def __eq__(self, other):
        K.calls += 1
        if isinstance(box, dict):
            box['c'] = box.pop('c')
        else:
            box.discard('c')
            box.add('c')
        return isinstance(other, K) and self.n == other.n
    def __repr__(self):
        return 'K%d' % self.n


def bounded():
    calls, K.calls = K.calls, 0
    return calls <= 20


d = box = {K(0): 'k0', 'c': 1}
print(d[K(0)], K(0) in d, K(1) in d, d.get(K(1)), list(d))
print(d.pop(K(1), 'absent'), d.pop(K(0)), list(d), bounded())

d = box = {K(0): 'k0', 'c': 1}
d[K(1)] = 'k1'
d[K(0)] = 'K0'
print(list(d), d.setdefault(K(2), 'k2'), d.setdefault(K(1), 'x'))
del d[K(0)]
print(d, bounded())

# Many rounds: the table is compacted under the lookups again and again.
d = box = {K(i): i for i in range(4)}
d['c'] = 'c'
print(sum(d[K(i % 4)] == i % 4 for i in range(200)), d.pop(K(9), None), len(d))
print(K.calls <= 2000)
K.calls = 0

s = box = {K(0), 'c'}
print(K(0) in s, K(1) in s)
s.add(K(1))
s.add(K(0))
s.discard(K(0))
print(list(s), bounded())
