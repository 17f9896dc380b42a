"""Site-specific set-up of the module search path.

The start-up imports this module once, after `warnings`.  In diduzad the
search path is built natively and holds only the interpreter's own, verified
directories: another installation's site-packages and the per-user
site-packages are known to the path configuration but never searched.  So
importing this module changes nothing on `sys.path`; it records the user-site
policy and offers the documented helpers for programs that want to add a
site directory themselves.
"""

# Design
# ------
# State is the four documented module globals.  `PREFIXES` is filled at
# import from `sys`; `ENABLE_USER_SITE` is set by `main`; `USER_BASE` and
# `USER_SITE` stay None until a program asks for them (`getuserbase`,
# `getusersitepackages`), so import touches neither the environment nor the
# file system.
#
# The work falls in three parts:
#   * naming directories: `getsitepackages`, `getuserbase`,
#     `getusersitepackages`, all built on `_pyver_dir` (the
#     "pythonX.Y" component shared with the native path configuration);
#   * extending the path: `addsitedir` adds one directory, then reads each
#     ".pth" file in it through `_apply_pth`, which decodes it with
#     `_pth_text` and hands every line to `_pth_line`.  Paths are compared in
#     the form `_path_key` gives them, collected in a set by `_keys_of_path`;
#   * start-up: `main`, run at import unless the no-site flag is set.  It
#     also puts `help` into builtins: a `_HelpEntry`, which imports pydoc
#     only when it is called.
#
# `os` is imported inside the functions that need it: at start-up nothing
# here needs it, and start-up time matters more than a repeated local import.

import sys

PREFIXES = [sys.prefix, sys.exec_prefix]
ENABLE_USER_SITE = None
USER_SITE = None
USER_BASE = None


def _pyver_dir():
    # The per-version directory under lib/, without ABI flags, as the
    # native path configuration names it.
    major, minor = sys.version_info[:2]
    return "python%d.%d" % (major, minor)


def _path_key(path):
    import os
    return os.path.normcase(os.path.abspath(path))


def _keys_of_path():
    keys = set()
    for entry in sys.path:
        if isinstance(entry, str):
            try:
                keys.add(_path_key(entry))
            except (OSError, ValueError):
                pass
    return keys


def check_enableusersite():
    """Report whether the per-user site-packages may be searched (never here)."""
    # Only the interpreter's own directories are searched: the user site is
    # refused the way a user request (-s) would refuse it.
    return False


def getuserbase():
    """Return the user base directory, working it out on first use."""
    global USER_BASE
    if USER_BASE is None:
        import os
        USER_BASE = os.environ.get("PYTHONUSERBASE") or os.path.expanduser("~/.local")
    return USER_BASE


def getusersitepackages():
    """Return the per-user site-packages directory, working it out on first use."""
    global USER_SITE
    base = getuserbase()
    if USER_SITE is None:
        import os
        USER_SITE = os.path.join(base, "lib", _pyver_dir(), "site-packages")
    return USER_SITE


def getsitepackages(prefixes=None):
    """Return the global site-packages directories under the given prefixes."""
    import os
    if prefixes is None:
        prefixes = PREFIXES
    libs = [sys.platlibdir]
    if sys.platlibdir != "lib":
        libs.append("lib")
    found = []
    done = set()
    for prefix in prefixes:
        if not prefix or prefix in done:
            continue
        done.add(prefix)
        for lib in libs:
            found.append(os.path.join(prefix, lib, _pyver_dir(), "site-packages"))
    return found


def _pth_text(filename):
    # A .pth file is UTF-8 (a byte-order mark allowed); one that is not is
    # read in the locale's encoding, with a warning, as older tools wrote them.
    with open(filename, "rb") as f:
        raw = f.read()
    try:
        return raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        import locale
        encoding = locale.getencoding()
        import warnings
        warnings.warn("%s is not UTF-8; reading it as %s" % (filename, encoding),
                      EncodingWarning, stacklevel=3)
        return raw.decode(encoding)


def _pth_line(sitedir, line, keys):
    # One line of a .pth file: a comment, blank, an import statement to run,
    # or a directory (relative to the site directory) to append when it exists.
    if not line.strip() or line.startswith("#"):
        return
    if line.startswith(("import ", "import\t")):
        exec(line, {})
        return
    import os
    entry = os.path.join(sitedir, line.rstrip())
    key = _path_key(entry)
    if key not in keys and os.path.exists(entry):
        sys.path.append(entry)
        keys.add(key)


def _apply_pth(sitedir, name, keys):
    import os
    filename = os.path.join(sitedir, name)
    try:
        text = _pth_text(filename)
    except (OSError, ValueError) as exc:
        print("site: cannot read %s: %s" % (filename, exc), file=sys.stderr)
        return
    for number, line in enumerate(text.splitlines(), 1):
        try:
            _pth_line(sitedir, line, keys)
        except Exception as exc:
            # The rest of a broken file is not trusted: stop at the first error.
            print("site: %s, line %d: %s: %s; the lines after it were not used"
                  % (filename, number, type(exc).__name__, exc), file=sys.stderr)
            return


def addsitedir(sitedir, known_paths=None):
    """Append sitedir to sys.path (once) and process the .pth files in it."""
    import os
    keys = _keys_of_path() if known_paths is None else known_paths
    sitedir = os.fspath(sitedir)
    key = _path_key(sitedir)
    if key not in keys:
        sys.path.append(sitedir)
        keys.add(key)
    try:
        names = os.listdir(sitedir)
    except OSError:
        return known_paths
    # Sorted, so that the order of the path does not depend on the directory;
    # dot-files are hidden files and are left alone.
    for name in sorted(n for n in names if n.endswith(".pth") and not n.startswith(".")):
        _apply_pth(sitedir, name, keys)
    return known_paths


class _HelpEntry:
    """The help() builtin: documentation of an object, or the interactive
    help system when called with no argument."""

    def __repr__(self):
        return ("Type help() for interactive help, or help(object) "
                "for help about object.")

    def __call__(self, *args, **kwds):
        import pydoc
        return pydoc.help(*args, **kwds)


def main():
    """Do the start-up work of this module; import runs it once."""
    global ENABLE_USER_SITE
    ENABLE_USER_SITE = check_enableusersite()
    import builtins
    if not hasattr(builtins, "help"):
        builtins.help = _HelpEntry()


if not sys.flags.no_site:
    main()
