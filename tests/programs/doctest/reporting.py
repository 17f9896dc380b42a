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

# DebugRunner keeps the globals only when it raises; a clean run clears them
# unless clear_globs is false. An expected exception with the wrong message
# is a DocTestFailure whose got holds the traceback; the traceback handed
# over starts at the example's code. Verbose, the example is shown first.
for text, clear in [(">>> a = 1\n>>> a\n1\n", True),
                    (">>> a = 1\n>>> a\n1\n", False),
                    (">>> a = 1\n>>> raise KeyError(a)\n"
                     "Traceback (most recent call last):\nKeyError: 2\n", True)]:
    test = parser.get_doctest(text, {}, "dbg2", None, 0)
    try:
        print(debug.run(test, clear_globs=clear), test.globs)
    except doctest.DocTestFailure as e:
        print(type(e).__name__, e.got.splitlines()[0], e.got.splitlines()[-1],
              sorted(test.globs))
test = parser.get_doctest(">>> def g():\n...     return 1 / 0\n>>> g()\n",
                          {}, "deep", None, 0)
try:
    doctest.DebugRunner(verbose=True).run(test)
except doctest.UnexpectedException as e:
    tb = e.exc_info[2]
    print(tb.tb_frame.f_code.co_filename, tb.tb_next.tb_frame.f_code.co_name)

for flags in (doctest.ELLIPSIS, doctest.REPORT_NDIFF | doctest.FAIL_FAST):
    try:
        print(doctest.set_unittest_reportflags(flags))
    except ValueError as e:
        print("ValueError", e.args[0])
print(doctest.set_unittest_reportflags(0) == doctest.REPORT_NDIFF | doctest.FAIL_FAST)
