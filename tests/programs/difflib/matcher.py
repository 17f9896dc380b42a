# SequenceMatcher: ranges, junk, the popular-element heuristic, grouping,
# the ratios and the caching of set_seq1/set_seq2.
from difflib import SequenceMatcher, Match

s = SequenceMatcher(None, "abcabc", "xabcx")
print(s.find_longest_match())
print(s.find_longest_match(1, 6, 0, 5))
print(s.find_longest_match(alo=0, ahi=2, blo=0, bhi=1))

# Junk never starts a match but extends one.
s = SequenceMatcher(lambda c: c == ' ', 'a b', 'a  b')
print(s.bjunk, s.bpopular)
print(s.get_matching_blocks())
print(s.get_opcodes())

# With 200 or more items, an element of b seen more than 1% + 1 times is
# popular: it starts no match, but equal ones next to a match join it.
b = 'aaa' + 'x' * 197
s = SequenceMatcher(None, b, b)
print(s.bpopular, s.ratio(), s.get_matching_blocks())
print(SequenceMatcher(None, b, b, autojunk=False).bpopular)
print(SequenceMatcher(None, b[1:], b[1:]).bpopular)
# With nothing left to start a match, the block grows over popular items
# from the start of both ranges.
s = SequenceMatcher(None, 'x' * 5, 'x' * 300)
print(s.find_longest_match(), s.bpopular, s.b2j)
# b2j maps the items left after junk and popular ones to their positions.
print(SequenceMatcher(lambda c: c == ' ', '', 'ab a').b2j)
a2, b2 = 'y' + 'x' * 5, 'x' * 300
print(SequenceMatcher(None, a2, b2).ratio(),
      round(SequenceMatcher(None, a2, b2, autojunk=False).ratio(), 4))

lines = ['l%d' % i for i in range(20)]
changed = lines[:]
changed[2] = 'X'
changed[15] = 'Y'
s = SequenceMatcher(None, lines, changed)
for n in (3, 6):
    for group in s.get_grouped_opcodes(n):
        print(n, group)
print(list(s.get_grouped_opcodes(1))[0][0], s.get_opcodes()[0])
print(list(SequenceMatcher(None, lines, lines).get_grouped_opcodes()),
      list(SequenceMatcher(None, [], []).get_grouped_opcodes()))

s = SequenceMatcher(None, 'abc', 'abd')
r = [s.ratio()]
s.set_seq1('abd')
r.append(s.ratio())
s.set_seq2('xyz')
r.append(s.ratio())
s.set_seqs('', '')
r.append(s.ratio())
print([round(x, 4) for x in r])
# A list changed in place and set again is read afresh, on either side.
old, new = [1, 2, 3], [1, 2, 3]
s = SequenceMatcher(None, old, new)
r = [s.ratio()]
new[1] = 9
s.set_seq2(new)
r.append(s.get_opcodes())
old[:] = [9]
s.set_seq1(old)
r.append(s.get_matching_blocks())
print(r)
s = SequenceMatcher(None, 'abcd', 'dcba')
print(s.ratio(), s.quick_ratio(), s.real_quick_ratio())
print(Match._fields, SequenceMatcher[str])

# Each match leaves only a right-hand part to search: 1500 of them in a
# row must not recurse per block.
a = list(range(1500))
b = []
for x in a:
    b += [x, -1]
s = SequenceMatcher(None, a, b)
print(len(s.get_matching_blocks()), round(s.ratio(), 4), s.bpopular)

t = ()
for _ in range(100000):
    t = (t,)
try:
    SequenceMatcher(None, [t], [t]).ratio()
except RecursionError:
    print('RecursionError')
