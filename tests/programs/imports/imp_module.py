# The _imp module.
from builtins import compile
import _imp
import marshal
import sys

def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
    except Exception as e:
        print(type(e).__name__, "|", e, "|", getattr(e, "name", "-"))
    else:
        return r

print(_imp.check_hash_based_pycs, _imp.pyc_magic_number_token == int.from_bytes((3627).to_bytes(2, "little") + b"\r\n", "little"))
print("-- frozen modules")
print(_imp.find_frozen("_frozen_importlib"), _imp.find_frozen("nosuch"))
data, ispkg, origname = _imp.find_frozen("__hello__", withdata=True)
print(type(data).__name__, ispkg, origname, marshal.loads(data) .co_name if hasattr(marshal.loads(data), "co_name") else "?")
print(_imp.find_frozen("__phello__")[1:], _imp.is_frozen("__phello__"), _imp.is_frozen_package("__phello__"))
attempt(_imp.is_frozen_package, "nosuch")
attempt(_imp.get_frozen_object, "nosuch")
attempt(_imp.get_frozen_object, "__hello__", marshal.dumps(42))
attempt(_imp.get_frozen_object, "__hello__", 42)
print(type(_imp.get_frozen_object("__hello__", data)).__name__)
print("__hello__" in _imp._frozen_module_names(), "_frozen_importlib" in _imp._frozen_module_names())
_imp._override_frozen_modules_for_tests(-1)
print(_imp.is_frozen("__hello__"), _imp.find_frozen("__hello__"), _imp.is_frozen("_frozen_importlib"),
      type(_imp.get_frozen_object("__hello__")).__name__)
_imp._override_frozen_modules_for_tests(0)
print(_imp.is_frozen("__hello__"))
print("-- builtin modules")
print(_imp.is_builtin("math"), _imp.is_builtin("sys"), _imp.is_builtin("builtins"), _imp.is_builtin("nosuch"))
attempt(_imp.is_builtin, 1)
class Spec:
    def __init__(self, name):
        self.name = name
print(_imp.create_builtin(Spec("sys")) is sys, _imp.create_builtin(Spec("nosuch")))
attempt(_imp.create_builtin, Spec(3))
attempt(_imp.create_builtin, object())
print(_imp.exec_builtin(sys))
a, b = _imp.extension_suffixes(), _imp.extension_suffixes()
print(a, a is b)
print("-- source_hash")
h0 = _imp.source_hash(0, b"")
print(type(h0).__name__, len(h0), h0 == _imp.source_hash(0, b""), h0 != _imp.source_hash(1, b""),
      _imp.source_hash(2**64 - 1, b"x") != _imp.source_hash(0, b"x"))
attempt(_imp.source_hash, -1, b"")
try:
    _imp.source_hash(2**64, b"")
except OverflowError as e:
    print(type(e).__name__)
attempt(_imp.source_hash, 0, "text")
print("-- the import lock")
print(_imp.lock_held())
attempt(_imp.release_lock)
_imp.acquire_lock()
_imp.acquire_lock()
_imp.release_lock()
print(_imp.lock_held())
_imp.release_lock()
print(_imp.lock_held())
print("-- _fix_co_filename")
code = compile("def f():\n    def g(): pass\n    return g\n", "old.py", "exec")
other = compile("def h(): pass\n", "other.py", "exec")
code = code.replace(co_consts=code.co_consts + (other,))
_imp._fix_co_filename(code, "new.py")
f = code.co_consts[0]
g = [c for c in f.co_consts if hasattr(c, "co_filename")][0]
print(code.co_filename, f.co_filename, g.co_filename, other.co_filename, other.co_consts[0].co_filename)
attempt(_imp._fix_co_filename, "not code", "x")
