# The text kept for an error leaves out the framework's frames in every
# form of report: an exception group, a failure raised while another
# exception was handled, and a NameError (whose suggestion needs the test's frame).
import unittest


class Errors(unittest.TestCase):
    def test_group(self):
        raise ExceptionGroup('two', [ValueError(1), TypeError(2)])

    def test_hint(self):
        number = 1
        numbr

    def test_caused(self):
        try:
            raise KeyError('inner')
        except KeyError as e:
            self.fail('outer') if e else None


result = unittest.TestResult()
unittest.defaultTestLoader.loadTestsFromTestCase(Errors).run(result)
for test, text in result.errors + result.failures:
    print(test)
    print(text)
