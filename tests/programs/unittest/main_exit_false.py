# main(exit=False) runs the tests of __main__ and returns with its result;
# argv selects verbosity and test names.
import io
import unittest


class Small(unittest.TestCase):
    def test_ok(self):
        self.assertTrue(True)

    def test_bad(self):
        self.assertIn("z", "abc")


def show(stream):
    for line in stream.getvalue().split("\n"):
        print("Ran <n>" if line.startswith("Ran ") else line)


stream = io.StringIO()
prog = unittest.main(exit=False, argv=["prog"],
                     testRunner=unittest.TextTestRunner(stream=stream))
print(type(prog).__name__, prog.result.testsRun, prog.result.wasSuccessful())
show(stream)

stream = io.StringIO()
prog = unittest.main(exit=False, argv=["prog", "-v", "Small.test_ok"],
                     testRunner=unittest.TextTestRunner(stream=stream, verbosity=2))
print(prog.verbosity, prog.result.testsRun, prog.result.wasSuccessful())
show(stream)

# a runner class is built with main's verbosity
class Recorder(unittest.TextTestRunner):
    def __init__(self, **kwargs):
        print("runner verbosity", kwargs["verbosity"])
        super().__init__(stream=io.StringIO(), **kwargs)


prog = unittest.main(exit=False, argv=["prog", "-q"], testRunner=Recorder)
print(prog.result.testsRun)

# -k keeps the tests whose name holds the pattern; -f stops at the first failure
prog = unittest.main(exit=False, argv=["prog", "-k", "ok"],
                     testRunner=unittest.TextTestRunner(stream=io.StringIO()))
print(prog.result.testsRun, prog.result.wasSuccessful())
unittest.defaultTestLoader.testNamePatterns = None


class Three(unittest.TestCase):
    def test_1(self):
        self.fail("first")

    def test_2(self):
        self.fail("second")

    def test_3(self):
        pass


prog = unittest.main(exit=False, argv=["prog", "-f", "Three"],
                     testRunner=unittest.TextTestRunner(stream=io.StringIO(), failfast=True))
print(prog.result.testsRun, len(prog.result.failures), prog.result.shouldStop)
