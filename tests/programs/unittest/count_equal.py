# assertCountEqual compares element counts in any order: hashable elements
# are tallied in a dict, unhashable ones matched by ==, and the two kinds
# mix in one call.  The large case would take minutes if every element
# were compared with every other one.
import unittest


class Probe(unittest.TestCase):
    def runTest(self):
        pass


t = Probe()


def check(first, second):
    try:
        t.assertCountEqual(first, second)
    except AssertionError as e:
        lines = str(e).split("\n")
        print("\n".join(lines[:5]) + ("\n... %d lines" % len(lines) if len(lines) > 5 else ""))
    else:
        print('equal')


class Loose:
    """Unhashable, equal to the number it holds."""
    __hash__ = None

    def __init__(self, n):
        self.n = n

    def __eq__(self, other):
        return self.n == (other.n if isinstance(other, Loose) else other)

    def __repr__(self):
        return 'Loose(%d)' % self.n


check([1, [2], 'a', 1], [1, [2], [2], 'b'])
check([{'k': 1}, 3, 3], iter([3, {'k': 1}, 3]))
check([Loose(1), 2], [1, Loose(2)])
check([Loose(1)], [1, 1])
check('abca', 'aabc')
check([], ())

many = list(range(20000))
check(many + [[0]], [[0]] + many[::-1])
check(many + many, many)  # 20000 lines: over maxDiff, so only the length
check(many + [['x']], many + [['y']])
