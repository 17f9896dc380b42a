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
# walk_packages imports each package it meets and lists its __path__,
# skipping directories an earlier package already covered.
# resolve_name checks the whole name before importing anything.

import importlib
import importlib.machinery
import importlib.util
import os
import sys
import zipimport
from collections import namedtuple

__all__ = ['ModuleInfo', 'extend_path', 'get_data', 'get_importer', 'iter_importers',
           'iter_modules', 'resolve_name', 'walk_packages']

ModuleInfo = namedtuple('ModuleInfo', 'module_finder name ispkg')
ModuleInfo.__doc__ = ('A module found by iter_modules(): its finder, its name and whether '
                      'it is a package.')


def get_importer(path_item):
    """The finder for the path entry `path_item`: the one cached in
    sys.path_importer_cache, else the first that a hook of sys.path_hooks
    makes (cached then), else None."""
    path_item = os.fsdecode(path_item)
    if path_item == '':
        # The import system looks the empty entry up as the working directory.
        path_item = os.getcwd()
    cache = sys.path_importer_cache
    if path_item in cache:
        return cache[path_item]
    for hook in sys.path_hooks:
        try:
            finder = hook(path_item)
        except ImportError:
            continue
        cache.setdefault(path_item, finder)
        return finder
    return None


def iter_importers(fullname=''):
    """Yield the finders that could find module `fullname`: for a
    submodule, those of its package's __path__ (the package is imported);
    otherwise the finders of sys.meta_path, then those of sys.path."""
    if fullname.startswith('.'):
        raise ImportError(f'relative module names are not supported: {fullname!r}')
    parent, dot, _ = fullname.rpartition('.')
    if dot:
        places = getattr(importlib.import_module(parent), '__path__', None)
        if places is None:
            return
    else:
        yield from sys.meta_path
        places = sys.path
    for place in places:
        finder = get_importer(place)
        if finder is not None:
            yield finder


def _module_name_of(filename):
    """The module name a file name stands for, or None."""
    for suffix in _SUFFIXES:
        if filename.endswith(suffix) and len(filename) > len(suffix):
            stem = filename[:-len(suffix)]
            return stem if '.' not in stem else None
    return None


# Longest first, so '.cpython-X.so' wins over '.so'.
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
    """Yield a ModuleInfo for each module and package in the directories
    (or other path entries) of the list `path`, or of sys.path when it is
    None. `prefix` is put before every name."""
    if path is None:
        finders = iter_importers()
    elif isinstance(path, str):
        raise ValueError('path must be None or a list of paths, not a str')
    else:
        finders = (finder for finder in map(get_importer, path) if finder is not None)
    reported = set()
    for finder in finders:
        for name, ispkg in _modules_of(finder, prefix):
            if name not in reported:
                reported.add(name)
                yield ModuleInfo(finder, name, ispkg)


def walk_packages(path=None, prefix='', onerror=None):
    """Yield a ModuleInfo for every module below `path` (sys.path when
    None), recursively: each package is imported to list its __path__.
    When importing a package fails, onerror(name) is called if given;
    without it ImportError is ignored and other exceptions propagate."""
    covered = set()

    def walk(places, prefix):
        for info in iter_modules(places, prefix):
            yield info
            if not info.ispkg:
                continue
            try:
                package = importlib.import_module(info.name)
            except ImportError:
                if onerror is not None:
                    onerror(info.name)
                continue
            except Exception:
                if onerror is None:
                    raise
                onerror(info.name)
                continue
            fresh = [place for place in getattr(package, '__path__', None) or ()
                     if place not in covered]
            covered.update(fresh)
            yield from walk(fresh, info.name + '.')

    return walk(path, prefix)


def get_data(package, resource):
    """The bytes of `resource` (a '/'-separated name relative to the
    package's directory), read through the package's loader. None when
    the package cannot be found or loaded or its loader has no
    get_data()."""
    spec = importlib.util.find_spec(package)
    if spec is None:
        return None
    loader = spec.loader
    if loader is None or not hasattr(loader, 'get_data'):
        return None
    module = sys.modules.get(package) or importlib.import_module(package)
    location = getattr(module, '__file__', None)
    if location is None:
        return None
    return loader.get_data(os.path.join(os.path.dirname(location), *resource.split('/')))


def extend_path(path, name):
    """Extend a package's __path__ (`path`, for the package `name`) with
    the same-named directories of every entry of sys.path (of the parent
    package's __path__ for a subpackage), and with the lines of NAME.pkg
    files found there. Call it from the package's __init__:
        __path__ = extend_path(__path__, __name__)
    A `path` that is not a list is returned unchanged."""
    if not isinstance(path, list):
        return path
    parent, dot, last = name.rpartition('.')
    if dot:
        searched = getattr(sys.modules.get(parent), '__path__', None)
        if searched is None:
            return path
    else:
        searched = sys.path
    extended = list(path)
    listing_name = last + '.pkg'
    for entry in searched:
        if not isinstance(entry, str):
            continue
        finder = get_importer(entry)
        find = getattr(finder, 'find_spec', None)
        spec = None if find is None else find(name)
        for portion in (spec is not None and spec.submodule_search_locations) or ():
            if portion not in extended:
                extended.append(portion)
        listing = os.path.join(entry, listing_name)
        if os.path.isfile(listing):
            try:
                with open(listing, encoding='utf-8') as lines:
                    for line in lines:
                        line = line.rstrip('\r\n')
                        if line and not line.startswith('#'):
                            extended.append(line)
            except OSError:
                pass
    return extended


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
