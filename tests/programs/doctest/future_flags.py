# Examples compile with the __future__ features their globals imported: with
# annotations as strings the undefined name below is never evaluated.
from __future__ import annotations
import doctest
import io
import sys


def f():
    """
    >>> def g(x: undefined_name) -> None: pass
    >>> g.__annotations__
    {'x': 'undefined_name', 'return': 'None'}
    """


print(doctest.testmod())
# without the feature in the globals the annotation is evaluated
saved = sys.stdout
sys.stdout = buf = io.StringIO()
doctest.run_docstring_examples(f, {}, name="no_future")
sys.stdout = saved
lines = buf.getvalue().strip().split("\n")
print("\n".join(lines[:6] + lines[-1:]))
