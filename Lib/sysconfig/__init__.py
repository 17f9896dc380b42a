"""Access to the interpreter's configuration information.

The build variables come from ``_sysconfigdata`` (registered under its
platform-specific name) and from ``_sysconfig.config_vars()``; the install
paths are computed from the prefixes in ``sys``.
"""

# How this module is laid out:
# - The install schemes are one table, _PATH_ROWS: a row per path name, in
#   the order get_path_names() gives, holding that path's template in each
#   of the three layouts (prefix, home, user); None where a layout has no
#   such path. _SCHEME_COLUMNS maps a scheme name to its column ("venv" lays
#   files out as a prefix installation does) and _scheme_templates() reads
#   a column out as the name -> template dict that get_paths() expands.
# - The configuration variables live in _config, filled in place on first
#   use by _load_config() from three sources in turn: the build data, the
#   values of _sysconfig, and what the running interpreter tells through
#   sys and the environment (_runtime_vars). get_config_vars() hands out
#   that same dict every time.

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
    "is_python_build",
    "parse_config_h",
]

# ---- install schemes -------------------------------------------------------------------

_VERSIONED = "{implementation_lower}{py_version_short}"
_VERSIONED_T = _VERSIONED + "{abi_thread}"

_PATH_ROWS = (
    # name           prefix layout                                          home layout                                   user layout
    ("stdlib",      "{installed_base}/{platlibdir}/" + _VERSIONED_T,       "{installed_base}/lib/{implementation_lower}", "{userbase}/{platlibdir}/" + _VERSIONED_T),
    ("platstdlib",  "{platbase}/{platlibdir}/" + _VERSIONED_T,             "{base}/lib/{implementation_lower}",           "{userbase}/{platlibdir}/" + _VERSIONED_T),
    ("purelib",     "{base}/lib/" + _VERSIONED_T + "/site-packages",       "{base}/lib/{implementation_lower}",           "{userbase}/lib/" + _VERSIONED_T + "/site-packages"),
    ("platlib",     "{platbase}/{platlibdir}/" + _VERSIONED_T + "/site-packages", "{base}/lib/{implementation_lower}",    "{userbase}/lib/" + _VERSIONED_T + "/site-packages"),
    ("include",     "{installed_base}/include/" + _VERSIONED + "{abiflags}", "{installed_base}/include/{implementation_lower}", "{userbase}/include/" + _VERSIONED_T),
    ("platinclude", "{installed_platbase}/include/" + _VERSIONED + "{abiflags}", "{installed_base}/include/{implementation_lower}", None),
    ("scripts",     "{base}/bin",                                          "{base}/bin",                                  "{userbase}/bin"),
    ("data",        "{base}",                                              "{base}",                                      "{userbase}"),
)

_SCHEME_COLUMNS = {"posix_home": 2, "posix_prefix": 1, "posix_user": 3, "venv": 1}

_PATH_NAMES = tuple(row[0] for row in _PATH_ROWS)


def _scheme_templates(scheme):
    # KeyError(scheme) for a name that is no scheme.
    column = _SCHEME_COLUMNS[scheme]
    return {row[0]: row[column] for row in _PATH_ROWS if row[column] is not None}


# ---- configuration variables -----------------------------------------------------------

_config = {}


def _abiflags():
    return getattr(sys, "abiflags", "t")


def _build_data_vars():
    # The build variables, from the module registered under the platform
    # name (which _sysconfigdata itself works out) when it is there.
    import _sysconfigdata
    registered = sys.modules.get(_sysconfigdata.platform_module_name(), _sysconfigdata)
    return registered.build_time_vars


def _executable_dir():
    executable = getattr(sys, "executable", "") or ""
    head, slash, _ = executable.rpartition("/")
    return (head or "/") if slash else ""


def _user_base():
    # PYTHONUSERBASE when set, else ~/.local, as the site module has it.
    try:
        import os
        return os.environ.get("PYTHONUSERBASE") or os.path.expanduser("~/.local")
    except Exception:
        return ""


def _runtime_vars(config):
    # What the running interpreter tells, given the variables gathered so far.
    major, minor, micro = sys.version_info[:3]
    short = "%d.%d" % (major, minor)
    here = _executable_dir()
    libdest = getattr(sys, "_stdlib_dir", None) or ""
    return {
        "prefix": sys.prefix,
        "exec_prefix": sys.exec_prefix,
        "base": sys.prefix,
        "platbase": sys.exec_prefix,
        "installed_base": sys.base_prefix,
        "installed_platbase": sys.base_exec_prefix,
        "projectbase": here,
        "srcdir": here,
        "platlibdir": getattr(sys, "platlibdir", "lib"),
        "py_version": "%s.%d" % (short, micro),
        "py_version_short": short,
        "py_version_nodot": "%d%d" % (major, minor),
        "py_version_nodot_plat": "",
        "VERSION": short,
        "abiflags": config.get("ABIFLAGS", _abiflags()),
        "abi_thread": "t" if config.get("Py_GIL_DISABLED") else "",
        "implementation": "Python",
        "implementation_lower": "python",
        "userbase": _user_base(),
        "LIBDEST": libdest,
        "BINLIBDEST": libdest,
    }


def _load_config():
    import _sysconfig
    _config.update(_build_data_vars())
    _config.update(_sysconfig.config_vars())
    _config.update(_runtime_vars(_config))


def get_config_vars(*args):
    """With no arguments, a dict of every configuration variable; with
    names, the list of their values (None for an unknown name)."""
    if not _config:
        _load_config()
    if args:
        return [_config.get(name) for name in args]
    return _config


def get_config_var(name):
    """The value of one configuration variable, or None."""
    return get_config_vars().get(name)


def get_scheme_names():
    """The installation scheme names, sorted."""
    return tuple(sorted(_SCHEME_COLUMNS))


def get_path_names():
    """The names of the install paths, in the order get_paths() lists them."""
    return _PATH_NAMES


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
    templates = _scheme_templates(scheme)
    if not expand:
        return templates
    local = dict(get_config_vars())
    if vars:
        local.update(vars)
    result = {}
    for key, template in templates.items():
        result[key] = _expand(template, local)
    if scheme in ("posix_prefix", "venv") and vars is None:
        own = getattr(sys, "_stdlib_dir", None)
        if own:
            result["stdlib"] = own
            result["platstdlib"] = own
    return result


def get_path(name, scheme=None, vars=None, expand=True):
    """One installation path of a scheme."""
    return get_paths(scheme, vars, expand)[name]


def get_platform():
    """The platform tag: the platform this interpreter targets (sys.platform)
    and the machine it runs on, as 'linux-<machine>'; sys.platform alone
    when the machine cannot be told."""
    try:
        import posix
        return sys.platform + "-" + posix.uname().machine
    except (ImportError, AttributeError, OSError):
        return sys.platform


def get_python_version():
    """The major.minor version text, as '3.14'."""
    return "%d.%d" % sys.version_info[:2]


def get_makefile_filename():
    """No Makefile exists at run time; the name it would have."""
    return "/".join([getattr(sys, "_stdlib_dir", None) or sys.prefix, "config", "Makefile"])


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


def is_python_build(check_home=None):
    """Whether the interpreter runs from a source tree it was built in. This
    interpreter always runs as installed: its library sits beside the
    executable, so the answer is False."""
    return False
