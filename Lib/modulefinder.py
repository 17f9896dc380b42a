"""Find the modules a script imports, directly or through other modules,
by reading the import instructions of their compiled code."""

# Design
# ------
# State of a ModuleFinder: `modules` maps a dotted name to its Module (file,
# package search folders, code, the global names its code binds, whether
# it star-imports something unreadable); `badmodules` maps each name that
# could not be found to a dict whose keys are the modules asking for it.
# `_from_items` remembers which bad names were only asked for as items of
# `from PKG import NAME`, since such a NAME may be a plain attribute.
#
# Work is split in three:
#   * `_read_code` walks the code units of a code object and of the code
#     objects among its constants, producing the global names it binds and a list of
#     `_Request`s (module name, from-list, level, star) in program order;
#   * `_locate` answers where one module lives: a built-in or frozen
#     module, a package folder with __init__.py, a .py or a .pyc file;
#   * `_follow` carries out one request for the module that made it: it
#     resolves a relative name, loads each package along the dotted name,
#     then the from-list items that are submodules.
# A module's code is read completely before its requests are followed, so
# its global names are known when another module asks for one of them.
# Package folders added with AddPackagePath and names renamed with
# ReplacePackage live in two module-level tables, shared by all finders.

import dis
import importlib.machinery
import importlib.util
import io
import marshal
import os
import sys

__all__ = ['ModuleFinder', 'Module', 'AddPackagePath', 'ReplacePackage']

_extra_folders = {}      # package name -> folders added to its __path__
_renamed_packages = {}   # name found in code -> name to look for instead


def AddPackagePath(packagename, path):
    """Also search `path` for the submodules of package `packagename`."""
    _extra_folders.setdefault(packagename, []).append(path)


def ReplacePackage(oldname, newname):
    """Look for package `newname` wherever code imports `oldname`."""
    _renamed_packages[oldname] = newname


class Module:
    """What the finder learnt about one module."""

    def __init__(self, name, file=None, path=None):
        self.__name__ = name
        self.__file__ = file
        self.__path__ = path
        self.__code__ = None
        # Names bound at the top level of the module (a dict used as an
        # ordered set) and whether a star import could not be read.
        self.globalnames = {}
        self.starimports = {}

    def __repr__(self):
        parts = [repr(self.__name__)]
        if self.__file__ is not None:
            parts.append(repr(self.__file__))
        if self.__path__ is not None:
            parts.append(repr(self.__path__))
        return f"Module({', '.join(parts)})"


class _Request:
    __slots__ = ('name', 'items', 'level', 'star')

    def __init__(self, name, items, level, star=False):
        self.name = name
        self.items = items
        self.level = level
        self.star = star


# Opcodes the scan reacts to. The raw code units are read directly (two
# bytes each: opcode, argument) rather than through dis.get_instructions,
# which builds an object per instruction and is many times slower here.
_CONST_LOADS = frozenset(dis.hasconst)
_SMALL_INT = dis.opmap['LOAD_SMALL_INT']
_IMPORT_NAME = dis.opmap['IMPORT_NAME']
_STORE_NAME = dis.opmap['STORE_NAME']
_STORE_GLOBAL = dis.opmap['STORE_GLOBAL']
_INTRINSIC_1 = dis.opmap['CALL_INTRINSIC_1']
_EXTENDED_ARG = dis.opmap['EXTENDED_ARG']
_IMPORT_STAR = 2      # CALL_INTRINSIC_1 operand for `from M import *`
_NOTHING = object()


def _read_code(code):
    """The global names bound and the import requests made by module
    code `code`, nested function and class bodies included."""
    names = {}
    requests = []
    code_type = type(code)
    pending = [(code, True)]
    while pending:
        co, top_level = pending.pop()
        consts = co.co_consts
        co_names = co.co_names
        raw = co.co_code
        # An import is compiled as: push level, push from-list, IMPORT_NAME.
        # `before` and `last` are the two latest constants pushed by the
        # instructions just before, _NOTHING once another one came between.
        before = last = _NOTHING
        last_import = None
        extended = 0
        for at in range(0, len(raw), 2):
            op = raw[at]
            arg = raw[at + 1] | extended
            if op == _EXTENDED_ARG:
                extended = arg << 8
                continue
            extended = 0
            if op in _CONST_LOADS:
                before, last = last, consts[arg]
                continue
            if op == _SMALL_INT:
                before, last = last, arg
                continue
            if op == _IMPORT_NAME:
                level = before if isinstance(before, int) else 0
                items = last if isinstance(last, tuple) else ()
                last_import = _Request(co_names[arg], items, level)
                requests.append(last_import)
            elif op == _INTRINSIC_1:
                if arg == _IMPORT_STAR and last_import is not None:
                    last_import.star = True
            elif op == _STORE_GLOBAL or (op == _STORE_NAME and top_level):
                names[co_names[arg]] = 1
            before = last = _NOTHING
        for const in consts:
            if type(const) is code_type:
                pending.append((const, False))
    return names, requests


class ModuleFinder:
    """Follows the imports of a script through every module it can find
    on `path` (sys.path by default)."""

    def __init__(self, path=None, debug=0, excludes=None, replace_paths=None):
        self.path = list(sys.path if path is None else path)
        self.debug = debug
        self.excludes = list(excludes or ())
        self.replace_paths = list(replace_paths or ())
        self.modules = {}
        self.badmodules = {}
        self._from_items = set()
        self._depth = 0

    def _trace(self, level, text, *args):
        """Print a trace line when `level` is within the debug level."""
        if level <= self.debug:
            print('  ' * self._depth + text, *args)

    # -- entry points ----------------------------------------------------

    def run_script(self, pathname):
        """Read the script at `pathname` as __main__ and follow its imports."""
        self._load_source_file('__main__', pathname)

    def load_file(self, pathname):
        """Read a module file, named after the file, and follow its imports."""
        stem = os.path.splitext(os.path.basename(pathname))[0]
        self._load_source_file(stem, pathname)

    def _load_source_file(self, name, pathname):
        with io.open_code(pathname) as stream:
            source = stream.read()
        module = self._add(name, pathname)
        self._take_code(module, compile(source, pathname, 'exec', dont_inherit=True))

    # -- loading ---------------------------------------------------------

    def _add(self, name, file=None, path=None):
        module = self.modules.get(name)
        if module is None:
            module = self.modules[name] = Module(name, file, path)
        return module

    def _take_code(self, module, code):
        code = self._renamed_files(code)
        module.__code__ = code
        names, requests = _read_code(code)
        module.globalnames.update(names)
        self._trace(2, 'reading', module.__name__, f'({len(requests)} imports)')
        self._depth += 1
        try:
            for request in requests:
                self._follow(module, request)
        finally:
            self._depth -= 1

    def _renamed_files(self, code):
        if not self.replace_paths:
            return code
        name = code.co_filename
        for old, new in self.replace_paths:
            if name.startswith(old):
                name = new + name[len(old):]
                self._trace(1, 'file name', code.co_filename, 'becomes', name)
                break
        consts = tuple(self._renamed_files(c) if isinstance(c, type(code)) else c
                       for c in code.co_consts)
        return code.replace(co_filename=name, co_consts=consts)

    def _locate(self, name, folders):
        """(file, package folders, code) for module `name` (its last part
        searched in `folders`); None when it is nowhere. Built-in and
        frozen modules have no file and no code."""
        last = name.rpartition('.')[2]
        if folders is None:
            if name in sys.builtin_module_names or _is_frozen(name):
                return None, None, None
            folders = self.path
        for folder in folders:
            if not isinstance(folder, str) or not os.path.isdir(folder or '.'):
                continue
            base = os.path.join(folder, last)
            init = os.path.join(base, '__init__.py')
            if os.path.isfile(init):
                search = [base] + _extra_folders.get(name, [])
                return init, search, self._code_of(init)
            if os.path.isfile(base + '.py'):
                return base + '.py', None, self._code_of(base + '.py')
            if os.path.isfile(base + '.pyc'):
                return base + '.pyc', None, self._code_of(base + '.pyc')
        return None

    @staticmethod
    def _code_of(file):
        with io.open_code(file) as stream:
            data = stream.read()
        if file.endswith('.pyc'):
            if data[:4] != importlib.util.MAGIC_NUMBER:
                raise ImportError(f'{file!r} is not a compiled file of this version')
            return marshal.loads(memoryview(data)[16:])
        return compile(data, file, 'exec', dont_inherit=True)

    def _load(self, name, caller, absence_matters=True):
        """The Module for `name` (loaded and read on first use), or None
        when it cannot be found (recorded in badmodules when absence_matters);
        its parent must be loaded already."""
        if name in self.modules:
            return self.modules[name]
        if name in self.badmodules:
            self.badmodules[name][caller.__name__] = 1
            return None
        parent_name = name.rpartition('.')[0]
        folders = None
        if parent_name:
            parent = self.modules[parent_name]
            if parent.__path__ is None:
                self._missing(name, caller)
                return None
            folders = parent.__path__
        try:
            where = self._locate(name, folders)
        except (OSError, SyntaxError, ValueError, ImportError) as exc:
            self._trace(1, 'cannot read', name, f'({type(exc).__name__}: {exc})')
            where = None
        if where is None:
            if absence_matters:
                self._missing(name, caller)
            return None
        file, search, code = where
        self._trace(2, 'found', name, file or '(built in)')
        module = self._add(name, file, search)
        if code is not None:
            self._take_code(module, code)
        return module

    def _missing(self, name, caller):
        self._trace(1, 'missing', name, 'asked for by', caller.__name__)
        self.badmodules.setdefault(name, {})[caller.__name__] = 1

    # -- following one import ---------------------------------------------

    def _base_package(self, caller, level):
        """The package a relative import of `level` dots in `caller` is
        taken from; None when the dots lead above the top."""
        parts = caller.__name__.split('.')
        if caller.__path__ is None:
            parts.pop()
        drop = level - 1
        if drop >= len(parts):
            return None
        return ".".join(parts[:len(parts) - drop])

    def _follow(self, caller, request):
        name = request.name
        if request.level:
            base = self._base_package(caller, request.level)
            if base is None:
                self._trace(1, 'relative import beyond the top in', caller.__name__)
                self._missing('.' * request.level + name, caller)
                return
            name = f'{base}.{name}' if name else base
        parts = name.split('.')
        if parts[0] in _renamed_packages:
            parts[0] = _renamed_packages[parts[0]]
            name = '.'.join(parts)
        module = None
        for i in range(1, len(parts) + 1):
            step = '.'.join(parts[:i])
            if step in self.excludes:
                return
            module = self._load(step, caller)
            if module is None:
                return
        if request.star:
            self._import_star(caller, module)
        elif request.items and module.__path__ is not None:
            for item in request.items:
                self._from_item(caller, module, item)

    def _from_item(self, caller, package, item):
        # The item may be a submodule, or a name the package binds (which
        # may be a submodule too, as after `from . import sub`): look for a
        # submodule either way, and count it missing only when the package
        # binds no such name.
        full = f'{package.__name__}.{item}'
        if full in self.excludes:
            return
        bound = item in package.globalnames
        if not bound and full not in self.modules and full not in self.badmodules:
            self._from_items.add(full)
        self._load(full, caller, absence_matters=not bound)

    def _import_star(self, caller, module):
        if module.__code__ is None:
            # Built-in or frozen: its names cannot be read.
            caller.starimports[module.__name__] = 1
            return
        for name in module.globalnames:
            if not name.startswith('_'):
                caller.globalnames[name] = 1
        if module.starimports:
            caller.starimports[module.__name__] = 1

    # -- results -----------------------------------------------------------

    def any_missing(self):
        """The sorted names of the modules that could not be found."""
        missing, maybe = self.any_missing_maybe()
        return missing + maybe

    def any_missing_maybe(self):
        """Two sorted lists: names certainly missing, and names asked for
        only as `from PACKAGE import NAME` from a package that was found,
        which may be attributes the package sets at run time."""
        missing = []
        maybe = []
        for name in sorted(self.badmodules):
            parent = name.rpartition('.')[0]
            if name in self._from_items and parent in self.modules:
                maybe.append(name)
            else:
                missing.append(name)
        return missing, maybe

    def report(self):
        """Print the modules found and those missing."""
        print()
        print('  %-25s %s' % ('Name', 'File'))
        print('  %-25s %s' % ('----', '----'))
        for name in sorted(self.modules):
            module = self.modules[name]
            kind = 'P' if module.__path__ else 'm'
            print(kind, '%-25s' % name, module.__file__ or '')
        missing, maybe = self.any_missing_maybe()
        if missing:
            print()
            print('Missing modules:')
            for name in missing:
                print('?', name, 'imported from', ', '.join(sorted(self.badmodules[name])))
        if maybe:
            print()
            print('Submodules that appear to be missing, but could also be '
                  'global names in the parent package:')
            for name in maybe:
                print('?', name, 'imported from', ', '.join(sorted(self.badmodules[name])))


def _is_frozen(name):
    try:
        return importlib.machinery.FrozenImporter.find_spec(name) is not None
    except ImportError:
        return False
