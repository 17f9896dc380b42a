"""The import system's core, frozen into the executable.

It answers the native `__import__` (finding, loading and locking modules,
walking from-lists), keeps the specs of modules, and imports the built-in
and frozen modules itself. Everything that touches the file system lives in
_frozen_importlib_external, which `_install_external_importers` brings in.
"""

# Design
# ------
# State: the modules this one cannot import normally (`sys`, `_imp`,
# `_thread`, `_warnings`) are module globals that `_install`
# fills; `_paths` is the external module once `_install_external_importers`
# has loaded it (the spec's `cached` and the namespace repr need it).
#
# Per-name locks: every module name being imported has a `_NameLock` in
# `_name_locks` for as long as some thread holds or waits for it. One
# `_thread` lock per interpreter, `_registry_guard`, protects that table and
# the holder/depth/queue of every lock. The queue holds `_Waiter` records
# (thread id and a private `_thread` lock the thread sleeps on); the
# releasing holder pops the first record, makes it the holder and opens its
# lock, so ownership moves in one guarded step. Who waits for whom is read
# from those queues only: before queueing, a thread collects the threads
# stuck behind it (queued on a lock it holds, or on a lock one of those
# holds, ...). If the wanted lock's holder is among them, waiting would
# never end, so `_hold_name` returns None; `_find_and_load` and
# `_lock_unlock_module` then use the partially initialised module, which is
# what a circular import between two threads needs.
#
# Work: `_find_and_load` takes the name lock and asks `_import_fresh`, which
# imports the parent, asks `_find_spec` (the finders of sys.meta_path) and
# hands the spec to `_run_spec`, the one routine that runs a spec into a
# module, new (import) or existing (`_exec`, for reload). `module_from_spec`
# and `_fill_module` make and label the module object. Loader and finder
# classes follow the importlib.machinery protocol.

_NOT_LOADED = object()

# Filled by _install.
sys = None
_imp = None
_thread = None
_warnings = None

# The external (path-based) half, once installed.
_paths = None


def _call_with_frames_removed(func, *args, **kwargs):
    """Call func; tracebacks drop the import machinery's frames up to here."""
    return func(*args, **kwargs)


def _verbose_message(text, *args, verbosity=1):
    """Write a trace line (text formatted with args) to stderr when
    sys.flags.verbose is at least `verbosity`."""
    if sys.flags.verbose >= verbosity:
        sys.stderr.write(f'# {text.format(*args)}\n')


# ---------------------------------------------------------------------------
# Per-name locks

class _Waiter:
    """A thread queued for a name lock, and the private lock it sleeps on."""

    __slots__ = ('thread', 'wake')

    def __init__(self, thread):
        self.thread = thread
        self.wake = _thread.allocate_lock()
        self.wake.acquire()


class _NameLock:
    """The lock of one module name: reentrant, handed over in queue order."""

    __slots__ = ('name', 'holder', 'depth', 'queue')

    def __init__(self, name):
        self.name = name
        self.holder = None
        self.depth = 0
        self.queue = []

    def __repr__(self):
        return f'<import lock of {self.name!r}>'

    def let_go(self):
        """Release one level; the last one hands the lock to the next waiter."""
        with _registry_guard:
            self.depth -= 1
            if self.depth:
                return
            if self.queue:
                waiter = self.queue.pop(0)
                self.holder = waiter.thread
                self.depth = 1
                waiter.wake.release()
            else:
                self.holder = None
                if _name_locks.get(self.name) is self:
                    del _name_locks[self.name]


_name_locks = {}
_registry_guard = None


def _queued_behind(me):
    """The threads that wait, directly or through a chain of other waiters,
    for some name lock `me` holds (guard held)."""
    behind = set()
    todo = [me]
    while todo:
        thread = todo.pop()
        for lock in _name_locks.values():
            if lock.holder != thread:
                continue
            for waiter in lock.queue:
                if waiter.thread not in behind:
                    behind.add(waiter.thread)
                    todo.append(waiter.thread)
    return behind


def _hold_name(name):
    """Take the lock of `name` for this thread, waiting if needed, and
    return it. Returns None instead when the holder is itself stuck behind
    this thread, since then the wait would never end."""
    me = _thread.get_ident()
    with _registry_guard:
        lock = _name_locks.get(name)
        if lock is None:
            lock = _name_locks[name] = _NameLock(name)
        if lock.holder is None or lock.holder == me:
            lock.holder = me
            lock.depth += 1
            return lock
        if lock.holder in _queued_behind(me):
            return None
        waiter = _Waiter(me)
        lock.queue.append(waiter)
    waiter.wake.acquire()
    return lock


def _must_hold(name):
    """_hold_name for callers that have no partial module to fall back on."""
    lock = _hold_name(name)
    if lock is None:
        raise ImportError(f'cannot lock {name!r}: the thread importing it '
                          f'is waiting for this one', name=name)
    return lock


def _lock_unlock_module(name):
    """Wait until no other thread is initialising module `name`.

    When that thread is itself waiting for this one (a circular import
    across threads), return at once: the caller gets the partial module."""
    lock = _hold_name(name)
    if lock is not None:
        lock.let_go()


# ---------------------------------------------------------------------------
# Specs

class ModuleSpec:
    """What the import system knows about a module before and after loading it."""

    def __init__(self, name, loader, *, origin=None, loader_state=None, is_package=None):
        self.name = name
        self.loader = loader
        self.origin = origin
        self.loader_state = loader_state
        self.submodule_search_locations = [] if is_package else None
        self._located = False
        self._cache_path = None

    def __repr__(self):
        shown = [f'name={self.name!r}', f'loader={self.loader!r}']
        if self.origin is not None:
            shown.append(f'origin={self.origin!r}')
        if self.submodule_search_locations is not None:
            shown.append(f'submodule_search_locations={self.submodule_search_locations}')
        return f'{type(self).__name__}({", ".join(shown)})'

    def _compared(self):
        return (self.name, self.origin, self.loader, self.has_location, self.cached,
                self.loader_state, self.submodule_search_locations)

    def __eq__(self, other):
        if not isinstance(other, ModuleSpec):
            return NotImplemented
        return self._compared() == other._compared()

    __hash__ = None

    @property
    def parent(self):
        """The package the module belongs to ('' for a top-level module)."""
        if self.submodule_search_locations is None:
            return self.name.rpartition('.')[0]
        return self.name

    @property
    def has_location(self):
        """Whether origin names a place the module was loaded from."""
        return self._located

    @has_location.setter
    def has_location(self, value):
        self._located = bool(value)

    @property
    def cached(self):
        """Where the compiled form of the module is (or would be) kept."""
        if self._cache_path is None and self._located and _paths is not None:
            origin = self.origin
            kind = origin.rpartition('.')[2] if isinstance(origin, str) else None
            if kind == 'pyc':
                self._cache_path = origin
            elif kind == 'py' and sys.implementation.cache_tag is not None:
                self._cache_path = _paths.cache_from_source(origin)
        return self._cache_path

    @cached.setter
    def cached(self, value):
        self._cache_path = value


def spec_from_loader(name, loader, *, origin=None, is_package=None):
    """A spec for a module that `loader` will load."""
    if origin is None and hasattr(loader, 'get_filename'):
        if _paths is None:
            raise NotImplementedError('the path-based importers are not installed')
        if is_package is None:
            return _paths.spec_from_file_location(name, loader=loader)
        return _paths.spec_from_file_location(
            name, loader=loader, submodule_search_locations=[] if is_package else None)
    if is_package is None:
        ask = getattr(loader, 'is_package', None)
        if ask is None:
            is_package = False
        else:
            try:
                is_package = ask(name)
            except ImportError:
                is_package = None
    return ModuleSpec(name, loader, origin=origin, is_package=is_package)


def _fill_module(spec, module, replace):
    """Set the import-related attributes of `module` from `spec`. Without
    `replace` only those missing (or None) are set; __spec__ always is."""
    if replace or getattr(module, '__name__', None) is None:
        _set_quietly(module, '__name__', spec.name)
    if replace or getattr(module, '__loader__', None) is None:
        loader = spec.loader
        if loader is None and spec.submodule_search_locations is not None and _paths is not None:
            # A namespace package made from a bare spec still gets a loader.
            loader = spec.loader = _paths.NamespaceLoader(
                spec.name, spec.submodule_search_locations, _paths.PathFinder.find_spec)
        _set_quietly(module, '__loader__', loader)
    if replace or getattr(module, '__package__', None) is None:
        _set_quietly(module, '__package__', spec.parent)
    _set_quietly(module, '__spec__', spec)
    search = spec.submodule_search_locations
    if search is not None and (replace or getattr(module, '__path__', None) is None):
        _set_quietly(module, '__path__', search)
    if spec.has_location:
        if replace or getattr(module, '__file__', None) is None:
            _set_quietly(module, '__file__', spec.origin)
        if replace or getattr(module, '__cached__', None) is None:
            try:
                cached = spec.cached
            except NotImplementedError:
                cached = None
            if cached is not None:
                _set_quietly(module, '__cached__', cached)
    return module


def _set_quietly(module, attr, value):
    try:
        setattr(module, attr, value)
    except AttributeError:
        pass


def module_from_spec(spec):
    """A new module made for `spec`, by its loader when the loader makes modules."""
    module = None
    loader = spec.loader
    if hasattr(loader, 'create_module'):
        module = loader.create_module(spec)
    elif hasattr(loader, 'exec_module'):
        raise ImportError('loaders that define exec_module() must also define create_module()')
    if module is None:
        module = type(sys)(spec.name)
    return _fill_module(spec, module, False)


def _module_repr(module):
    """The repr of a module object (used by module.__repr__)."""
    spec = getattr(module, '__spec__', None)
    if spec is not None:
        try:
            return _repr_from_spec(spec)
        except Exception:
            pass
    name = getattr(module, '__name__', '?')
    try:
        return f'<module {name!r} from {module.__file__!r}>'
    except AttributeError:
        pass
    loader = getattr(module, '__loader__', None)
    if loader is None:
        return f'<module {name!r}>'
    return f'<module {name!r} ({loader!r})>'


def _repr_from_spec(spec):
    name = '?' if spec.name is None else spec.name
    if spec.origin is not None:
        if spec.has_location:
            return f'<module {name!r} from {spec.origin!r}>'
        return f'<module {name!r} ({spec.origin})>'
    loader = spec.loader
    if loader is None:
        return f'<module {name!r}>'
    if _paths is not None and isinstance(loader, _paths.NamespaceLoader):
        return f'<module {name!r} (namespace) from {list(spec.submodule_search_locations)}>'
    return f'<module {name!r} ({loader!r})>'


# ---------------------------------------------------------------------------
# Running a spec

def _run_spec(spec, module=None):
    """Run the code of `spec` into a module and return what sys.modules
    holds under its name afterwards (a module may put something else there).

    With `module` None this is a first load: a new module is made and
    registered, and taken out of sys.modules again if running fails. With a
    module (reload), that module is relabelled from the spec and run again.
    A loader with only load_module() does the making and registering itself."""
    name = spec.name
    loader = spec.loader
    first = module is None
    if loader is None and spec.submodule_search_locations is None:
        raise ImportError('missing loader', name=name)
    legacy = loader is not None and not hasattr(loader, 'exec_module')
    spec._initializing = True
    try:
        if not first:
            _fill_module(spec, module, True)
        if legacy:
            _warnings.warn(f'{type(loader).__name__}.exec_module() not found; '
                           'falling back to load_module()', ImportWarning)
            loader.load_module(name)
        else:
            if first:
                module = module_from_spec(spec)
                sys.modules[name] = module
            if loader is not None:
                loader.exec_module(module)
        result = sys.modules[name]
    except BaseException:
        if first:
            sys.modules.pop(name, None)
        raise
    finally:
        spec._initializing = False
    if legacy:
        _label_after_legacy(spec, result)
    if first:
        _verbose_message('import {!r} # {!r}', name, loader)
    return result


def _label_after_legacy(spec, module):
    """load_module() loaders may leave the import attributes unset: take
    the missing ones from the spec."""
    if getattr(module, '__spec__', None) is None:
        _set_quietly(module, '__spec__', spec)
    if getattr(module, '__loader__', None) is None:
        _set_quietly(module, '__loader__', spec.loader)
    if getattr(module, '__package__', None) is None:
        is_package = hasattr(module, '__path__')
        _set_quietly(module, '__package__', module.__name__ if is_package else spec.parent)


def _exec(spec, module):
    """Run `spec` again into the existing `module` (what reload() does)."""
    name = spec.name
    lock = _must_hold(name)
    try:
        if sys.modules.get(name) is not module:
            raise ImportError(f'module {name!r} not in sys.modules', name=name)
        return _run_spec(spec, module)
    finally:
        lock.let_go()


# ---------------------------------------------------------------------------
# Finding and loading by name

def _find_spec(name, path, target=None):
    """Ask the finders of sys.meta_path, in order, for the spec of `name`."""
    finders = sys.meta_path
    if finders is None:
        raise ImportError('sys.meta_path is None, Python is likely shutting down')
    if not finders:
        _warnings.warn('sys.meta_path is empty', ImportWarning)
    for finder in finders:
        find = getattr(finder, 'find_spec', None)
        if find is None:
            continue
        _imp.acquire_lock()
        try:
            spec = find(name, path, target)
        finally:
            _imp.release_lock()
        if spec is None:
            continue
        return spec
    return None


def _import_fresh(name, import_):
    """Find and load `name`, which is not in sys.modules (lock held)."""
    parent_name, _, child = name.rpartition('.')
    search = None
    parent = None
    if parent_name:
        if parent_name not in sys.modules:
            _call_with_frames_removed(import_, parent_name)
        # Importing the parent may have imported this module too.
        found = sys.modules.get(name, _NOT_LOADED)
        if found is not _NOT_LOADED:
            return found
        parent = sys.modules[parent_name]
        try:
            search = parent.__path__
        except AttributeError:
            raise ModuleNotFoundError(f'No module named {name!r}; {parent_name!r} is not a package',
                                      name=name) from None
    spec = _find_spec(name, search)
    if spec is None:
        raise ModuleNotFoundError(f'No module named {name!r}', name=name)
    module = _run_spec(spec)
    if parent is not None:
        try:
            setattr(parent, child, module)
        except AttributeError:
            _warnings.warn(f'Cannot set an attribute on {parent_name!r} for child module {child!r}',
                           ImportWarning)
    return module


def _still_initialising(module):
    spec = getattr(module, '__spec__', None)
    return bool(getattr(spec, '_initializing', False))


def _find_and_load(name, import_):
    """The module `name`, imported now unless sys.modules has it complete."""
    module = sys.modules.get(name, _NOT_LOADED)
    if module is _NOT_LOADED or (module is not None and _still_initialising(module)):
        lock = _hold_name(name)
        if lock is None:
            # A circular import across threads: the partial module will do.
            module = sys.modules.get(name, _NOT_LOADED)
            if module is _NOT_LOADED:
                raise ImportError(f'cannot lock {name!r}: the thread importing it '
                                  f'is waiting for this one', name=name)
        else:
            try:
                module = sys.modules.get(name, _NOT_LOADED)
                if module is _NOT_LOADED:
                    return _import_fresh(name, import_)
            finally:
                lock.let_go()
    if module is None:
        raise ModuleNotFoundError(f'import of {name} halted; None in sys.modules', name=name)
    return module


def _resolve_name(name, package, level):
    """The absolute name of `name` imported `level` dots up from `package`."""
    base = package
    for _ in range(level - 1):
        cut = base.rfind('.')
        if cut < 0:
            raise ImportError('attempted relative import beyond top-level package')
        base = base[:cut]
    return f'{base}.{name}' if name else base


def _gcd_import(name, package=None, level=0):
    """Import `name` (relative to `package` when `level` > 0) and return
    that module itself, not its top-level package."""
    if not isinstance(name, str):
        raise TypeError(f'module name must be str, not {type(name)}')
    if level < 0:
        raise ValueError('level must be >= 0')
    if level > 0:
        if not isinstance(package, str):
            raise TypeError('__package__ not set to a string')
        if not package:
            raise ImportError('attempted relative import with no known parent package')
        name = _resolve_name(name, package, level)
    elif not name:
        raise ValueError('Empty module name')
    return _find_and_load(name, _gcd_import)


def _handle_fromlist(module, fromlist, import_):
    """Import the submodules of package `module` that `fromlist` names and
    the package does not have as attributes yet; return the package."""
    _import_listed(module, fromlist, import_, "``from list''", True)
    return module


def _import_listed(package, names, import_, source, expand_star):
    """The work of _handle_fromlist; `source` says where the names came
    from, for the error about a name that is not a str; a '*' among them
    stands for the package's __all__ only when `expand_star` is true."""
    for item in names:
        if not isinstance(item, str):
            raise TypeError(f'Item in {source} must be str, not {type(item).__name__}')
        if item == '*':
            listed = getattr(package, '__all__', None) if expand_star else None
            if listed is not None:
                _import_listed(package, listed, import_, f'{package.__name__}.__all__', False)
        elif not hasattr(package, item):
            full = f'{package.__name__}.{item}'
            try:
                _call_with_frames_removed(import_, full)
            except ModuleNotFoundError as e:
                # A missing submodule is the caller's ImportError to raise (the
                # name may still be something else); a None entry is not.
                if e.name != full or sys.modules.get(full, _NOT_LOADED) is None:
                    raise


# ---------------------------------------------------------------------------
# Built-in and frozen modules

class BuiltinImporter:
    """Finds and loads the modules compiled into the interpreter."""

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        if _imp.is_builtin(fullname):
            return ModuleSpec(fullname, cls, origin='built-in')
        return None

    @staticmethod
    def create_module(spec):
        if not _imp.is_builtin(spec.name):
            raise ImportError(f'no built-in module named {spec.name}', name=spec.name)
        return _call_with_frames_removed(_imp.create_builtin, spec)

    @staticmethod
    def exec_module(module):
        _call_with_frames_removed(_imp.exec_builtin, module)

    @classmethod
    def is_package(cls, fullname):
        return False

    @classmethod
    def get_code(cls, fullname):
        return None

    @classmethod
    def get_source(cls, fullname):
        return None

    @classmethod
    def load_module(cls, fullname):
        """Load a built-in module (deprecated: use exec_module)."""
        return _load_by_loader(cls, fullname)


class FrozenImporter:
    """Finds and loads the modules frozen into the executable."""

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        found = _imp.find_frozen(fullname)
        if found is None:
            return None
        _, is_package, origname = found
        return ModuleSpec(fullname, cls, origin='frozen', is_package=is_package,
                          loader_state=origname)

    @staticmethod
    def create_module(spec):
        return None

    @staticmethod
    def exec_module(module):
        spec = module.__spec__
        code = _call_with_frames_removed(_imp.get_frozen_object, spec.name)
        if spec.loader_state is not None:
            module.__origname__ = spec.loader_state
        _call_with_frames_removed(exec, code, module.__dict__)

    @classmethod
    def get_code(cls, fullname):
        return _imp.get_frozen_object(fullname)

    @classmethod
    def get_source(cls, fullname):
        return None

    @classmethod
    def is_package(cls, fullname):
        return _imp.is_frozen_package(fullname)

    @classmethod
    def load_module(cls, fullname):
        """Load a frozen module (deprecated: use exec_module)."""
        return _load_by_loader(cls, fullname)


def _load_by_loader(loader, fullname):
    """What the deprecated load_module() of the loaders does."""
    _warnings.warn('the load_module() method is deprecated and slated for removal in '
                   'Python 3.15; use exec_module() instead', DeprecationWarning)
    spec = spec_from_loader(fullname, loader)
    module = sys.modules.get(fullname)
    if module is not None:
        return _exec(spec, module)
    lock = _must_hold(fullname)
    try:
        return _run_spec(spec)
    finally:
        lock.let_go()


# ---------------------------------------------------------------------------
# Installation

def _install(sys_module, imp_module):
    """Set up the core with the interpreter's sys and _imp and put the
    built-in and frozen importers on sys.meta_path."""
    global sys, _imp, _thread, _warnings, _registry_guard, __import__
    sys = sys_module
    _imp = imp_module
    modules = sys.modules
    __import__ = modules['builtins'].__import__

    # The modules the start-up made before this one existed get specs.
    for name, module in list(modules.items()):
        if name in ('sys', 'builtins') or _imp.is_builtin(name):
            spec = ModuleSpec(name, BuiltinImporter, origin='built-in')
        elif _imp.is_frozen(name):
            spec = FrozenImporter.find_spec(name)
            if spec.loader_state is not None and not hasattr(module, '__origname__'):
                module.__origname__ = spec.loader_state
        else:
            continue
        _fill_module(spec, module, False)

    def builtin(name):
        module = modules.get(name)
        if module is None:
            spec = BuiltinImporter.find_spec(name)
            module = _run_spec(spec)
        return module

    _thread = builtin('_thread')
    _warnings = builtin('_warnings')
    _registry_guard = _thread.allocate_lock()
    sys.meta_path.append(BuiltinImporter)
    sys.meta_path.append(FrozenImporter)


def _install_external_importers():
    """Load the path-based half and let it add its finder and path hook."""
    global _paths
    _paths = _gcd_import('_frozen_importlib_external')
    _paths._join_import_system(sys.modules[__name__])
