# DocTestSuite: one unittest case per docstring with examples; a failing
# example fails its case with the doctest report as the message.
import doctest
import io
import unittest


def good():
    """
    >>> good()
    'g'
    """
    return 'g'


def bad():
    """
    >>> bad()
    1
    """
    return 2


def plain():
    """No examples here."""


def skipped():
    """
    >>> skipped()  # doctest: +SKIP
    'never checked'
    """


suite = doctest.DocTestSuite()
print(suite.countTestCases(), [t.id() for t in suite])
print([repr(t) for t in suite], [t.shortDescription() for t in suite][0])
stream = io.StringIO()
r = unittest.TextTestRunner(stream=stream).run(suite)
lines = stream.getvalue().split("\n")
print(lines[0])
print([line for line in lines if line.startswith("FAIL:")])
print(r.failures[0][1].split("AssertionError: ", 1)[1])
print(r.skipped[0][1])


def set_up(test):
    print("setUp with", test.name, sorted(k for k in test.globs if k == "bad"))


suite = doctest.DocTestSuite(setUp=set_up, tearDown=lambda t: print("tearDown", t.name))
r = unittest.TestResult()
suite.run(r)
print(r.testsRun, len(r.failures))

# A case puts its globals back after running, whatever setUp and the examples
# changed; debug() does the same for a passing case and raises on a failure.
def make_case(text, lineno=None):
    test = doctest.DocTestParser().get_doctest(text, {"n": 1}, "pkg.case", "f.txt", lineno)
    return test, doctest.DocTestCase(test, setUp=lambda t: t.globs.update(extra=True),
                                     tearDown=lambda t: print("tearDown sees", sorted(t.globs)))

test, case = make_case(">>> n = 2\n>>> n\n3\n")
r = unittest.TestResult()
case.run(r)
print(test.globs, r.failures[0][1].split("AssertionError: ", 1)[1].split("\n")[:2])
test, case = make_case(">>> n += 1\n>>> n\n2\n", 7)
case.debug()
print(test.globs)
test, case = make_case(">>> n\n5\n", 7)
try:
    case.debug()
except doctest.DocTestFailure as e:
    print(type(e).__name__, e.test.name, repr(e.got))

# Cases are equal (and hash alike) when made of the same DocTest, flags,
# setUp, tearDown and checker, and only to cases of their own class. A
# docstring case and a file case name themselves and their failures apart.
parser = doctest.DocTestParser()
test = parser.get_doctest(">>> 1\n1\n", {}, "pkg.mod.f", "f.txt", 3)
other = parser.get_doctest(">>> 2\n2\n", {}, "pkg.mod.g", "f.txt", 3)
full = dict(optionflags=doctest.ELLIPSIS, setUp=print, tearDown=print,
            checker=doctest.OutputChecker())
base = doctest.DocTestCase(test, **full)
twin = doctest.DocTestCase(test, **full)
as_file = doctest.DocFileCase(test, **full)
print(base == twin, hash(base) == hash(twin), base != twin, len({base, twin, as_file}))
changed = [("optionflags", 0), ("setUp", None), ("tearDown", None), ("checker", None)]
print([base == doctest.DocTestCase(test, **{**full, key: value}) for key, value in changed],
      base == doctest.DocTestCase(other, **full))
print(as_file == base, base == as_file, base == "pkg.mod.f")
for case in (base, as_file):
    print(case.id(), str(case) == repr(case), repr(case), case.shortDescription())
failing = parser.get_doctest(">>> 1\n2\n", {}, "pkg.mod.f", "f.txt", 3)
for kind in (doctest.DocTestCase, doctest.DocFileCase):
    r = unittest.TestResult()
    kind(failing).run(r)
    print(r.failures[0][1].split("AssertionError: ", 1)[1].split("\n")[:2])
