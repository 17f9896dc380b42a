# The data attributes of sys: fixed values, the version triple agreeing
# with itself, the implementation namespace and the lists made per module.
import sys

for name, want in [("maxsize", 2147483647), ("maxunicode", 1114111), ("byteorder", "little"),
                   ("platform", "linux"), ("abiflags", "t"), ("api_version", 0), ("platlibdir", "lib"),
                   ("pycache_prefix", None), ("_framework", ""), ("_git", ("DIduzad", "", "")),
                   ("_intbuild", False), ("ps1", ">>>>> "), ("ps2", "..... "), ("float_repr_style", "short"),
                   ("argv", ["<stdin>"]), ("_xoptions", {}), ("warnoptions", []), ("dont_write_bytecode", False),
                   ("hexversion", 0x030E00A0)]:
    got = getattr(sys, name)
    if got != want or type(got) is not type(want):
        print("wrong", name, repr(got))

# version, version_info and hexversion tell the same version.
v = sys.version_info
print(v, v.major, v.minor, v.micro, v.releaselevel, v.serial)
print(sys.version.startswith("%d.%d.%d " % (v.major, v.minor, v.micro)), len(sys.version))
print(hex(sys.hexversion), (v.major << 24 | v.minor << 16 | v.micro << 8) == sys.hexversion & ~0xFF)
print(v >= (3, 14), v[:2], tuple(v))

impl = sys.implementation
print(impl.name, impl.cache_tag, repr(impl._multiarch), impl.supports_isolated_interpreters)
print(impl.version == sys.version_info, impl.version is sys.version_info, impl.hexversion)

# Lists and dicts of the module are fresh objects of the right kinds.
print(type(sys.path).__name__, type(sys.meta_path).__name__, type(sys.path_hooks).__name__,
      type(sys.path_importer_cache).__name__, type(sys.orig_argv).__name__)
print(all(type(p) is str for p in sys.path), len(sys.orig_argv) >= 1)

names = sys.builtin_module_names
print(type(names).__name__, "sys" in names, "builtins" in names, "math" in names,
      list(names) == sorted(names), len(set(names)) == len(names))
print(type(sys.stdlib_module_names).__name__, "os" in sys.stdlib_module_names,
      "sys" in sys.stdlib_module_names)
print(len(sys.stdlib_module_names), "antigravity" in sys.stdlib_module_names,
      "_sre" in sys.stdlib_module_names, "_codecs_tw" in sys.stdlib_module_names,
      sys.stdlib_module_names is sys.stdlib_module_names)

# Classes of the module say they live there; the helper classes are not
# attributes.
print(sys.asyncgen_hooks.__module__, type(sys.flags).__module__, type(sys.float_info).__name__)
print(hasattr(sys, "_BootstrapStderr"), hasattr(sys, "UnraisableHookArgs"))
print(sys.copyright.count("\n") >= 0, type(sys.executable).__name__)
