"""Run a module found through the import system, or a script file, as if
it were the main program, and hand back the globals it ended with."""

# Design
# ------
# Nothing is kept between calls. Each entry point first settles what will
# run as a `_Target` (the code object plus the import facts the run globals
# receive: spec, file, cached file, loader, package), then `_execute` fills
# a namespace from it and runs the code there.
#
# Changes to `sys` are made by `_SysLoan`, a context manager that notes
# what it replaced (argv[0], one sys.modules entry, an optional first
# sys.path entry) and puts every piece back on exit, whatever happened.
# run_module() borrows `sys` only when asked to (alter_sys); run_path()
# always does. When it does, the code runs in the __dict__ of a new module
# object that stands in sys.modules under the run name, and the caller gets
# a copy of that dict, because the module is dropped afterwards.
#
# Finding a module: importlib.util.find_spec (which imports the parent
# packages); a package is replaced by its __main__ submodule. Finding the
# __main__ of a path entry (directory or zip file): the path hooks are
# asked directly, so the entry's finder is not left in
# sys.path_importer_cache.

import importlib.machinery
import importlib.util
import io
import marshal
import os
import sys

__all__ = ['run_module', 'run_path']

_Module = type(sys)


class _Target:
    """The code about to run and the import facts that go with it."""

    __slots__ = ('code', 'spec', 'file', 'cached', 'loader', 'package')

    def __init__(self, code, spec=None, file=None, cached=None, loader=None, package=None):
        self.code = code
        self.spec = spec
        self.file = file
        self.cached = cached
        self.loader = loader
        self.package = package

    @classmethod
    def from_spec(cls, spec, code):
        return cls(code, spec, spec.origin if spec.has_location else None,
                   spec.cached, spec.loader, spec.parent)


class _SysLoan:
    """Replaces sys.argv[0] and sys.modules[name] (and optionally puts a
    directory first on sys.path) for the length of a `with` block."""

    _ABSENT = object()

    def __init__(self, name, argv0, path_head=None):
        self.name = name
        self.argv0 = argv0
        self.path_head = path_head
        self.module = _Module(name)

    def __enter__(self):
        self.old_argv0 = sys.argv[0] if sys.argv else self._ABSENT
        self.old_module = sys.modules.get(self.name, self._ABSENT)
        if self.path_head is not None:
            sys.path.insert(0, self.path_head)
        if sys.argv:
            sys.argv[0] = self.argv0
        else:
            sys.argv.append(self.argv0)
        sys.modules[self.name] = self.module
        return self.module

    def __exit__(self, *exc_info):
        if self.old_argv0 is self._ABSENT:
            if sys.argv:
                del sys.argv[0]
        else:
            sys.argv[0] = self.old_argv0
        if self.old_module is self._ABSENT:
            sys.modules.pop(self.name, None)
        else:
            sys.modules[self.name] = self.old_module
        if self.path_head is not None:
            # The run may have moved things around; take out one copy of
            # the entry that was put in, the first one found.
            try:
                sys.path.remove(self.path_head)
            except ValueError:
                pass
        return False


def _execute(namespace, target, run_name, init_globals):
    """Fill `namespace` for running `target` under `run_name`, run it
    there and return the namespace."""
    if init_globals is not None:
        namespace.update(init_globals)
    namespace['__name__'] = run_name
    namespace['__file__'] = target.file
    namespace['__cached__'] = target.cached
    namespace['__doc__'] = None
    namespace['__loader__'] = target.loader
    namespace['__package__'] = target.package
    namespace['__spec__'] = target.spec
    exec(target.code, namespace)
    return namespace


def _execute_borrowing_sys(target, run_name, init_globals, argv0, path_head=None):
    with _SysLoan(run_name, argv0, path_head) as module:
        return dict(_execute(module.__dict__, target, run_name, init_globals))


# ---------------------------------------------------------------------------
# run_module

def _code_from_spec(spec, shown_name):
    loader = spec.loader
    if loader is None or not hasattr(loader, 'get_code'):
        raise ImportError(f'{shown_name!r} has no loader that can give its code',
                          name=spec.name)
    code = loader.get_code(spec.name)
    if code is None:
        raise ImportError(f'no code object available for {shown_name!r}', name=spec.name)
    return code


def _spec_of(mod_name):
    """The spec of an absolute module name (parents imported on the way);
    ImportError when there is none."""
    if mod_name.startswith('.'):
        raise ImportError('relative module names are not accepted: ' + repr(mod_name))
    try:
        spec = importlib.util.find_spec(mod_name)
    except (AttributeError, TypeError, ValueError) as exc:
        raise ImportError(f'cannot look up module {mod_name!r}: '
                          f'{type(exc).__name__}: {exc}', name=mod_name) from exc
    if spec is None:
        raise ImportError(f'No module named {mod_name!r}', name=mod_name)
    return spec


def _module_target(mod_name):
    spec = _spec_of(mod_name)
    if spec.submodule_search_locations is not None:
        # A package runs through its __main__ submodule.
        main_name = mod_name + '.__main__'
        try:
            spec = _spec_of(main_name)
        except ImportError as exc:
            raise ImportError(f'No module named {main_name}; {mod_name!r} is a package '
                              'and cannot be directly executed', name=main_name) from exc
        if spec.submodule_search_locations is not None:
            raise ImportError(f'{main_name!r} is a package, not a module that can run',
                              name=main_name)
    return _Target.from_spec(spec, _code_from_spec(spec, spec.name))


def run_module(mod_name, init_globals=None, run_name=None, alter_sys=False):
    """Find module `mod_name` with the import system and run its code in
    a fresh namespace, which is returned. A package runs its __main__
    submodule. With alter_sys, sys.argv[0] and sys.modules[run_name] show
    the running module until it ends."""
    target = _module_target(mod_name)
    if run_name is None:
        run_name = target.spec.name
    if alter_sys:
        return _execute_borrowing_sys(target, run_name, init_globals, target.file)
    return _execute({}, target, run_name, init_globals)


# ---------------------------------------------------------------------------
# run_path

def _finder_for_entry(path_name):
    """The finder a path hook makes for `path_name`, or None when no hook
    takes it (then it is a plain script file)."""
    for hook in sys.path_hooks:
        try:
            return hook(path_name)
        except ImportError:
            continue
    return None


def _script_code(path_name):
    """The code of a script file: a compiled file when it starts with this
    interpreter's magic number, else source."""
    with io.open_code(path_name) as stream:
        data = stream.read()
    magic = importlib.util.MAGIC_NUMBER
    if data[:len(magic)] == magic:
        # A compiled file: 16 bytes of header, then the marshalled code.
        code = marshal.loads(memoryview(data)[16:])
        if type(code) is not type(_script_code.__code__):
            raise ImportError(f'{path_name!r} does not hold a code object')
        return code
    return compile(data, path_name, 'exec', dont_inherit=True)


def _entry_main_spec(finder, path_name):
    spec = None
    if hasattr(finder, 'find_spec'):
        spec = finder.find_spec('__main__')
    if spec is None:
        # As for the command line, the rest of the (updated) path is
        # searched too.
        spec = importlib.machinery.PathFinder.find_spec('__main__', [path_name] + sys.path)
    if spec is None:
        raise ImportError(f"can't find '__main__' module in {path_name!r}", name='__main__')
    return spec


def run_path(path_name, init_globals=None, run_name=None):
    """Run the script, compiled file, directory or zip archive at
    `path_name` (the last two through their __main__ module) and return
    the globals it ended with. run_name defaults to '<run_path>'."""
    if run_name is None:
        run_name = '<run_path>'
    path_name = os.fsdecode(path_name)
    finder = _finder_for_entry(path_name)
    if finder is None:
        target = _Target(_script_code(path_name), file=path_name,
                         package=run_name.rpartition('.')[0])
        return _execute_borrowing_sys(target, run_name, init_globals, path_name)
    # A path entry: its own finder is asked for __main__ (sys.modules is
    # not consulted), then the entry goes first on sys.path while it runs.
    spec = _entry_main_spec(finder, path_name)
    target = _Target.from_spec(spec, _code_from_spec(spec, path_name))
    return _execute_borrowing_sys(target, run_name, init_globals, path_name, path_name)
