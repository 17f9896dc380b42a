# Differ and ndiff details, the junk predicates, restore and
# get_close_matches errors and ordering.
import difflib

d = difflib.Differ()
# Guide lines keep the tabs of the line they describe and always end in a
# newline, even under a line that has none.
print(list(d.compare(['\tabc\n'], ['\tabd\n'])))
print(list(d.compare(['abcd'], ['abxd'])))
print(list(d.compare(['abc'], ['abd'])))        # ratio 2/3: not paired
# The most alike pair is taken first, even when an earlier new line is
# alike enough to the same old line.
print(list(d.compare(['abcdefghij\n'], ['abcdefxyij\n', 'abcdefghiX\n'])))
# Only the side with changes gets a guide line.
print(list(difflib.ndiff(['a b\n'], ['a  b\n'])))
# Unpaired lines: the removals first, then the additions.
print(list(d.compare(['apple\n', 'banana\n', 'cherry\n'], ['xyz\n'])))
print(list(d.compare(['xyz\n'], ['apple\n', 'banana\n'])))
print(list(d.compare(['a\n'], ['b\n'])))
print(list(d.compare([], [])), list(d.compare(['same\n'], ['same\n'])))
# Identical lines inside a changed block are shown as common.
print(list(difflib.ndiff(['a\n', '\n', 'b\n'], ['c\n', '\n', 'd\n'],
                         linejunk=difflib.IS_LINE_JUNK)))

for line in ['\n', '', '  #   \n', '#', 'hello\n', '#x\n', '##\n']:
    print(repr(line), difflib.IS_LINE_JUNK(line))
print([difflib.IS_CHARACTER_JUNK(c) for c in ' \t\nx'])

# which goes through int(): '2' picks the second sequence and a string
# that is no number fails in int() itself.
for which in (3, 0, 'x', '2', 1.0):
    try:
        print(list(difflib.restore(['  a\n', '- b\n', '+ c\n'], which)))
    except ValueError as e:
        print(e)

words = ['abd', 'abe', 'xbc', 'abc']
print(difflib.get_close_matches('abc', words, n=4))
print(difflib.get_close_matches('abc', words, n=2))
print(difflib.get_close_matches('abc', words, cutoff=0.7))
for n, cutoff in [(0, 0.6), (-1, 0.6), (3, 1.5), (3, -0.1)]:
    try:
        difflib.get_close_matches('abc', words, n, cutoff)
    except ValueError as e:
        print(e)

# Many changed lines, each close to its partner: paired one by one.
a = ['line %d of the old text\n' % i for i in range(300)]
b = ['line %d of the new text\n' % i for i in range(300)]
out = list(d.compare(a, b))
print(len(out), out[:4])

# A large changed block with ten unrelated lines leading the new side: the
# other lines still each find their partner.
a = ['row %d of the old text\n' % i for i in range(40)]
b = ['added %d\n' % i for i in range(10)] + [
    'row %d of the new text\n' % i for i in range(40)]
out = list(d.compare(a, b))
print(len(out), out[8:14], out[-4:])
