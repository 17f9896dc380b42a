"""Access to the interpreter's configuration information.

The build variables come from ``_sysconfigdata`` (registered under its
platform-specific name) and from ``_sysconfig.config_vars()``; the install
paths are computed from the prefixes in ``sys``.
"""

import sys

__all__ = [
    "get_config_h_filename",
    "get_config_var",
    "get_config_vars",
    "get_default_scheme",
    "get_makefile_filename",
    "get_path",
    "get_path_names",
    "get_paths",
    "get_platform",
    "get_preferred_scheme",
    "get_python_version",
    "get_scheme_names",
    "parse_config_h",
]

_INSTALL_SCHEMES = {
    "posix_prefix": {
        "stdlib": "{installed_base}/{platlibdir}/{implementation_lower}{py_version_short}{abi_thread}",
        "platstdlib": "{platbase}/{platlibdir}/{implementation_lower}{py_version_short}{abi_thread}",
        "purelib": "{base}/lib/{implementation_lower}{py_version_short}{abi_thread}/site-packages",
        "platlib": "{platbase}/{platlibdir}/{implementation_lower}{py_version_short}{abi_thread}/site-packages",
        "include": "{installed_base}/include/{implementation_lower}{py_version_short}{abiflags}",
        "platinclude": "{installed_platbase}/include/{implementation_lower}{py_version_short}{abiflags}",
        "scripts": "{base}/bin",
        "data": "{base}",
    },
    "posix_home": {
        "stdlib": "{installed_base}/lib/{implementation_lower}",
        "platstdlib": "{base}/lib/{implementation_lower}",
        "purelib": "{base}/lib/{implementation_lower}",
        "platlib": "{base}/lib/{implementation_lower}",
        "include": "{installed_base}/include/{implementation_lower}",
        "platinclude": "{installed_base}/include/{implementation_lower}",
        "scripts": "{base}/bin",
        "data": "{base}",
    },
    "posix_user": {
        "stdlib": "{userbase}/{platlibdir}/{implementation_lower}{py_version_short}{abi_thread}",
        "platstdlib": "{userbase}/{platlibdir}/{implementation_lower}{py_version_short}{abi_thread}",
        "purelib": "{userbase}/lib/{implementation_lower}{py_version_short}{abi_thread}/site-packages",
        "platlib": "{userbase}/lib/{implementation_lower}{py_version_short}{abi_thread}/site-packages",
        "include": "{userbase}/include/{implementation_lower}{py_version_short}{abi_thread}",
        "scripts": "{userbase}/bin",
        "data": "{userbase}",
    },
}
# A virtual environment lays its files out as a prefix installation does.
_INSTALL_SCHEMES["venv"] = dict(_INSTALL_SCHEMES["posix_prefix"])

_SCHEME_KEYS = ("stdlib", "platstdlib", "purelib", "platlib", "include", "platinclude", "scripts", "data")

_CONFIG_VARS = None


def _sysconfigdata_name():
    multiarch = getattr(sys.implementation, "_multiarch", "")
    if not multiarch.startswith("linux-"):
        multiarch = ""
    return "_sysconfigdata_" + _build_abiflags() + "_linux_" + multiarch


def _build_abiflags():
    return getattr(sys, "abiflags", "t")


def _build_time_vars():
    import _sysconfigdata
    module = sys.modules.get(_sysconfigdata_name(), _sysconfigdata)
    return module.build_time_vars


def _init_config_vars():
    import _sysconfig
    v = {}
    v.update(_build_time_vars())
    v.update(_sysconfig.config_vars())
    version = sys.version_info
    abiflags = v.get("ABIFLAGS", _build_abiflags())
    v["prefix"] = sys.prefix
    v["exec_prefix"] = sys.exec_prefix
    v["base"] = sys.prefix
    v["platbase"] = sys.exec_prefix
    v["installed_base"] = sys.base_prefix
    v["installed_platbase"] = sys.base_exec_prefix
    v["projectbase"] = _project_base()
    v["platlibdir"] = getattr(sys, "platlibdir", "lib")
    v["py_version"] = "%d.%d.%d" % version[:3]
    v["py_version_short"] = "%d.%d" % version[:2]
    v["py_version_nodot"] = "%d%d" % version[:2]
    v["py_version_nodot_plat"] = ""
    v["abiflags"] = abiflags
    v["abi_thread"] = "t" if v.get("Py_GIL_DISABLED") else ""
    v["implementation"] = "Python"
    v["implementation_lower"] = "python"
    v["userbase"] = _getuserbase()
    v["srcdir"] = _project_base()
    v["VERSION"] = v["py_version_short"]
    v["LIBDEST"] = _stdlib_dir() or ""
    v["BINLIBDEST"] = v["LIBDEST"]
    return v


def _project_base():
    executable = getattr(sys, "executable", "") or ""
    if "/" in executable:
        return executable.rsplit("/", 1)[0] or "/"
    return ""


def _stdlib_dir():
    d = getattr(sys, "_stdlib_dir", None)
    if d:
        return d
    return None


def _getuserbase():
    try:
        import os
        return os.path.join(os.path.expanduser("~"), ".local")
    except Exception:
        return ""


def get_config_vars(*args):
    """With no arguments, a dict of every configuration variable; with
    names, the list of their values (None for an unknown name)."""
    global _CONFIG_VARS
    if _CONFIG_VARS is None:
        _CONFIG_VARS = _init_config_vars()
    if args:
        return [_CONFIG_VARS.get(name) for name in args]
    return _CONFIG_VARS


def get_config_var(name):
    """The value of one configuration variable, or None."""
    return get_config_vars().get(name)


def get_scheme_names():
    """The installation scheme names, sorted."""
    return tuple(sorted(_INSTALL_SCHEMES))


def get_path_names():
    """The path names every scheme defines."""
    return _SCHEME_KEYS


def get_default_scheme():
    """The scheme used when none is given."""
    return "venv" if sys.prefix != sys.base_prefix else "posix_prefix"


def get_preferred_scheme(key):
    """The preferred scheme of a kind: 'prefix', 'home' or 'user'."""
    if key == "prefix":
        return get_default_scheme()
    if key == "home":
        return "posix_home"
    if key == "user":
        return "posix_user"
    raise ValueError(f"unknown key {key!r}; expected one of 'prefix', 'home', 'user'")


class _Formatter(dict):
    def __missing__(self, key):
        raise AttributeError(f"{{{key}}}")


def _expand(template, local_vars):
    try:
        return template.format_map(_Formatter(local_vars))
    except AttributeError as e:
        raise KeyError(str(e.args[0]) if e.args else template) from None


def get_paths(scheme=None, vars=None, expand=True):
    """The installation paths of a scheme as a dict of name to path."""
    if scheme is None:
        scheme = get_default_scheme()
    templates = _INSTALL_SCHEMES[scheme]
    if not expand:
        return dict(templates)
    local = dict(get_config_vars())
    if vars:
        local.update(vars)
    result = {}
    for key, template in templates.items():
        result[key] = _expand(template, local)
    if scheme in ("posix_prefix", "venv") and vars is None:
        own = _stdlib_dir()
        if own:
            result["stdlib"] = own
            result["platstdlib"] = own
    return result


def get_path(name, scheme=None, vars=None, expand=True):
    """One installation path of a scheme."""
    return get_paths(scheme, vars, expand)[name]


def get_platform():
    """The platform tag: operating system and machine, as 'linux-<machine>'."""
    try:
        import posix
        u = posix.uname()
        osname, machine = u.sysname, u.machine
    except (ImportError, AttributeError, OSError):
        return sys.platform
    osname = osname.lower().replace("/", "")
    machine = machine.replace(" ", "_").replace("/", "-")
    return f"{osname}-{machine}"


def get_python_version():
    """The major.minor version text, as '3.14'."""
    return "%d.%d" % sys.version_info[:2]


def get_makefile_filename():
    """No Makefile exists at run time; the name it would have."""
    return "/".join([_stdlib_dir() or sys.prefix, "config", "Makefile"])


def get_config_h_filename():
    """No pyconfig.h exists at run time; the name it would have."""
    return "/".join([sys.prefix, "include", "pyconfig.h"])


def parse_config_h(fp, vars=None):
    """Parse #define lines of a config header into a dict."""
    if vars is None:
        vars = {}
    for line in fp:
        line = line.strip()
        if line.startswith("#define "):
            parts = line.split(None, 2)
            name = parts[1]
            value = parts[2] if len(parts) > 2 else "1"
            try:
                value = int(value)
            except ValueError:
                pass
            vars[name] = value
        elif line.startswith("/* #undef "):
            parts = line.split()
            if len(parts) >= 3:
                vars[parts[2]] = 0
    return vars
