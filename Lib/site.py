"""Site-specific configuration hook.

The start-up imports this module after ``warnings``.  It makes the entries
of ``sys.path`` absolute and unique.

Site-packages directories are not added on start-up: the library this
interpreter runs is the verified one beside its executable, and packages
installed for another interpreter must never reach ``sys.path`` by
accident.  ``ENABLE_USER_SITE`` is therefore False.  A program that wants a
directory of packages calls ``addsitedir`` itself, which also processes the
``.pth`` files found there.
"""

import sys
import builtins

PREFIXES = [sys.prefix, sys.exec_prefix]
ENABLE_USER_SITE = False
USER_SITE = None
USER_BASE = None


def makepath(*paths):
    """Join the parts, make the result absolute; return (path, case-folded path)."""
    import os
    dir = os.path.join(*paths)
    try:
        dir = os.path.abspath(dir)
    except OSError:
        pass
    return dir, os.path.normcase(dir)


def abs_paths():
    """Make the __file__ and __cached__ of every loaded module absolute."""
    import os
    for m in set(sys.modules.values()):
        loader_module = None
        try:
            loader_module = m.__loader__.__module__
        except AttributeError:
            pass
        if loader_module not in {"_frozen_importlib", "_frozen_importlib_external"}:
            continue
        try:
            m.__file__ = os.path.abspath(m.__file__)
        except (AttributeError, OSError, TypeError):
            pass
        try:
            m.__cached__ = os.path.abspath(m.__cached__)
        except (AttributeError, OSError, TypeError):
            pass


def _is_plain_absolute(path):
    """Whether a path is already absolute and normal (no empty, "." or ".."
    components), so that making it absolute would leave it as it is."""
    if type(path) is not str or not path.startswith("/"):
        return False
    parts = path.split("/")[1:]
    if parts == [""]:
        return True
    return all(p not in ("", ".", "..") for p in parts)


def removeduplicatepaths():
    """Remove duplicate entries from sys.path (and make them absolute).

    Returns the set of case-folded paths now on sys.path."""
    L = []
    known_paths = set()
    for dir in sys.path:
        # The start-up path is absolute already: checking that needs no os.
        if _is_plain_absolute(dir):
            dircase = dir
        else:
            dir, dircase = makepath(dir)
        if dircase not in known_paths:
            L.append(dir)
            known_paths.add(dircase)
    sys.path[:] = L
    return known_paths


def _init_pathinfo():
    """The set of case-folded directories on sys.path."""
    import os
    d = set()
    for item in sys.path:
        try:
            if os.path.exists(item):
                _, itemcase = makepath(item)
                d.add(itemcase)
        except TypeError:
            continue
    return d


def addpackage(sitedir, name, known_paths):
    """Process the .pth file `name` in `sitedir`.

    Each line names a directory to add (relative to sitedir); lines starting
    with "#" are comments; lines starting with "import " are executed."""
    import os
    if known_paths is None:
        known_paths = _init_pathinfo()
        reset = True
    else:
        reset = False
    fullname = os.path.join(sitedir, name)
    try:
        st = os.lstat(fullname)
    except OSError:
        return
    if getattr(st, "st_flags", 0) & getattr(__import__("stat"), "UF_HIDDEN", 0):
        return
    try:
        with open(fullname, "rb") as f:
            pth_content = f.read()
    except OSError:
        return
    try:
        pth_content = pth_content.decode("utf-8-sig")
    except UnicodeDecodeError:
        pth_content = pth_content.decode("latin-1")
    for n, line in enumerate(pth_content.splitlines(), 1):
        if line.startswith("#"):
            continue
        if line.strip() == "":
            continue
        try:
            if line.startswith(("import ", "import\t")):
                builtins.exec(line)
                continue
            line = line.rstrip()
            dir, dircase = makepath(sitedir, line)
            if dircase not in known_paths and os.path.exists(dir):
                sys.path.append(dir)
                known_paths.add(dircase)
        except Exception as exc:
            print(f"Error processing line {n:d} of {fullname}:", file=sys.stderr)
            import traceback
            for record in traceback.format_exception(exc):
                for line in record.splitlines():
                    print("  " + line, file=sys.stderr)
            print("\nRemainder of file ignored", file=sys.stderr)
            break
    if reset:
        known_paths = None
    return known_paths


def addsitedir(sitedir, known_paths=None):
    """Add `sitedir` to sys.path if missing and process its .pth files."""
    import os
    if known_paths is None:
        known_paths = _init_pathinfo()
        reset = True
    else:
        reset = False
    sitedir, sitedircase = makepath(sitedir)
    if sitedircase not in known_paths:
        sys.path.append(sitedir)
        known_paths.add(sitedircase)
    try:
        names = os.listdir(sitedir)
    except OSError:
        return
    names = sorted(name for name in names if name.endswith(".pth") and not name.startswith("."))
    for name in names:
        addpackage(sitedir, name, known_paths)
    if reset:
        known_paths = None
    return known_paths


def check_enableusersite():
    """Whether the user site directory may be used: never in this system."""
    return False


def getuserbase():
    """The user base directory (HOME/.local); it is never put on sys.path."""
    global USER_BASE
    if USER_BASE is None:
        import os
        USER_BASE = os.path.join(os.path.expanduser("~"), ".local")
    return USER_BASE


def _get_path(userbase):
    version = sys.version_info
    return f"{userbase}/lib/python{version[0]}.{version[1]}/site-packages"


def getusersitepackages():
    """The user site-packages directory (computed, never put on sys.path)."""
    global USER_SITE
    userbase = getuserbase()
    if USER_SITE is None:
        USER_SITE = _get_path(userbase)
    return USER_SITE


def addusersitepackages(known_paths):
    """The user site is disabled: sys.path is left as it is."""
    return known_paths


def getsitepackages(prefixes=None):
    """The global site-packages directories of the prefixes (by default
    sys.prefix and sys.exec_prefix), whether or not they exist."""
    import os
    sitepackages = []
    seen = set()
    if prefixes is None:
        prefixes = PREFIXES
    for prefix in prefixes:
        if not prefix or prefix in seen:
            continue
        seen.add(prefix)
        libdirs = ["lib"]
        if getattr(sys, "platlibdir", "lib") != "lib":
            libdirs.append(sys.platlibdir)
        for libdir in libdirs:
            path = os.path.join(prefix, libdir,
                                "python%d.%d" % sys.version_info[:2],
                                "site-packages")
            sitepackages.append(path)
    return sitepackages


def addsitepackages(known_paths, prefixes=None):
    """Site-packages of other installations are never added on start-up."""
    return known_paths


def venv(known_paths):
    """Virtual environments of other interpreters are not entered."""
    return known_paths


def execsitecustomize():
    """There is no sitecustomize module in this system."""


def execusercustomize():
    """There is no usercustomize module in this system."""


def main():
    """Run the start-up steps: absolute, unique sys.path entries.  Called
    once when the module is first imported."""
    orig_path = sys.path[:]
    known_paths = removeduplicatepaths()
    if orig_path != sys.path:
        abs_paths()
    known_paths = venv(known_paths)
    known_paths = addsitepackages(known_paths)


if not sys.flags.no_site:
    main()
