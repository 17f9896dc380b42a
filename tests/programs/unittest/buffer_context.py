# buffer=True captures a test's output and shows it only with a failure;
# enterContext turns a context manager's exit into a cleanup.
import io
import sys
import unittest


class Buf(unittest.TestCase):
    def test_a_quiet(self):
        print("swallowed")

    def test_b_loud(self):
        print("in failing")
        sys.stderr.write("to err")
        self.fail("x")


loader = unittest.TestLoader()
stream = io.StringIO()
r = unittest.TextTestRunner(stream=stream, buffer=True).run(loader.loadTestsFromTestCase(Buf))
print("<report>")
print(r.failures[0][1])
print(sys.stdout is sys.__stdout__, sys.stderr is sys.__stderr__)


class CM:
    def __init__(self, name):
        self.name = name

    def __enter__(self):
        print("enter", self.name)
        return self.name

    def __exit__(self, *args):
        print("exit", self.name, args)


class Ctx(unittest.TestCase):
    def setUp(self):
        print("got", self.enterContext(CM("one")))
        self.addCleanup(print, "plain cleanup")

    def test_it(self):
        print("test")
        self.enterContext(CM("two"))

    def test_bad(self):
        self.enterContext(5)


r = unittest.TestResult()
loader.loadTestsFromTestCase(Ctx).run(r)
print(r.errors[0][1].strip().split("\n")[-1])
