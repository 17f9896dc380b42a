# Which methods the loader takes and in what order; module loading with
# load_tests; names; the suite's own checks.
import sys
import unittest


class Zeta(unittest.TestCase):
    not_callable_test = 5
    test_attr = "a string is not a test"

    def test_b(self):
        pass

    def test_a(self):
        pass

    def test_B(self):
        pass

    def helper(self):
        pass

    def check_one(self):
        pass


class Alpha(Zeta):
    def test_10(self):
        pass

    def test_9(self):
        pass


class NoTests(unittest.TestCase):
    def runTest(self):
        pass


loader = unittest.TestLoader()
print(loader.getTestCaseNames(Zeta))
print(loader.getTestCaseNames(Alpha))
print([t.id() for t in loader.loadTestsFromTestCase(NoTests)])

loader.testMethodPrefix = "check"
print(loader.getTestCaseNames(Zeta))
loader = unittest.TestLoader()
loader.sortTestMethodsUsing = lambda a, b: (a < b) - (a > b)
print(loader.getTestCaseNames(Zeta))
loader = unittest.TestLoader()
loader.sortTestMethodsUsing = None
print(sorted(loader.getTestCaseNames(Zeta)) == sorted(["test_b", "test_a", "test_B"]))

loader = unittest.TestLoader()
module = sys.modules[__name__]
suite = loader.loadTestsFromModule(module)
print([t.id() for s in suite for t in s])
print(suite.countTestCases())

print([t.id() for t in loader.loadTestsFromName("Zeta.test_a", module)])
print([t.id() for t in list(loader.loadTestsFromNames(["Alpha", "NoTests"], module))[1]])

try:
    loader.loadTestsFromTestCase(unittest.TestSuite)
except TypeError as e:
    print("TypeError:", e)

try:
    Zeta("test_missing")
except ValueError as e:
    print("ValueError:", str(e).split(":")[1])

s = unittest.TestSuite()
for bad in [Zeta, 5]:
    try:
        s.addTest(bad)
    except TypeError as e:
        print("TypeError:", e)
try:
    s.addTests("test_a")
except TypeError as e:
    print("TypeError:", e)

print(repr(Zeta("test_a")), Zeta("test_a") == Zeta("test_a"), Zeta("test_a") == Zeta("test_b"))


def load_tests(loader, tests, pattern):
    only = unittest.TestSuite()
    only.addTest(Zeta("test_b"))
    return only


print([t.id() for t in unittest.TestLoader().loadTestsFromModule(module)])
