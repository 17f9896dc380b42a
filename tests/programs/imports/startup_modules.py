# The modules the interpreter makes before its importers exist carry the
# module records an import would have given them, and sys.meta_path starts with the
# built-in, frozen and path-based finders, in that order.
import importlib.machinery as machinery
import importlib.util
import sys

print([finder.__name__ for finder in sys.meta_path[:3]])
for name in ("sys", "builtins", "_imp", "_thread", "_warnings"):
    module = sys.modules[name]
    record = module.__spec__
    print(name, record.name, record.loader is machinery.BuiltinImporter, record.origin, record.has_location,
          module.__loader__ is record.loader, repr(module.__package__), hasattr(module, "__file__"))
print(repr(sys), importlib.util.find_spec("sys") is sys.__spec__)
for name, origname in (("_frozen_importlib", "importlib._bootstrap"),
                       ("_frozen_importlib_external", "importlib._bootstrap_external")):
    module = sys.modules[name]
    record = module.__spec__
    print(name, record.loader is machinery.FrozenImporter, record.origin, module.__origname__ == origname, repr(module))

# The built-in importer refuses to make a module that is not built in.
try:
    machinery.BuiltinImporter.create_module(machinery.ModuleSpec("not_builtin", None))
except ImportError as error:
    print(error, error.name)
