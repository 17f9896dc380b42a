# assertEqual's messages for lists, tuples, dicts and strings carry an
# ndiff of the two values; maxDiff limits how long a diff may be.
import unittest


class Diffs(unittest.TestCase):
    def runTest(self):
        pass


t = Diffs()


def message(first, second, msg=None):
    try:
        t.assertEqual(first, second, msg)
    except AssertionError as e:
        return str(e)
    return 'equal'


cases = [
    ([1, 2, 3], [1, 2, 4]),
    ((1, 2), (1, 2, 3)),
    ({'a': 1, 'b': 2}, {'a': 1, 'b': 3}),
    ('foo\nbar', 'foo\nbaz'),
    ('a\n', 'a'),
    ('', 'x'),
    ('same\n', 'same\n'),
]
for first, second in cases:
    print(repr(message(first, second)))
print(repr(message([1], [2], 'note')))

t.maxDiff = 10
print(repr(message([1, 2, 3], [1, 2, 4])))
t.maxDiff = None
print(message([1, 2, 3], [1, 2, 4]).endswith('+ [1, 2, 4]\n?        ^\n'))
