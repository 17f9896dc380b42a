"""Core of the import system.

Module specs, the importers of built-in and frozen modules, the per-module
locks, and the functions that find, load and hand out modules.  This module
imports nothing at the top: the start-up runs it first and hands it `sys` and
`_imp` through `_install`; the native modules it needs are created from the
registry in `_setup`.
"""

# Filled by _setup / _install_external_importers.
sys = None
_imp = None
_thread = None
_warnings = None
_weakref = None
_bootstrap_external = None


def _object_name(obj):
    try:
        return obj.__qualname__
    except AttributeError:
        return type(obj).__qualname__


def _wrap(new, old):
    """Copy the naming attributes of `old` onto `new`."""
    for attr in ('__module__', '__name__', '__qualname__', '__doc__'):
        if hasattr(old, attr):
            setattr(new, attr, getattr(old, attr))
    new.__dict__.update(old.__dict__)


def _new_module(name):
    return type(sys)(name)


def _call_with_frames_removed(f, *args, **kwds):
    """Call f; the import entry drops this frame and the ones above it from
    the traceback of a failed import."""
    return f(*args, **kwds)


def _verbose_message(message, *args, verbosity=1):
    """Write a message to stderr when sys.flags.verbose is high enough."""
    flags = getattr(sys, 'flags', None)
    if flags is not None and getattr(flags, 'verbose', 0) >= verbosity:
        if not message.startswith(('#', 'import ')):
            message = '# ' + message
        print(message.format(*args), file=sys.stderr)


# ---- Module locks ---------------------------------------------------------------------------

# name -> weak reference to the _ModuleLock of a module being imported.
_module_locks = {}
# thread id -> the _ModuleLock that thread is waiting for.
_blocking_on = {}
# Guards the state of every _ModuleLock and _blocking_on (made by _setup).
_lock_guard = None


class _DeadlockError(RuntimeError):
    pass


class _ModuleLock:
    """A reentrant lock for one module name.  A thread that would wait for a
    lock whose owner (directly or through other waiting threads) waits for a
    lock this thread holds gets _DeadlockError instead of hanging."""

    def __init__(self, name):
        self.name = name
        # One guard for every module lock: the deadlock check and the
        # registration of a waiting thread happen as one step.
        self._guard = _lock_guard
        self.owner = None
        self.count = 0
        # (thread id, gate lock) of the threads waiting, oldest first.
        self._waiting = []

    def _would_deadlock(self, me):
        owner = self.owner
        seen = set()
        while True:
            lock = _blocking_on.get(owner)
            if lock is None:
                return False
            owner = lock.owner
            if owner == me:
                return True
            if owner is None or owner in seen:
                return False
            seen.add(owner)

    def acquire(self):
        me = _thread.get_ident()
        with self._guard:
            if self.count == 0 or self.owner == me:
                self.owner = me
                self.count += 1
                return True
            if self._would_deadlock(me):
                raise _DeadlockError(f'deadlock detected by {self!r}')
            gate = _thread.allocate_lock()
            gate.acquire()
            self._waiting.append((me, gate))
            _blocking_on[me] = self
        acquired = False
        try:
            # The releasing thread makes this one the owner, then opens the gate.
            gate.acquire()
            acquired = True
        finally:
            with self._guard:
                _blocking_on.pop(me, None)
                if not acquired:
                    # Interrupted while waiting: leave the queue, or pass on
                    # the ownership handed over in the meantime.
                    if (me, gate) in self._waiting:
                        self._waiting.remove((me, gate))
                    elif self.owner == me:
                        self._hand_over()
        return True

    def _hand_over(self):
        # Under the guard: the next waiter becomes the owner, or nobody.
        if self._waiting:
            tid, gate = self._waiting.pop(0)
            self.owner = tid
            self.count = 1
            gate.release()
        else:
            self.owner = None
            self.count = 0

    def release(self):
        me = _thread.get_ident()
        with self._guard:
            if self.owner != me or self.count == 0:
                raise RuntimeError('cannot release un-acquired lock')
            self.count -= 1
            if self.count == 0:
                self._hand_over()

    def locked(self):
        return self.count != 0

    def __repr__(self):
        return f'_ModuleLock({self.name!r}) at {id(self)}'


class _ModuleLockManager:

    def __init__(self, name):
        self._name = name
        self._lock = None

    def __enter__(self):
        self._lock = _get_module_lock(self._name)
        self._lock.acquire()

    def __exit__(self, *args):
        self._lock.release()


class _ImportLockContext:
    """Holds the process-wide import lock for a with block."""

    def __enter__(self):
        _imp.acquire_lock()

    def __exit__(self, exc_type, exc_value, exc_traceback):
        _imp.release_lock()


def _get_module_lock(name):
    """The lock of module `name`, made when no live one exists."""
    _imp.acquire_lock()
    try:
        ref = _module_locks.get(name)
        lock = ref() if ref is not None else None
        if lock is None:
            lock = _ModuleLock(name)

            def forget(r, name=name):
                _imp.acquire_lock()
                try:
                    if _module_locks.get(name) is r:
                        del _module_locks[name]
                finally:
                    _imp.release_lock()

            _module_locks[name] = _weakref.ref(lock, forget)
    finally:
        _imp.release_lock()
    return lock


def _lock_unlock_module(name):
    """Wait until the thread importing `name` has finished with it."""
    lock = _get_module_lock(name)
    try:
        lock.acquire()
    except _DeadlockError:
        # Another thread imports it and waits for us: go on with the
        # partially initialised module, as a circular import would.
        pass
    else:
        lock.release()


# ---- Module specs -----------------------------------------------------------------------------

class ModuleSpec:
    """What the import system knows about a module before loading it."""

    def __init__(self, name, loader, *, origin=None, loader_state=None, is_package=None):
        self.name = name
        self.loader = loader
        self.origin = origin
        self.loader_state = loader_state
        self.submodule_search_locations = [] if is_package else None
        self._uninitialized_submodules = []
        self._set_fileattr = False
        self._cached = None

    def __repr__(self):
        args = [f'name={self.name!r}', f'loader={self.loader!r}']
        if self.origin is not None:
            args.append(f'origin={self.origin!r}')
        if self.submodule_search_locations is not None:
            args.append(f'submodule_search_locations={self.submodule_search_locations}')
        return f'{self.__class__.__name__}({", ".join(args)})'

    def __eq__(self, other):
        smsl = self.submodule_search_locations
        try:
            return (self.name == other.name and self.loader == other.loader and
                    self.origin == other.origin and smsl == other.submodule_search_locations and
                    self.cached == other.cached and self.has_location == other.has_location)
        except AttributeError:
            return NotImplemented

    __hash__ = None

    @property
    def cached(self):
        if self._cached is None and self.origin is not None and self._set_fileattr:
            if _bootstrap_external is None:
                raise NotImplementedError
            self._cached = _bootstrap_external._get_cached(self.origin)
        return self._cached

    @cached.setter
    def cached(self, cached):
        self._cached = cached

    @property
    def parent(self):
        """The name of the package the module belongs to."""
        if self.submodule_search_locations is None:
            return self.name.rpartition('.')[0]
        return self.name

    @property
    def has_location(self):
        return self._set_fileattr

    @has_location.setter
    def has_location(self, value):
        self._set_fileattr = bool(value)


def spec_from_loader(name, loader, *, origin=None, is_package=None):
    """A spec for the loader, asking it what it can tell."""
    if origin is None:
        origin = getattr(loader, '_ORIGIN', None)
    if not origin and hasattr(loader, 'get_filename'):
        if _bootstrap_external is None:
            raise NotImplementedError
        spec_from_file_location = _bootstrap_external.spec_from_file_location
        if is_package is None:
            return spec_from_file_location(name, loader=loader)
        search = [] if is_package else None
        return spec_from_file_location(name, loader=loader, submodule_search_locations=search)
    if is_package is None:
        if hasattr(loader, 'is_package'):
            try:
                is_package = loader.is_package(name)
            except ImportError:
                is_package = None
        else:
            is_package = False
    return ModuleSpec(name, loader, origin=origin, is_package=is_package)


def _spec_from_module(module, loader=None, origin=None):
    try:
        spec = module.__spec__
    except AttributeError:
        pass
    else:
        if spec is not None:
            return spec
    name = module.__name__
    if loader is None:
        try:
            loader = module.__loader__
        except AttributeError:
            pass
    try:
        location = module.__file__
    except AttributeError:
        location = None
    if origin is None:
        if loader is not None:
            origin = getattr(loader, '_ORIGIN', None)
        if not origin and location is not None:
            origin = location
    try:
        cached = module.__cached__
    except AttributeError:
        cached = None
    try:
        search = list(module.__path__)
    except AttributeError:
        search = None
    spec = ModuleSpec(name, loader, origin=origin)
    spec._set_fileattr = origin is not None and origin == location
    spec.cached = cached
    spec.submodule_search_locations = search
    return spec


def _set_module_attr(module, name, value):
    # Modules that refuse an attribute keep going without it.
    try:
        setattr(module, name, value)
    except AttributeError:
        pass


def _init_module_attrs(spec, module, *, override=False):
    """Set the import-related attributes of `module` from `spec`; with
    `override` false, attributes already set (not None) stay."""
    def unset(name):
        return override or getattr(module, name, None) is None

    if unset('__name__'):
        _set_module_attr(module, '__name__', spec.name)
    if unset('__loader__'):
        loader = spec.loader
        if loader is None and spec.submodule_search_locations is not None:
            if _bootstrap_external is not None:
                loader = _bootstrap_external.NamespaceLoader.__new__(_bootstrap_external.NamespaceLoader)
                loader._path = spec.submodule_search_locations
                spec.loader = loader
                module.__file__ = None
        _set_module_attr(module, '__loader__', loader)
    _set_module_attr(module, '__package__', spec.parent)
    _set_module_attr(module, '__spec__', spec)
    if unset('__path__') and spec.submodule_search_locations is not None:
        _set_module_attr(module, '__path__', spec.submodule_search_locations)
    if spec.has_location:
        if unset('__file__'):
            _set_module_attr(module, '__file__', spec.origin)
        if unset('__cached__') and spec.cached is not None:
            _set_module_attr(module, '__cached__', spec.cached)
    return module


def module_from_spec(spec):
    """A new module for the spec, made by its loader when it wants to."""
    module = None
    if hasattr(spec.loader, 'create_module'):
        module = spec.loader.create_module(spec)
    elif hasattr(spec.loader, 'exec_module'):
        raise ImportError('loaders that define exec_module() must also define create_module()')
    if module is None:
        module = _new_module(spec.name)
    _init_module_attrs(spec, module)
    return module


def _module_repr_from_spec(spec):
    name = '?' if spec.name is None else spec.name
    if spec.origin is None:
        loader = spec.loader
        if loader is None:
            return f'<module {name!r}>'
        if _bootstrap_external is not None and isinstance(loader, _bootstrap_external.NamespaceLoader):
            return f'<module {name!r} (namespace) from {list(loader._path)}>'
        return f'<module {name!r} ({loader!r})>'
    if spec.has_location:
        return f'<module {name!r} from {spec.origin!r}>'
    return f'<module {spec.name!r} ({spec.origin})>'


def _module_repr(module):
    """The repr of a module object."""
    loader = getattr(module, '__loader__', None)
    spec = getattr(module, '__spec__', None)
    if spec:
        try:
            return _module_repr_from_spec(spec)
        except Exception:
            pass
    try:
        name = module.__name__
    except AttributeError:
        name = '?'
    try:
        filename = module.__file__
    except AttributeError:
        if loader is None:
            return f'<module {name!r}>'
        return f'<module {name!r} ({loader!r})>'
    return f'<module {name!r} from {filename!r}>'


# ---- Loading --------------------------------------------------------------------------------

def _exec(spec, module):
    """Run the spec's loader again over an existing module (reload)."""
    name = spec.name
    with _ModuleLockManager(name):
        if sys.modules.get(name) is not module:
            raise ImportError(f'module {name!r} not in sys.modules', name=name)
        try:
            if spec.loader is None:
                if spec.submodule_search_locations is None:
                    raise ImportError('missing loader', name=spec.name)
                _init_module_attrs(spec, module, override=True)
            else:
                _init_module_attrs(spec, module, override=True)
                if not hasattr(spec.loader, 'exec_module'):
                    spec.loader.load_module(name)
                else:
                    spec.loader.exec_module(module)
        finally:
            module = sys.modules.pop(spec.name)
            sys.modules[spec.name] = module
    return module


def _load_backward_compatible(spec):
    # A loader with only load_module(): it puts the module into sys.modules.
    spec.loader.load_module(spec.name)
    module = sys.modules.pop(spec.name)
    sys.modules[spec.name] = module
    if getattr(module, '__loader__', None) is None:
        _set_module_attr(module, '__loader__', spec.loader)
    if getattr(module, '__package__', None) is None:
        package = module.__name__ if hasattr(module, '__path__') else spec.name.rpartition('.')[0]
        _set_module_attr(module, '__package__', package)
    if getattr(module, '__spec__', None) is None:
        _set_module_attr(module, '__spec__', spec)
    return module


def _load_unlocked(spec):
    if spec.loader is not None and not hasattr(spec.loader, 'exec_module'):
        return _load_backward_compatible(spec)
    module = module_from_spec(spec)
    spec._initializing = True
    try:
        sys.modules[spec.name] = module
        try:
            if spec.loader is None:
                if spec.submodule_search_locations is None:
                    raise ImportError('missing loader', name=spec.name)
            else:
                spec.loader.exec_module(module)
        except:
            try:
                del sys.modules[spec.name]
            except KeyError:
                pass
            raise
        # The module may have replaced itself in sys.modules.
        module = sys.modules.pop(spec.name)
        sys.modules[spec.name] = module
        _verbose_message('import {!r} # {!r}', spec.name, spec.loader)
    finally:
        spec._initializing = False
    return module


def _load(spec):
    """Load the module of the spec, under its module lock."""
    with _ModuleLockManager(spec.name):
        return _load_unlocked(spec)


# ---- The built-in and frozen importers -----------------------------------------------------

class BuiltinImporter:
    """Finds and loads the native modules built into the interpreter."""

    _ORIGIN = 'built-in'

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        if _imp.is_builtin(fullname):
            return spec_from_loader(fullname, cls, origin=cls._ORIGIN)
        return None

    @staticmethod
    def create_module(spec):
        if not _imp.is_builtin(spec.name):
            raise ImportError(f'{spec.name!r} is not a built-in module', name=spec.name)
        return _call_with_frames_removed(_imp.create_builtin, spec)

    @staticmethod
    def exec_module(module):
        _call_with_frames_removed(_imp.exec_builtin, module)

    @classmethod
    def get_code(cls, fullname):
        return None

    @classmethod
    def get_source(cls, fullname):
        return None

    @classmethod
    def is_package(cls, fullname):
        return False


class _FrozenState:
    """The loader state of a frozen module's spec."""

    def __init__(self, **kwds):
        self.__dict__.update(kwds)

    def __repr__(self):
        items = ', '.join(f'{k}={v!r}' for k, v in self.__dict__.items())
        return f'namespace({items})'

    def __eq__(self, other):
        if isinstance(other, _FrozenState):
            return self.__dict__ == other.__dict__
        return NotImplemented


class FrozenImporter:
    """Finds and loads the modules frozen into the executable."""

    _ORIGIN = 'frozen'

    @classmethod
    def _resolve_filename(cls, fullname, alias=None, ispkg=False):
        if not fullname or not getattr(sys, '_stdlib_dir', None):
            return None, None
        try:
            sep = cls._SEP
        except AttributeError:
            sep = cls._SEP = '/'
        if fullname != alias:
            if fullname.startswith('<'):
                fullname = fullname[1:]
                if not ispkg:
                    fullname = f'{fullname}.__init__'
            else:
                ispkg = False
        relfile = fullname.replace('.', sep)
        if ispkg:
            pkgdir = f'{sys._stdlib_dir}{sep}{relfile}'
            filename = f'{pkgdir}{sep}__init__.py'
        else:
            pkgdir = None
            filename = f'{sys._stdlib_dir}{sep}{relfile}.py'
        return filename, pkgdir

    @classmethod
    def _fix_up_module(cls, module):
        spec = module.__spec__
        state = spec.loader_state
        if state is None:
            origname = vars(module).pop('__origname__', None)
            ispkg = hasattr(module, '__path__')
            filename, pkgdir = cls._resolve_filename(origname, spec.name, ispkg)
            spec.loader_state = state = _FrozenState(filename=filename, origname=origname)
            if pkgdir and spec.submodule_search_locations is not None and not spec.submodule_search_locations:
                spec.submodule_search_locations.append(pkgdir)
            if filename and not hasattr(module, '__file__'):
                try:
                    module.__file__ = filename
                except AttributeError:
                    pass

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        info = _call_with_frames_removed(_imp.find_frozen, fullname)
        if info is None:
            return None
        _, ispkg, origname = info
        spec = spec_from_loader(fullname, cls, origin=cls._ORIGIN, is_package=ispkg)
        filename, pkgdir = cls._resolve_filename(origname, fullname, ispkg)
        spec.loader_state = _FrozenState(filename=filename, origname=origname)
        if pkgdir:
            spec.submodule_search_locations.insert(0, pkgdir)
        return spec

    @staticmethod
    def create_module(spec):
        module = _new_module(spec.name)
        try:
            filename = spec.loader_state.filename
        except AttributeError:
            pass
        else:
            if filename:
                module.__file__ = filename
        return module

    @staticmethod
    def exec_module(module):
        spec = module.__spec__
        name = spec.name
        code = _call_with_frames_removed(_imp.get_frozen_object, name)
        exec(code, module.__dict__)

    @classmethod
    def get_code(cls, fullname):
        return _imp.get_frozen_object(fullname)

    @classmethod
    def get_source(cls, fullname):
        return None

    @classmethod
    def is_package(cls, fullname):
        return _imp.is_frozen_package(fullname)


# ---- Finding and importing -------------------------------------------------------------------

def _resolve_name(name, package, level):
    """The absolute name of a relative module name."""
    bits = package.rsplit('.', level - 1)
    if len(bits) < level:
        raise ImportError('attempted relative import beyond top-level package')
    base = bits[0]
    return f'{base}.{name}' if name else base


def _find_spec(name, path, target=None):
    """Ask the finders of sys.meta_path for the spec of `name`."""
    meta_path = sys.meta_path
    if meta_path is None:
        raise ImportError('sys.meta_path is None, Python is likely shutting down')
    if not meta_path:
        _warnings.warn('sys.meta_path is empty', ImportWarning)
    is_reload = name in sys.modules
    for finder in meta_path:
        with _ImportLockContext():
            try:
                find_spec = finder.find_spec
            except AttributeError:
                continue
            spec = find_spec(name, path, target)
        if spec is not None:
            # A finder may have imported the module itself (a reload keeps
            # the spec just found).
            if not is_reload and name in sys.modules:
                module = sys.modules[name]
                try:
                    found = module.__spec__
                except AttributeError:
                    return spec
                return spec if found is None else found
            return spec
    return None


def _sanity_check(name, package, level):
    if not isinstance(name, str):
        raise TypeError(f'module name must be str, not {type(name)}')
    if level < 0:
        raise ValueError('level must be >= 0')
    if level > 0:
        if not isinstance(package, str):
            raise TypeError('__package__ not set to a string')
        elif not package:
            raise ImportError('attempted relative import with no known parent package')
    if not name and level == 0:
        raise ValueError('Empty module name')


_ERR_MSG_PREFIX = 'No module named '


def _find_and_load_unlocked(name, import_):
    path = None
    parent = name.rpartition('.')[0]
    parent_spec = None
    if parent:
        if parent not in sys.modules:
            _call_with_frames_removed(import_, parent)
        # Importing the parent may have imported this module too.
        if name in sys.modules:
            return sys.modules[name]
        parent_module = sys.modules[parent]
        try:
            path = parent_module.__path__
        except AttributeError:
            msg = f'{_ERR_MSG_PREFIX}{name!r}; {parent!r} is not a package'
            raise ModuleNotFoundError(msg, name=name) from None
        parent_spec = getattr(parent_module, '__spec__', None)
        child = name.rpartition('.')[2]
    spec = _find_spec(name, path)
    if spec is None:
        raise ModuleNotFoundError(f'{_ERR_MSG_PREFIX}{name!r}', name=name)
    if parent_spec is not None:
        parent_spec._uninitialized_submodules.append(child)
    try:
        module = _load_unlocked(spec)
    finally:
        if parent_spec is not None:
            parent_spec._uninitialized_submodules.pop()
    if parent:
        parent_module = sys.modules[parent]
        try:
            setattr(parent_module, child, module)
        except AttributeError:
            _warnings.warn(f'Cannot set an attribute on {parent!r} for child module {child!r}', ImportWarning)
    return module


_NEEDS_LOADING = object()


def _find_and_load(name, import_):
    """Find and load the module `name`, or return it from sys.modules."""
    module = sys.modules.get(name, _NEEDS_LOADING)
    if (module is _NEEDS_LOADING or
            getattr(getattr(module, '__spec__', None), '_initializing', False)):
        with _ModuleLockManager(name):
            module = sys.modules.get(name, _NEEDS_LOADING)
            if module is _NEEDS_LOADING:
                return _find_and_load_unlocked(name, import_)
        # Another thread finished (or is circularly still running) it.
        _lock_unlock_module(name)
    if module is None:
        raise ModuleNotFoundError(f'import of {name} halted; None in sys.modules', name=name)
    return module


def _gcd_import(name, package=None, level=0):
    """Import and return the module `name` (made absolute with `package`
    when `level` > 0); the module itself, never its top-level package."""
    _sanity_check(name, package, level)
    if level > 0:
        name = _resolve_name(name, package, level)
    return _find_and_load(name, _gcd_import)


def _handle_fromlist(module, fromlist, import_, *, recursive=False):
    """Import the submodules of package `module` named in `fromlist`
    (with '*', those of its __all__) that are not attributes yet."""
    for x in fromlist:
        if not isinstance(x, str):
            if recursive:
                where = module.__name__ + '.__all__'
            else:
                where = "``from list''"
            raise TypeError(f'Item in {where} must be str, not {type(x).__name__}')
        elif x == '*':
            if not recursive and hasattr(module, '__all__'):
                _handle_fromlist(module, module.__all__, import_, recursive=True)
        elif not hasattr(module, x):
            from_name = f'{module.__name__}.{x}'
            try:
                _call_with_frames_removed(import_, from_name)
            except ModuleNotFoundError as exc:
                # A missing submodule is left for the from-import step to
                # report as "cannot import name".
                if exc.name == from_name and sys.modules.get(from_name, _NEEDS_LOADING) is not None:
                    continue
                raise
    return module


def _calc___package__(globals):
    package = globals.get('__package__')
    spec = globals.get('__spec__')
    if package is not None:
        if spec is not None and package != spec.parent:
            _warnings.warn(f'__package__ != __spec__.parent ({package!r} != {spec.parent!r})',
                           DeprecationWarning, stacklevel=3)
        return package
    elif spec is not None:
        return spec.parent
    _warnings.warn("can't resolve package from __spec__ or __package__, "
                   'falling back on __name__ and __path__', ImportWarning, stacklevel=3)
    package = globals['__name__']
    if '__path__' not in globals:
        package = package.rpartition('.')[0]
    return package


def __import__(name, globals=None, locals=None, fromlist=(), level=0):
    """Import a module (the Python form of the builtin; `_install`
    replaces this name with the native builtin)."""
    if level == 0:
        module = _gcd_import(name)
    else:
        globals_ = globals if globals is not None else {}
        package = _calc___package__(globals_)
        module = _gcd_import(name, package, level)
    if not fromlist:
        if level == 0:
            return _gcd_import(name.partition('.')[0])
        elif not name:
            return module
        cut_off = len(name) - len(name.partition('.')[0])
        return sys.modules[module.__name__[:len(module.__name__) - cut_off]]
    elif hasattr(module, '__path__'):
        return _handle_fromlist(module, fromlist, _gcd_import)
    return module


def _builtin_from_name(name):
    spec = BuiltinImporter.find_spec(name)
    if spec is None:
        raise ImportError('no built-in module named ' + name)
    return _load_unlocked(spec)


# ---- Installation ----------------------------------------------------------------------------

def _setup(sys_module, _imp_module):
    """Record sys and _imp, give the modules already imported their specs,
    and make the native modules this module uses."""
    global _imp, sys
    _imp = _imp_module
    sys = sys_module
    module_type = type(sys)
    for name, module in list(sys.modules.items()):
        if not isinstance(module, module_type):
            continue
        if name in ('sys', 'builtins') or _imp.is_builtin(name):
            loader = BuiltinImporter
        elif _imp.is_frozen(name):
            loader = FrozenImporter
        else:
            continue
        spec = _spec_from_module(module, loader)
        _init_module_attrs(spec, module)
        if loader is FrozenImporter:
            loader._fix_up_module(module)
    own = globals()
    for builtin_name in ('_thread', '_warnings', '_weakref'):
        if builtin_name in sys.modules:
            own[builtin_name] = sys.modules[builtin_name]
        else:
            own[builtin_name] = _builtin_from_name(builtin_name)
    own['_lock_guard'] = _thread.allocate_lock()


def _install(sys_module, _imp_module):
    """Install the built-in and frozen importers."""
    global __import__
    _setup(sys_module, _imp_module)
    sys.meta_path.append(BuiltinImporter)
    sys.meta_path.append(FrozenImporter)
    # The import function of this module is the native builtin, which calls
    # back into _find_and_load and _handle_fromlist.
    builtins = sys.modules.get('builtins')
    if builtins is not None:
        __import__ = builtins.__import__


def _install_external_importers():
    """Install the importers of modules found on sys.path."""
    global _bootstrap_external
    _bootstrap_external = _gcd_import('_frozen_importlib_external')
    _bootstrap_external._install(_this_module())


def _this_module():
    name = globals().get('__name__')
    module = sys.modules.get(name)
    if module is None or getattr(module, '_find_and_load', None) is not _find_and_load:
        # Run outside sys.modules (tests): a namespace over this module's globals.
        module = _new_module(name or '_frozen_importlib')
        module.__dict__.update(globals())
    return module
