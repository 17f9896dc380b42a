# The state a program starts with: argv, the module search path (the
# verified library beside the executable first, nothing from other
# installations), the modules the start-up imported, the path hooks, open.
import _io
import builtins
import os
import sys
import zipimport

print(sys.argv)
lib = os.path.join(os.path.dirname(sys.executable), "Lib")
print(os.path.samefile(sys.path[0], lib), sys._stdlib_dir == sys.path[0])
print([p for p in sys.path if "site-packages" in p or "dist-packages" in p])
print(all(os.path.isabs(p) for p in sys.path))
started = ["__main__", "_frozen_importlib", "_frozen_importlib_external", "_imp", "_io",
           "_signal", "_thread", "_warnings", "_weakref", "builtins", "codecs", "encodings",
           "marshal", "posix", "site", "sys", "warnings", "zipimport"]
print([m for m in started if m not in sys.modules])
print(sys.path_hooks[0] is zipimport.zipimporter, builtins.open is _io.open)
print(sys.flags.no_site, sys.flags.utf8_mode, sys.flags.int_max_str_digits,
      sys.flags.dev_mode, sys.flags.safe_path, sys.flags.isolated)
print(sys.stdin.name, sys.stdout.name, sys.stderr.name, sys.stderr.errors)
