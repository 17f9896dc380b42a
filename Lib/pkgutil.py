"""Utilities for packages: list the modules a path holds, walk packages,
read data files beside a package, extend a package's __path__, and turn a
dotted name into the object it names."""

# Design
# ------
# Listing asks each finder of a path for the modules in its own place
# (`_modules_of`): a finder with an iter_modules(prefix) method answers
# itself; a FileFinder's directory and a zipimporter's archive folder are
# listed here (`_folder_modules`, `_archive_modules`), in name order. One
# `iter_modules` call reports each name once, the first finder's answer.
# Finders for path entries come from the import system's own lookup of
# sys.path_importer_cache and sys.path_hooks, so pkgutil sees the finders
# an import would use. walk_packages keeps a stack of listings, one per
# package being walked, and imports each package it meets to list its
# __path__. extend_path adds, directory by directory, what each one
# contributes (`_added_by`): its same-named subdirectory, then its .pkg
# file's entries.
# resolve_name checks the whole name before importing anything.

import importlib
import importlib.machinery
import itertools
import os
import sys
import zipimport
from importlib._bootstrap_external import _entry_key, _first_hooked_finder
from collections import namedtuple

__all__ = ['ModuleInfo', 'extend_path', 'get_data', 'get_importer', 'iter_importers',
           'iter_modules', 'resolve_name', 'walk_packages']

ModuleInfo = namedtuple('ModuleInfo', 'module_finder name ispkg')
ModuleInfo.__doc__ = ('A module found by iter_modules(): its finder, its name and whether '
                      'it is a package.')


def get_importer(path_item):
    """The finder for the path entry `path_item`, found as the import
    system finds it: the one held in sys.path_importer_cache, else the one
    the first accepting hook of sys.path_hooks makes (which is then
    cached). None when no hook accepts the entry or it is not a str; ''
    stands for the current directory."""
    key = _entry_key(path_item)
    if key is None:
        return None
    finder = sys.path_importer_cache.get(key)
    if finder is None:
        finder = _first_hooked_finder(key)
        if finder is not None:
            sys.path_importer_cache[key] = finder
    return finder


def _finders_along(entries):
    """The finders of the path entries `entries` that have one."""
    for entry in entries:
        finder = get_importer(entry)
        if finder is not None:
            yield finder


def iter_importers(fullname=''):
    """An iterator over the finders that could find module `fullname`:
    for a submodule, those of its package's __path__ (the package is
    imported now); otherwise the finders of sys.meta_path, then those of
    sys.path. A name with an empty part ('.mod', 'a..b') is not an
    absolute module name: ImportError."""
    if fullname and not all(fullname.split('.')):
        raise ImportError(f'not an absolute module name: {fullname!r}', name=fullname)
    if '.' not in fullname:
        return itertools.chain(sys.meta_path, _finders_along(sys.path))
    package = importlib.import_module(fullname.rsplit('.', 1)[0])
    return _finders_along(getattr(package, '__path__', ()))


def _module_name_of(filename):
    """The module name a file name stands for, or None."""
    for suffix in _SUFFIXES:
        if filename.endswith(suffix) and len(filename) > len(suffix):
            stem = filename[:-len(suffix)]
            return stem if '.' not in stem else None
    return None


# Longest first, so that a tagged extension suffix (one with the platform in
# it) wins over a plain '.so'.
_SUFFIXES = sorted(importlib.machinery.all_suffixes(), key=len, reverse=True)
_INIT_FILES = tuple('__init__' + suffix for suffix in _SUFFIXES)


def _folder_modules(folder):
    """(name, is package) for the modules of one directory, in name order:
    module files, and subdirectories holding an __init__ file."""
    try:
        entries = sorted(os.listdir(folder))
    except OSError:
        return
    named = set()
    for entry in entries:
        where = os.path.join(folder, entry)
        if '.' not in entry and os.path.isdir(where):
            try:
                inside = os.listdir(where)
            except OSError:
                continue
            if entry not in named and any(init in inside for init in _INIT_FILES):
                named.add(entry)
                yield entry, True
            continue
        name = _module_name_of(entry)
        if name is not None and name != '__init__' and name not in named:
            named.add(name)
            yield name, False


def _archive_modules(importer):
    """(name, is package) for the modules of a zipimporter's folder."""
    import zipfile
    try:
        with zipfile.ZipFile(importer.archive) as archive:
            members = archive.namelist()
    except (OSError, zipfile.BadZipFile):
        return
    within = importer.prefix
    found = {}
    for member in sorted(members):
        if not member.startswith(within):
            continue
        first, slash, rest = member[len(within):].partition('/')
        if slash:
            if '.' not in first and rest in _INIT_FILES:
                found[first] = True
            continue
        name = _module_name_of(first)
        if name is not None and name != '__init__':
            found.setdefault(name, False)
    for name in sorted(found):
        yield name, found[name]


def _modules_of(finder, prefix):
    own = getattr(finder, 'iter_modules', None)
    if own is not None:
        return own(prefix)
    if isinstance(finder, importlib.machinery.FileFinder):
        listing = _folder_modules(finder.path)
    elif isinstance(finder, zipimport.zipimporter):
        listing = _archive_modules(finder)
    else:
        return ()
    return ((prefix + name, ispkg) for name, ispkg in listing)


def iter_modules(path=None, prefix=''):
    """An iterator of ModuleInfo for each module and package in the
    directories (or other path entries) of the list `path`, or of sys.path
    when it is None. `prefix` is put before every name. A name several
    entries hold is reported once, with the first entry's finder."""
    if isinstance(path, (str, bytes)):
        # Taken as a list, a single path would be read letter by letter.
        raise ValueError('path must be None or a list of paths, not a str')
    finders = iter_importers() if path is None else _finders_along(path)
    by_name = {}
    for finder in finders:
        for name, ispkg in _modules_of(finder, prefix):
            if name not in by_name:
                by_name[name] = ModuleInfo(finder, name, ispkg)
    return iter(by_name.values())


def walk_packages(path=None, prefix='', onerror=None):
    """Yield a ModuleInfo for every module below `path` (sys.path when
    None), depth first: each package is imported to list its __path__.
    When importing a package fails, onerror(name) is called if given;
    without it ImportError is ignored and other exceptions propagate."""
    levels = [iter_modules(path, prefix)]
    while levels:
        info = next(levels[-1], None)
        if info is None:
            levels.pop()
            continue
        yield info
        if info.ispkg:
            places = _package_path(info.name, onerror)
            if places is not None:
                levels.append(iter_modules(places, info.name + '.'))


def _package_path(name, onerror):
    """The __path__ of package `name`, imported for it; None when it has
    none or importing it fails (reported to `onerror` as walk_packages()
    says)."""
    try:
        package = importlib.import_module(name)
    except Exception as failure:
        if onerror is not None:
            onerror(name)
        elif not isinstance(failure, ImportError):
            raise
        return None
    return getattr(package, '__path__', None)


def get_data(package, resource):
    """The bytes of `resource` (a '/'-separated name relative to the
    package's directory), read through the get_data() of the package's
    loader; the package is imported first. None when the package cannot
    be imported, has no file of its own (a namespace package), or its
    loader has no get_data()."""
    try:
        module = importlib.import_module(package)
    except ImportError:
        return None
    loader = getattr(getattr(module, '__spec__', None), 'loader', None)
    read = getattr(loader, 'get_data', None)
    home = getattr(module, '__file__', None)
    if read is None or home is None:
        return None
    return read(os.path.dirname(home) + os.sep + resource.replace('/', os.sep))


def extend_path(path, name):
    """Extend a package's __path__ (`path`, for the package `name`) with
    the same-named directories of every directory on sys.path (on the
    parent package's __path__ for a subpackage), and with the lines of
    the NAME.pkg file (NAME being the full `name`) found in each of them.
    Call it from the package's __init__:
        __path__ = extend_path(__path__, __name__)
    A `path` that is not a list is returned unchanged; otherwise an
    extended copy is returned, with each new entry added once, at the
    end."""
    if not isinstance(path, list):
        return path
    *outer, last = name.split('.')
    if outer:
        searched = getattr(sys.modules.get('.'.join(outer)), '__path__', ())
    else:
        searched = sys.path
    extended = list(path)
    for folder in _existing_folders(searched):
        for entry in _added_by(folder, last, name):
            if entry not in extended:
                extended.append(entry)
    return extended


def _existing_folders(entries):
    """The path entries that name existing directories ('' the current
    one); other entries, and entries that are not str, are passed over."""
    for entry in entries:
        if isinstance(entry, str):
            folder = entry or os.getcwd()
            if os.path.isdir(folder):
                yield folder


def _added_by(folder, last, name):
    """What `folder` adds to the __path__ of package `name`: its
    subdirectory `last` when there is one, then the entries listed in
    its file NAME.pkg (blank lines and '#' comments left out)."""
    added = []
    below = os.path.join(folder, last)
    if os.path.isdir(below):
        added.append(below)
    try:
        with open(os.path.join(folder, name + '.pkg'), encoding='utf-8') as listing:
            lines = listing.read().splitlines()
    except OSError:
        lines = []
    added.extend(text for text in map(str.strip, lines) if text and not text.startswith('#'))
    return added


def resolve_name(name):
    """The object `name` refers to, written either 'pkg.mod.attr.attr'
    (the longest importable start is imported, the rest looked up as
    attributes) or 'pkg.mod:attr.attr' (the part before the colon is the
    module; an empty part after it gives the module itself). ValueError
    for any other form, ImportError when the module cannot be imported,
    AttributeError when an attribute is missing."""
    module_part, colon, attr_part = name.partition(':')
    modules = module_part.split('.')
    attrs = attr_part.split('.') if attr_part else []
    if not all(part.isidentifier() for part in modules + attrs):
        raise ValueError(f'not a valid object name: {name!r}')
    if colon:
        found = importlib.import_module(module_part)
    else:
        found = importlib.import_module(modules[0])
        imported = 1
        while imported < len(modules):
            try:
                found = importlib.import_module('.'.join(modules[:imported + 1]))
            except ImportError:
                break
            imported += 1
        attrs = modules[imported:]
    for attr in attrs:
        found = getattr(found, attr)
    return found
