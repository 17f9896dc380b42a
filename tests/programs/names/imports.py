# Import statements look up __import__ in the builtins; without it they
# fail with ImportError.
from builtins import exec
b = __builtins__
if hasattr(b, "__dict__"):
    b = b.__dict__
b.pop("__import__", None)
for stmt in ("import os", "import os.path as p", "from os import path", "from . import sibling"):
    try:
        exec(stmt)
    except ImportError as e:
        print(stmt, "->", type(e).__name__, e)
