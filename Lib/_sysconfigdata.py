"""The build-time configuration of this interpreter.

``build_time_vars`` holds what ``sysconfig`` reports about how the
interpreter was built.  Importing the module also registers it in
``sys.modules`` under its platform-specific name, which ``sysconfig``
imports.
"""

import sys

_TRIPLE = "armv7-unknown-linux-musleabihf"
_MULTIARCH = _TRIPLE.replace("-unknown", "")
_ABIFLAGS = "t"
_SOABI = "diduzad-314" + _ABIFLAGS + "-" + _MULTIARCH


def _environ(name):
    """The text of an environment variable; None when unset or not UTF-8."""
    try:
        import posix
    except ImportError:
        return None
    value = posix.environ.get(name.encode("ascii"))
    if value is None:
        return None
    try:
        return value.decode("utf-8")
    except UnicodeDecodeError:
        return None


def _is_dir(path):
    try:
        import posix
        return (posix.stat(path).st_mode & 0o170000) == 0o040000
    except (ImportError, OSError):
        return False


def _tzpath():
    for path in ("/usr/share/zoneinfo", "/usr/lib/zoneinfo", "/usr/share/lib/zoneinfo"):
        if _is_dir(path):
            return path
    return "/usr/share/zoneinfo"


def platform_module_name():
    """'_sysconfigdata_' + ABI flags + '_linux_' + the multiarch of
    sys.implementation (empty unless it starts with 'linux-')."""
    multiarch = getattr(sys.implementation, "_multiarch", "")
    if not multiarch.startswith("linux-"):
        multiarch = ""
    return "_sysconfigdata_" + _ABIFLAGS + "_linux_" + multiarch


def _build_time_vars():
    d = {}
    # One ABI tag everywhere: the suffix of native extension modules is the
    # tag between a dot and ".so", as _sysconfig.config_vars() reports too.
    d["EXT_SUFFIX"] = "." + _SOABI + ".so"
    d["MULTIARCH"] = _MULTIARCH
    d["HOST_GNU_TYPE"] = _TRIPLE
    d["HAVE_GETRANDOM"] = 1
    d["Py_GIL_DISABLED"] = 1
    d["Py_DEBUG"] = 0
    d["ABIFLAGS"] = _ABIFLAGS
    d["SOABI"] = _SOABI
    d["CC"] = "cc"
    d["CXX"] = "c++"
    d["CFLAGS"] = ""
    d["CPPFLAGS"] = ""
    d["LDFLAGS"] = ""
    d["LDSHARED"] = "cc -shared"
    d["CCSHARED"] = ""
    d["SHLIB_SUFFIX"] = ".so"
    d["SO"] = ".so"
    d["AR"] = "ar"
    d["ARFLAGS"] = "rcs"
    d["OPT"] = ""
    d["BASECFLAGS"] = ""
    d["BLDSHARED"] = "cc -shared"
    d["TARGET"] = _TRIPLE
    for name in ("PROFILE", "OPT_LEVEL"):
        value = _environ(name)
        if value is not None:
            d[name] = value
    d["prefix"] = sys.prefix
    d["exec_prefix"] = sys.exec_prefix
    d["BINDIR"] = sys.exec_prefix + "/bin"
    d["TZPATH"] = _tzpath()
    return d


build_time_vars = _build_time_vars()
sys.modules[platform_module_name()] = sys.modules[__name__]
