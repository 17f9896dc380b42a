# find_longest_match ties inside windows, hunks that start or end at the
# edges of the sequences, and ratios that follow set_seq1/set_seq2.
import sys
from difflib import SequenceMatcher, unified_diff

# Equally long blocks: the one starting first in a, then first in b.
s = SequenceMatcher(None, 'abxab', 'abab')
for bounds in [(0, 5, 0, 4), (1, 5, 1, 4), (0, 5, 0, 3), (3, 5, 0, 3),
               (0, 2, 1, 4)]:
    print(bounds, s.find_longest_match(*bounds))
print(SequenceMatcher(None, 'a', 'xaa').find_longest_match(),
      SequenceMatcher(None, 'abcxabcd', 'abcd').find_longest_match())

# Changes at both ends: no leading or trailing context to add, and the
# unchanged middle splits the hunk only when longer than 2*n.
a = list('abcdefgh')
b = ['X'] + list('bcdefg') + ['Y']
for n in (2, 3):
    print(n, list(SequenceMatcher(None, a, b).get_grouped_opcodes(n)))
s = SequenceMatcher(None, list('abc'), list('bcd'))
print(list(s.get_grouped_opcodes(1)))
sys.stdout.writelines(unified_diff(['a\n', 'b\n', 'c\n'], ['b\n', 'c\n', 'd\n'],
                                   'x', 'y', n=0))

# quick_ratio counts every item of b, junk and popular ones too, and all
# answers follow a change of either sequence.
s = SequenceMatcher(lambda c: c == ' ', 'ab ', ' ab')
print(round(s.quick_ratio(), 4), round(s.ratio(), 4))
s.set_seq2('ba ')
print(round(s.quick_ratio(), 4), round(s.ratio(), 4), s.get_opcodes())
s.set_seq1('  ')
print(round(s.quick_ratio(), 4), round(s.ratio(), 4), s.get_opcodes())
print(round(SequenceMatcher(None, 'y' + 'x' * 5, 'x' * 300).quick_ratio(), 4))
