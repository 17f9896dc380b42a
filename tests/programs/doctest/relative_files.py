# Module-relative file names: taken beside the package given, or beside the
# module that called doctest; a namespace package's folders are tried in
# turn for one that holds the file.
import doctest
import os
import sys
import tempfile
import types
import unittest

root = tempfile.mkdtemp()
os.makedirs(os.path.join(root, "relpkg", "sub"))
with open(os.path.join(root, "relpkg", "__init__.py"), "w") as f:
    f.write("import doctest\n"
            "def run():\n"
            "    return doctest.testfile('sub/notes.txt', report=False)\n"
            "def suite():\n"
            "    return doctest.DocFileSuite('sub/notes.txt')\n")
with open(os.path.join(root, "relpkg", "sub", "notes.txt"), "w") as f:
    f.write("Some prose.\n\n>>> 6 * 7\n42\n>>> print('two')\ntwo\n")

sys.path.insert(0, root)
import relpkg

print(relpkg.run())
print(doctest.testfile("sub/notes.txt", package="relpkg", report=False))
print(doctest.testfile("sub/notes.txt", package=relpkg, report=False))
suite = relpkg.suite()
result = unittest.TestResult()
suite.run(result)
print(result.testsRun, result.failures, [str(case) == os.path.join(
    root, "relpkg", "sub", "notes.txt") for case in suite])

# A namespace package: no __file__, several folders.
first, second = tempfile.mkdtemp(), tempfile.mkdtemp()
with open(os.path.join(second, "spread.txt"), "w") as f:
    f.write(">>> 'found'\n'found'\n")
spread = types.ModuleType("spread")
spread.__path__ = [first, second]
print(doctest.testfile("spread.txt", package=spread, report=False))

for call in [lambda: doctest.testfile("/abs.txt", package=relpkg),
             lambda: doctest.testfile("none.txt", package=spread),
             lambda: doctest.testfile("x.txt", package=types.ModuleType("bare")),
             lambda: doctest.testfile("x.txt", package=42)]:
    try:
        call()
    except (ValueError, TypeError) as e:
        print(type(e).__name__ + ":", e)

# How a file is read: in the encoding given (UTF-8 by default), with any
# line ending read as '\n'.
with open(os.path.join(root, "relpkg", "crlf.txt"), "wb") as f:
    f.write(b">>> 6 * 7\r\n42\r\n>>> print('\xc3\xa9t\xc3\xa9')\r\n\xc3\xa9t\xc3\xa9\r\n")
with open(os.path.join(root, "relpkg", "latin.txt"), "wb") as f:
    f.write(b">>> len('\xe9t\xe9')\n3\n")
print(doctest.testfile("crlf.txt", package=relpkg, report=False))
print(doctest.testfile("latin.txt", package=relpkg, report=False,
                       encoding="latin-1"))
try:
    doctest.testfile("latin.txt", package=relpkg, report=False)
except UnicodeDecodeError:
    print("latin.txt is not UTF-8")


# A package imported from a zip archive: its files are read out of the
# archive, in the encoding given; a name it lacks is an OSError.
import zipfile
archive = os.path.join(root, "zipped.zip")
with zipfile.ZipFile(archive, "w") as z:
    z.writestr("zpkg/__init__.py", "")
    z.writestr("zpkg/sub/inside.txt",
               b">>> print('\xe0 la carte')\n\xe0 la carte\n")
sys.path.insert(0, archive)
import zpkg
print(doctest.testfile("sub/inside.txt", package=zpkg, report=False,
                       encoding="latin-1"))
suite = doctest.DocFileSuite("sub/inside.txt", package="zpkg",
                             encoding="latin-1")
print([str(case) == os.path.join(archive, "zpkg", "sub", "inside.txt")
       for case in suite])
suite.run(result := unittest.TestResult())
print(result.testsRun, result.failures)
for call in [lambda: doctest.testfile("missing.txt", package=zpkg),
             lambda: doctest.testfile(os.path.join(root, "absent.txt"),
                                      module_relative=False)]:
    try:
        call()
    except OSError as e:
        print(type(e).__name__)

# The main program: its files are named relative to its own folder, which
# for a program read from standard input (or one with no file at all) is
# the current directory.
import __main__
os.chdir(tempfile.mkdtemp())
with open("here.txt", "w") as f:
    f.write(">>> 'here'\n'here'\n")
print(doctest.testfile("here.txt", report=False),
      [str(case) for case in doctest.DocFileSuite("here.txt")])
own_file = __main__.__dict__.pop("__file__", None)
print(doctest.testfile("here.txt", report=False))
if own_file is not None:
    __main__.__file__ = own_file
