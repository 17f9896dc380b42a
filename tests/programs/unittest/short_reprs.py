# The shortened reprs in assertEqual messages: values whose repr is over
# 80 characters lose the middle of their shared start and of their own
# rest to "[N chars]" markers, only when a marker saves more than 12
# characters.  Runs of one character are written <c*N> here.
import re
import unittest


class Probe(unittest.TestCase):
    def runTest(self):
        pass


def runs(text):
    return re.sub(r'(.)\1{3,}', lambda m: '<%s*%d>' % (m.group(1), len(m.group(0))),
                  text)


cases = [
    ('x' * 100 + 'a', 'x' * 100 + 'b'),           # differ at the end
    ('a' + 'x' * 100, 'b' + 'x' * 100),           # differ at the start
    ('x' * 90, 'x' * 50),                         # one is a prefix
    ('c' * 30 + 'a' + 'y' * 56, 'c' * 30 + 'b'),  # rest one short of a cut
    ('c' * 30 + 'a' + 'y' * 57, 'c' * 30 + 'b'),  # rest just cut
    ('s' * 40, 't' * 40),                         # short: shown whole
]
for first, second in cases:
    try:
        Probe().assertEqual(first, second)
    except AssertionError as e:
        print(runs(str(e).split('\n')[0]))
