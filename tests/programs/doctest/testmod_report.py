"""Examples in the module docstring run too.

>>> double(2)
4
"""
import doctest


def double(x):
    """Twice x.

    >>> double(3)
    6
    >>> double('ab')
    'abab'
    """
    return x * 2


class Counter:
    """Counts up.

    >>> c = Counter()
    >>> c.step()
    2
    """

    def __init__(self):
        self.n = 0

    def step(self):
        """
        >>> Counter().step()
        1
        """
        self.n += 1
        return self.n


def wrong():
    """
    >>> wrong()
    1
    >>> print("a\\n\\nb")
    a
    b
    >>> 'unexpected output'
    """
    return 2


def no_doc():
    pass


__test__ = {"extra": """
>>> [double(i) for i in range(3)]
[0, 2, 4]
"""}

results = doctest.testmod()
print(results)
print(results.failed, results.attempted, results.skipped, tuple(results) == (4, 10))
print(repr(doctest.TestResults(1, 2)), doctest.TestResults(1, 2, skipped=3).skipped)
# Still a plain pair: skipped is no part of the tuple.
tally = doctest.TestResults(1, 2, skipped=3)
print(tally == (1, 2), len(tally), tally._asdict(), tally._fields)
# Its repr names the skipped count only when there is one.
print(repr(tally), repr(doctest.TestResults(1, 2, skipped=0)))
failed, attempted = tally
print(failed, attempted)
try:
    doctest.TestResults(1, 2, 3)
except TypeError:
    print("skipped is keyword-only")
