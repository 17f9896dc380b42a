"""Run a module found through the import system, or a script file, as if
it were the main program, and hand back the globals it ended with."""

# Design
# ------
# Nothing is kept between calls. Each entry point first settles what will
# run as a `_Target` (the code object plus the import facts the run globals
# receive: spec, file, cached file, loader, package), then `_launch` runs
# it.
#
# `_launch` always makes a new module object named after the run name and
# runs the code in that module's own __dict__, which is what the caller
# gets back: the module object provides the base entries (__doc__ among
# them), the caller's init_globals go over those, and the import facts go
# over both. The module object itself is only made visible when `sys` is
# borrowed.
#
# Changes to `sys` are made by `_SysLoan`, a context manager that notes
# what it replaced (argv[0], one sys.modules entry, an optional first
# sys.path entry) and puts every piece back on exit, whatever happened.
# run_module() borrows `sys` only when asked to (alter_sys); run_path()
# always does.
#
# Finding a module: importlib.util.find_spec (which imports the parent
# packages; whatever it raises reaches the caller unchanged); a package is
# replaced by its __main__ submodule. Finding the __main__ of a path entry
# (directory or zip file): the path hooks are asked directly, so the
# entry's finder is not left in sys.path_importer_cache, and only that
# entry is searched.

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

    def facts(self, run_name):
        """The special globals the run sees, as a dict."""
        return {'__name__': run_name, '__spec__': self.spec, '__file__': self.file,
                '__cached__': self.cached, '__loader__': self.loader,
                '__package__': self.package}


class _SysLoan:
    """Replaces sys.argv[0] and sys.modules[name] (and optionally puts a
    directory first on sys.path) for the length of a `with` block."""

    _ABSENT = object()

    def __init__(self, argv0, path_head=None):
        self.argv0 = argv0
        self.path_head = path_head
        self.module = None

    def holding(self, module):
        """Make `module` the one shown in sys.modules during the block."""
        self.module = module
        return self

    def __enter__(self):
        name = self.module.__name__
        self.old_argv0 = sys.argv[0] if sys.argv else self._ABSENT
        self.old_module = sys.modules.get(name, self._ABSENT)
        if self.path_head is not None:
            sys.path.insert(0, self.path_head)
        if sys.argv:
            sys.argv[0] = self.argv0
        else:
            sys.argv.append(self.argv0)
        sys.modules[name] = self.module
        return self.module

    def __exit__(self, *exc_info):
        name = self.module.__name__
        if self.old_argv0 is self._ABSENT:
            if sys.argv:
                del sys.argv[0]
        else:
            sys.argv[0] = self.old_argv0
        if self.old_module is self._ABSENT:
            sys.modules.pop(name, None)
        else:
            sys.modules[name] = self.old_module
        if self.path_head is not None:
            # The run may have moved things around; take out one copy of
            # the entry that was put in, the first one found.
            try:
                sys.path.remove(self.path_head)
            except ValueError:
                pass
        return False


def _launch(target, run_name, init_globals, loan=None):
    """Run `target` as module `run_name` and return its globals. With a
    `_SysLoan`, the module is shown in `sys` while the code runs."""
    module = _Module(run_name)
    namespace = module.__dict__
    if init_globals is not None:
        namespace.update(init_globals)
    namespace.update(target.facts(run_name))
    if loan is None:
        exec(target.code, namespace)
    else:
        with loan.holding(module):
            exec(target.code, namespace)
    return namespace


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
    spec = importlib.util.find_spec(mod_name)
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
    loan = _SysLoan(target.file) if alter_sys else None
    return _launch(target, run_name, init_globals, loan)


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


def _entry_main(finder, path_name):
    """The __main__ module inside the path entry `finder` serves."""
    find = getattr(finder, 'find_spec', None)
    found = find('__main__') if find is not None else None
    if found is None:
        raise ImportError(f"can't find '__main__' module in {path_name!r}", name='__main__')
    return found


def run_path(path_name, init_globals=None, run_name=None):
    """Run the script, compiled file, directory or zip archive at
    `path_name` (the last two through their __main__ module) and return
    the globals it ended with. run_name defaults to '<run_path>'."""
    if run_name is None:
        run_name = '<run_path>'
    path_name = os.fsdecode(path_name)
    finder = _finder_for_entry(path_name)
    if finder is None:
        # A script: only __file__ is known; the other import facts are None.
        target = _Target(_script_code(path_name), file=path_name)
        return _launch(target, run_name, init_globals, _SysLoan(path_name))
    # A path entry: its own finder is asked for __main__ (sys.modules is
    # not consulted), then the entry goes first on sys.path while it runs.
    spec = _entry_main(finder, path_name)
    target = _Target.from_spec(spec, _code_from_spec(spec, path_name))
    return _launch(target, run_name, init_globals, _SysLoan(path_name, path_name))
