# The program runs as the module __main__: importable by that name, not a
# package, so relative imports from it fail.
from builtins import exec
import sys
import __main__

print(__name__, __main__ is sys.modules["__main__"], __main__.__dict__ is globals(), __spec__)
MARK = "set in the program"
print(__main__.MARK)
for statement in ("from . import sibling", "from .sibling import name", "from .. import up"):
    try:
        exec(statement)
    except ImportError as e:
        print(type(e).__name__, "|", e, "|", repr(e.name))
