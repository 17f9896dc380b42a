# script_from_examples turns prose into comments and expected output into
# '## ' lines, dropping bare '#' lines at both ends; debug_src runs that
# script under pdb, from its first line or after the fact.
import doctest, io, sys

for text in [
    "",
    "\n\nhello\n\n\n",
    ">>> for i in range(2):\n...     print(i)\n0\n1\n"
    ">>> 1/0\nTraceback (most recent call last):\n"
    "ZeroDivisionError: division by zero\n\nend\n",
]:
    print(repr(doctest.script_from_examples(text)))


def under_pdb(commands, *args, **kwargs):
    sys.stdin = io.StringIO(commands)
    sys.stdout = seen = io.StringIO()
    try:
        doctest.debug_src(*args, **kwargs)
    finally:
        sys.stdout = sys.__stdout__
        sys.stdin = sys.__stdin__
    return seen.getvalue().splitlines()

# Stepping: the debugger stops before the first example runs, in a copy of
# the globals given.
g = {"x": 5}
lines = under_pdb("p x * 2\ncontinue\n", ">>> x = 21\n>>> print(x * 3)\n63\n", globs=g)
print(any(line.endswith("10") for line in lines), lines[-1].endswith("63"), g)

# After the fact: the exception is printed first, then the debugger looks at
# the frame that raised it.
lines = under_pdb("p y + 7\nquit\n", ">>> y = 0\n>>> 1/y\n", pm=True)
print(lines[0], any(line.endswith("7") for line in lines))
