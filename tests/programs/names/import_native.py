# The native modules built into the interpreter import by name; a second
# import gives the same module object from sys.modules.
from builtins import exec
import _weakref
import _weakref as again
import sys
print(_weakref is again, sys.modules["_weakref"] is _weakref, _weakref.__name__)
from _weakref import getweakrefcount, ref
print(getweakrefcount(ref) == 0, ref.__name__)
for stmt in ("import no_such_module", "from . import sibling", "from _weakref import no_such_name"):
    try:
        exec(stmt)
    except ImportError as e:
        print(type(e).__name__, "|", e, "|", e.name)
