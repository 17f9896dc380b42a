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
