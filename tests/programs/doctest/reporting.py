# Reporting flags (diffs, only the first failure, fail fast), the summary
# with skipped examples, DebugRunner's exceptions and the unittest report
# flags.
import doctest

parser = doctest.DocTestParser()
four = '''
>>> print("a\\nB\\nc\\nd")
a
b
c
d
>>> print("y")
x
'''


def run(text, flags, name="t", verbose=False):
    runner = doctest.DocTestRunner(verbose=verbose, optionflags=flags)
    print(runner.run(parser.get_doctest(text, {}, name, None, 0)))
    return runner


run(four, doctest.REPORT_UDIFF)
run(four, doctest.REPORT_CDIFF)
run(four, doctest.REPORT_NDIFF)

three_bad = '''
>>> 1
2
>>> x = 5
>>> x
6
>>> x + 1
7
'''
run(three_bad, doctest.REPORT_ONLY_FIRST_FAILURE, "first")
run(three_bad, doctest.FAIL_FAST, "fast")

runner = run('''
>>> 1 + 1
3
>>> 2 + 2  # doctest: +SKIP
5
>>> 3
3
''', 0, "mixed")
print(runner.summarize(verbose=False))
print(runner.tries, runner.failures, runner.skips)

debug = doctest.DebugRunner(verbose=False)
test = parser.get_doctest(">>> kept = 1\n>>> kept + 1\n3\n", {}, "dbg", None, 0)
try:
    debug.run(test)
except doctest.DocTestFailure as e:
    print(type(e).__name__, repr(e.example.source), repr(e.got), str(e), test.globs["kept"])
test = parser.get_doctest(">>> {}['k']\n", {}, "boom", "f.txt", 3)
try:
    debug.run(test)
except doctest.UnexpectedException as e:
    print(type(e).__name__, e.exc_info[0].__name__, str(e))

for flags in (doctest.ELLIPSIS, doctest.REPORT_NDIFF | doctest.FAIL_FAST):
    try:
        print(doctest.set_unittest_reportflags(flags))
    except ValueError as e:
        print("ValueError", e.args[0])
print(doctest.set_unittest_reportflags(0) == doctest.REPORT_NDIFF | doctest.FAIL_FAST)
