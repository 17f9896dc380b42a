# DocFileSuite: one unittest case per text file, named after the file; the
# files' globals, setUp and the failure message of a file case.
import doctest
import os
import unittest

base = "/tmp/dz_doctest_files_%d" % os.getpid()
good_path, bad_path = base + "_good.txt", base + "_bad.txt"
with open(good_path, "w") as f:
    f.write("Uses the globals given to the suite:\n\n"
            "    >>> base + 1\n    11\n    >>> __file__ == good_path\n    True\n")
with open(bad_path, "w") as f:
    f.write("First line\n>>> 1 + 1\n3\n")


def set_up(test):
    print("setUp", test.name.replace(str(os.getpid()), "N"), test.filename == bad_path or test.filename == good_path)


try:
    suite = doctest.DocFileSuite(good_path, bad_path, module_relative=False,
                                 globs={"base": 10, "good_path": good_path},
                                 setUp=set_up)
    cases = list(suite)
    print(suite.countTestCases(), [type(c).__name__ for c in cases])
    print([c.id() == os.path.basename(p).replace(".", "_") for c, p in zip(cases, [good_path, bad_path])])
    print([repr(c) == p for c, p in zip(cases, [good_path, bad_path])])
    result = unittest.TestResult()
    suite.run(result)
    print(result.testsRun, len(result.failures), len(result.errors))
    message = result.failures[0][1].split("AssertionError: ", 1)[1]
    print(message.replace(bad_path, "<bad>").replace(os.path.basename(bad_path), "<name>"))
    # the suite keeps its cases after a run
    print(suite.countTestCases())
    try:
        doctest.DocFileSuite(good_path, module_relative=False, package="os")
    except ValueError as e:
        print("ValueError:", e)
finally:
    os.remove(good_path)
    os.remove(bad_path)
