# The frozen test modules, run through _imp: their code, their names and
# origin names, sys.modules, and a name that is not frozen.
import _imp
import sys

hello = _imp.init_frozen("__hello__")
hello.main()
print(hello.initialized, hello.__name__, hello.__origname__, sys.modules["__hello__"] is hello)
print(hasattr(hello, "__file__"))
for name in ["__hello_alias__", "__hello_only__", "__phello_alias__.spam", "__phello__.__init__", "__phello__.spam"]:
    m = _imp.init_frozen(name)
    print(name, m.__name__, repr(m.__origname__), m.initialized)
for name in ["__phello__", "__phello__.ham", "__phello__.ham.eggs"]:
    m = _imp.init_frozen(name)
    print(name, m.__origname__, sorted(k for k in vars(m) if not k.startswith("__")))
try:
    _imp.init_frozen("no_such_module")
except ImportError as e:
    print(e, e.name)
code = _imp.get_frozen_object("__hello_alias__")
print(code.co_filename, code.co_name, "main" in code.co_names)
