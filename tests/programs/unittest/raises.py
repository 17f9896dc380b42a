# assertRaises and assertWarns as context managers and with a callable.
import unittest
import warnings


class Probe(unittest.TestCase):
    def runTest(self):
        pass


t = Probe()


def bad(x, *, scale=1):
    raise ValueError("bad %d" % (x * scale))


def good():
    return 1


with t.assertRaises(ValueError) as cm:
    bad(2)
print(type(cm.exception).__name__, cm.exception.args, cm.exception.__traceback__)

with t.assertRaises((KeyError, ValueError)):
    bad(1)

with t.assertRaises(LookupError) as cm:
    [][1]
print(type(cm.exception).__name__)

print(t.assertRaises(ValueError, bad, 3, scale=2))

cases = [
    lambda: t.assertRaises(ValueError, good),
    lambda: t.assertRaises(ValueError, lambda: None),
    lambda: t.assertRaises((TypeError, KeyError), good),
]
for case in cases:
    try:
        case()
    except AssertionError as e:
        print(e)

try:
    with t.assertRaises(TypeError):
        pass
except AssertionError as e:
    print(e)

try:
    with t.assertRaises(TypeError, msg="extra"):
        pass
except AssertionError as e:
    print(e)

# an exception of another type passes through unchanged
try:
    with t.assertRaises(TypeError):
        bad(5)
except ValueError as e:
    print("passed through:", e)

for args in [(1,), ("x",), ((ValueError, 2),)]:
    try:
        with t.assertRaises(*args):
            pass
    except TypeError as e:
        print("TypeError:", e)

try:
    t.assertRaises(ValueError, bad, 1, bogus=1)
except TypeError as e:
    print("TypeError from the call:", type(e).__name__)

try:
    with t.assertRaises(ValueError, bogus=1):
        pass
except TypeError as e:
    print("TypeError:", e)

print("-- warnings")
with t.assertWarns(DeprecationWarning) as cm:
    warnings.warn("old", DeprecationWarning)
    warnings.warn("other", UserWarning)
print(type(cm.warning).__name__, cm.warning, cm.lineno)


def warns():
    warnings.warn("called", RuntimeWarning)


t.assertWarns(RuntimeWarning, warns)
try:
    with t.assertWarns(UserWarning):
        pass
except AssertionError as e:
    print(e)
try:
    t.assertWarns(UserWarning, good)
except AssertionError as e:
    print(e)
try:
    with t.assertWarns(ValueError):
        pass
except TypeError as e:
    print("TypeError:", e)

print("-- in a test run")


class InRun(unittest.TestCase):
    def test_raises_missing(self):
        with self.assertRaises(ZeroDivisionError):
            1 / 1


r = unittest.TestResult()
unittest.defaultTestLoader.loadTestsFromTestCase(InRun).run(r)
print(len(r.failures), r.failures[0][1].strip().split("\n")[-1])
print(r.failures[0][1].count("File"))
