# TextTestResult's progress flags: showAll (a line per test) and dots (a
# mark per test) follow verbosity, and a subclass may switch them off;
# printErrors writes errors and failures through printErrorList, so that
# a subclass can replace the report.
import io
import unittest


class T(unittest.TestCase):
    def test_fail(self):
        self.fail('no')

    def test_ok(self):
        pass


class Silent(unittest.TextTestResult):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.dots = False


class Counting(unittest.TextTestResult):
    def printErrorList(self, flavour, errors):
        self.stream.writeln('%s: %d' % (flavour, len(errors)))


for verbosity in (0, 1, 2):
    result = unittest.TextTestResult(io.StringIO(), True, verbosity)
    print(verbosity, result.showAll, result.dots)

for resultclass in (Silent, Counting):
    stream = io.StringIO()
    unittest.TextTestRunner(stream=stream, resultclass=resultclass).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(T))
    print(stream.getvalue().split('-' * 70)[0], end='|\n')
