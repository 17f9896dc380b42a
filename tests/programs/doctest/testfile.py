# testfile runs the examples of a text file; failures name the file and the
# line in it.
import doctest
import io
import os
import sys

path = "/tmp/dz_doctest_testfile_%d.txt" % os.getpid()
with open(path, "w") as f:
    f.write("""Some prose first.

    >>> x = 6
    >>> x * 7
    42
    >>> x + 1
    8
""")
saved = sys.stdout
sys.stdout = buf = io.StringIO()
try:
    r = doctest.testfile(path, module_relative=False, name="sample.txt")
    print(r)
    try:
        doctest.testfile(path, module_relative=False, package="doctest")
    except ValueError as e:
        print("ValueError:", e)
    try:
        doctest.testfile("/abs/path.txt")
    except ValueError as e:
        print("ValueError:", e)
    print(doctest.testfile(path, module_relative=False, report=False,
                           extraglobs={"x": 0}).failed)
finally:
    sys.stdout = saved
    os.remove(path)
print(buf.getvalue().replace(path, "<path>").replace(os.path.basename(path), "<name>"), end="")
