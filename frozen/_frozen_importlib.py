"""The import system's core, frozen into the executable.

It answers the native `__import__` (finding, loading and locking modules,
walking from-lists), keeps the specs of modules, and imports the built-in
and frozen modules itself. Everything that touches the file system lives in
_frozen_importlib_external, which `_install_external_importers` brings in.
"""

# Design
# ------
# State: the modules this one cannot import normally (`sys`, `_imp`,
# `_thread`, `_warnings`) are module globals that `_install` fills. The
# modules start-up made before the importers existed are offered to them
# (`_adopt`), so they carry the specs an import would have given them.
# The core never reaches into the path-based half: that half imports the
# core, and `_install_external_importers` only loads it and puts its finder
# and hook in place. Where compiled files are kept is decided here
# (`_compiled_path`), since a spec answers `cached` on its own; the public
# cache functions of the other half are built on it.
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
# never end, so `_hold_name` returns None; `_obtain` and
# `_lock_unlock_module` then use the partially initialised module, which is
# what a circular import between two threads needs. The name lock is the
# only lock around finders and loaders: nothing global is held while user
# code runs. A reload asked for by the thread that holds the module's name
# lock (the module's own code, running for an import or a reload) gets
# the module as it stands instead of running it once more.
#
# Names: `_absolute_name` checks a (possibly dotted-relative) name and
# makes it absolute for importlib.import_module and importlib.util.
#
# Work: `_obtain` takes the name lock and asks `_load_new`, which imports the
# parent (`_parent_of`), takes what running it may already have put in
# sys.modules, else its search path (`_search_path_of`), asks `_ask_finders`
# (the finders of sys.meta_path), hands the spec to `_run_record`, the one
# routine that runs a spec into a module, new (import) or existing
# (`_reload_module`), and binds a new submodule on that parent package.
# A package made again after its import failed gets the submodules that
# stayed in sys.modules bound (`_rebind_children`): they are not loaded again.
# A loader that only has load_module() is put behind `_LoadModuleAdapter`,
# so `_run_record` only knows exec_module(). A module's import attributes
# come from one table per module record (`_import_labels`) that `_label` applies;
# callers say which attributes a module may keep. A from-list is first
# flattened ('*' replaced by __all__) and then walked once; a name that no
# finder knows is left for the from-import statement to report.
#
# Tracing: `_trace` writes a line to stderr when -v was given at least the
# line's level (`_TRACE_LOADS`, `_TRACE_PROBES`); callers pass the text.

_ABSENT = object()

# Filled by _install.
sys = None
_imp = None
_thread = None
_warnings = None
_Module = None


def _call_with_frames_removed(func, *args, **kwargs):
    """Call func; tracebacks drop the import machinery's frames up to here."""
    return func(*args, **kwargs)


# -v shows every module made and every compiled file read or written; -vv
# adds every place tried in an archive.
_TRACE_LOADS = 1
_TRACE_PROBES = 2


def _trace(level, text):
    """Write `text` as an import trace line to stderr when the -v count is
    at least `level`."""
    if sys.flags.verbose >= level:
        sys.stderr.write(f'import: {text}\n')


# ---------------------------------------------------------------------------
# Names

def _absolute_name(name, package=None):
    """The absolute module name for `name`; leading dots make it relative
    to `package` (one dot: the package itself, each further dot one level
    up). Raises what importlib.import_module documents for bad names."""
    if not isinstance(name, str):
        raise TypeError(f'module name must be str, not {type(name).__name__}')
    tail = name.lstrip('.')
    dots = len(name) - len(tail)
    if not dots:
        if not name:
            raise ValueError('Empty module name')
        return name
    if not package:
        raise TypeError("the 'package' argument is required to perform a "
                        f'relative import for {name!r}')
    if not isinstance(package, str):
        raise TypeError('__package__ not set to a string')
    parts = package.split('.')
    if dots > len(parts):
        raise ImportError('attempted relative import beyond top-level package')
    del parts[len(parts) - dots + 1:]
    if tail:
        parts.append(tail)
    return '.'.join(parts)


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


def _after_fork_in_child():
    """Called by the runtime in a forked child, where only the forking
    thread runs. The guard may have been held by a thread of the parent, so
    it is made anew; a name lock held by another thread would never be let
    go, so it is dropped (an import of that name then finds what the
    vanished thread left in sys.modules, as in a circular import); and the
    queues hold only other threads, since this one was forking, not waiting."""
    global _registry_guard
    me = _thread.get_ident()
    _registry_guard = _thread.allocate_lock()
    for name, lock in list(_name_locks.items()):
        lock.queue = []
        if lock.holder != me:
            del _name_locks[name]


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
    """What the import system knows about a module before and after loading it.

    `has_location` and `cached` are plain attributes that whoever builds the
    spec fills in. A spec whose `cached` was never set reads it from its
    origin while it has a location, and as None otherwise."""

    # True on a spec while its module's code runs (`_run_record` sets it);
    # the class value answers the many reads of specs that are not loading
    # without a trip through __getattr__ and an AttributeError.
    _initializing = False

    def __init__(self, name, loader, *, origin=None, loader_state=None, is_package=None):
        self.name = name
        self.loader = loader
        self.origin = origin
        self.loader_state = loader_state
        self.submodule_search_locations = [] if is_package else None
        self.has_location = False

    def __getattr__(self, attr):
        # Only reached for attributes the instance lacks.
        if attr == 'cached':
            return _compiled_form_of(self.origin) if self.has_location else None
        raise AttributeError(f'{type(self).__name__!r} object has no attribute {attr!r}',
                             name=attr, obj=self)

    def __repr__(self):
        # name and loader always; origin and the search locations when set.
        fields = (('name', self.name, True), ('loader', self.loader, True),
                  ('origin', self.origin, False),
                  ('submodule_search_locations', self.submodule_search_locations, False))
        text = ', '.join(f'{label}={value!r}' for label, value, always in fields
                         if always or value is not None)
        return f'{type(self).__name__}({text})'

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


# ---------------------------------------------------------------------------
# Where compiled files are kept
#
# For the source `<dir>/<stem>.py` it is `<cache dir>/<stem>.<tag>.pyc`, with
# `.opt-<level>` before `.pyc` at an optimisation level. The cache dir is
# `<dir>/__pycache__`, or, with sys.pycache_prefix set, the prefix followed
# by the absolute `<dir>`. Folders are handled here as the leading part of a
# path up to and including its last '/' ('' for none, '/' for the root), so
# a file name is joined to its folder by plain concatenation and a file at
# the root keeps its root.

_CACHE_DIR = '__pycache__'


def _cache_folder_for(source_folder):
    """The folder (ending in '/') that holds the compiled files of sources
    in `source_folder` (ending in '/', or '' for the current directory)."""
    prefix = sys.pycache_prefix
    if prefix is None:
        return f'{source_folder}{_CACHE_DIR}/'
    if not source_folder.startswith('/'):
        here = __import__('posix').getcwd().rstrip('/')
        source_folder = f'{here}/{source_folder}'
    return prefix.rstrip('/') + source_folder


def _compiled_path(source, level):
    """The compiled file kept for the source path `source` at optimisation
    `level` ('' for none). NotImplementedError when the interpreter has no
    cache tag."""
    tag = sys.implementation.cache_tag
    if tag is None:
        raise NotImplementedError('sys.implementation.cache_tag is None')
    start = source.rfind('/') + 1
    filename = source[start:]
    # The stem drops what follows the last dot, but a dot that opens the
    # name (a hidden file such as `.foo.py` or `.foo`) belongs to the stem.
    ext_dot = filename.rfind('.')
    pieces = [filename[:ext_dot] if ext_dot > 0 else filename, tag]
    if level:
        pieces.append(f'opt-{level}')
    pieces.append('pyc')
    return _cache_folder_for(source[:start]) + '.'.join(pieces)


def _compiled_form_of(origin):
    """The compiled file that goes with the file `origin`: the file itself
    when it is compiled, the cached file of a source, else None."""
    if not isinstance(origin, str):
        return None
    ending = origin.rpartition('.')[2]
    if ending == 'pyc':
        return origin
    if ending == 'py' and sys.implementation.cache_tag is not None:
        return _compiled_path(origin, sys.flags.optimize or '')
    return None


def spec_from_loader(name, loader, *, origin=None, is_package=None):
    """A spec for a module that `loader` will load. What the caller leaves
    out is asked of the loader: whether the module is a package, and (with
    no origin given) the file it comes from."""
    if is_package is None:
        is_package = _loader_says_package(loader, name)
    filename = None if origin is not None else _loader_filename(loader, name)
    spec = ModuleSpec(name, loader, origin=filename if origin is None else origin,
                      is_package=is_package)
    if filename is not None:
        spec.has_location = True
        spec.cached = _compiled_form_of(filename)
        if is_package:
            spec.submodule_search_locations.append(filename.rpartition('/')[0])
    return spec


def _loader_says_package(loader, name):
    ask = getattr(loader, 'is_package', None)
    if ask is not None:
        try:
            return bool(ask(name))
        except ImportError:
            pass
    return False


def _loader_filename(loader, name):
    """The file `loader` reads `name` from, or None when it names none."""
    ask = getattr(loader, 'get_filename', None)
    if ask is not None:
        try:
            return ask(name)
        except ImportError:
            pass
    return None


# Which attributes a module may keep when it has a value (not None) for
# them already: a module a loader made keeps all but __spec__; a module a
# load_module() loader returned keeps everything.
_KEEP_MADE = frozenset(('__name__', '__loader__', '__package__', '__path__', '__file__',
                        '__cached__'))
_KEEP_ALL = _KEEP_MADE | {'__spec__'}


def _import_labels(spec):
    """The import attributes a module of `spec` carries, as a mapping."""
    labels = {'__spec__': spec, '__name__': spec.name, '__loader__': spec.loader,
              '__package__': spec.parent}
    search = spec.submodule_search_locations
    if search is not None:
        labels['__path__'] = search
    if spec.has_location:
        labels['__file__'] = spec.origin
        try:
            cached = spec.cached
        except NotImplementedError:
            cached = None
        if cached is not None:
            labels['__cached__'] = cached
    return labels


def _label(module, spec, keep=()):
    """Give `module` the import attributes of `spec`, except those named in
    `keep` that it already has."""
    labels = _import_labels(spec)
    if keep:
        labels = {attr: value for attr, value in labels.items()
                  if attr not in keep or getattr(module, attr, None) is None}
    if type(module) is _Module:
        module.__dict__.update(labels)
        return
    # Any other object takes what it accepts.
    for attr, value in labels.items():
        try:
            setattr(module, attr, value)
        except AttributeError:
            pass


def module_from_spec(spec):
    """A new module made for `spec`, by its loader when the loader makes modules."""
    loader = spec.loader
    make = getattr(loader, 'create_module', None)
    if make is None and hasattr(loader, 'exec_module'):
        raise ImportError('loaders that define exec_module() must also define create_module()')
    module = None if make is None else make(spec)
    if module is None:
        module = _Module(spec.name)
        _label(module, spec)
    else:
        _label(module, spec, _KEEP_MADE)
    return module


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
    # '<module NAME' and then where the module record says it came from.
    shown = spec.name
    if shown is None:
        shown = '?'
    loader = spec.loader
    if spec.origin is not None:
        tail = f' from {spec.origin!r}' if spec.has_location else f' ({spec.origin})'
    elif loader is None:
        tail = ''
    elif getattr(loader, '_namespace_kind', False) is True:
        tail = f' (namespace) from {list(spec.submodule_search_locations)}'
    else:
        tail = f' ({loader!r})'
    return f'<module {shown!r}{tail}>'


# ---------------------------------------------------------------------------
# Running a spec

class _LoadModuleAdapter:
    """Puts a loader that has only load_module() behind exec_module(). Such a
    loader makes and registers a new module itself (on a first load the one
    made for it is withdrawn first) or reuses the registered one (reload);
    the result, whatever sys.modules then holds, gets the attributes it
    lacks from the spec."""

    __slots__ = ('spec', 'fresh')

    def __init__(self, spec, fresh):
        self.spec = spec
        self.fresh = fresh

    def exec_module(self, module):
        spec = self.spec
        loader = spec.loader
        _warnings.warn(f'{type(loader).__name__} has no exec_module(); '
                       'running its load_module() instead', ImportWarning)
        if self.fresh and sys.modules.get(spec.name) is module:
            del sys.modules[spec.name]
        loader.load_module(spec.name)
        _label(sys.modules[spec.name], spec, _KEEP_ALL)


# Names of packages whose last import failed after it had made the package
# (see _rebind_children).
_failed_packages = set()


def _rebind_children(package, name):
    """Bind on `package`, just made for `name` after an import of that
    package failed, the submodules of that name that sys.modules still
    holds. The failed import loaded them and bound them on the package
    object it made; the new one's code may refer to them by name once it
    has imported from them, but they are not loaded again, so their
    bindings are made here."""
    head = name + '.'
    cut = len(head)
    for key, child in list(sys.modules.items()):
        if (child is not None and type(key) is str and key.startswith(head)
                and '.' not in key[cut:]):
            try:
                setattr(package, key[cut:], child)
            except (AttributeError, TypeError):
                pass


def _run_record(spec, module=None):
    """Run the code of `spec` into a module and return what sys.modules
    holds under its name afterwards (a module may put something else there).

    With `module` None a new module is made and registered, and taken out of
    sys.modules again if running fails. With a module (reload), that module
    is relabelled from the spec and run again."""
    name = spec.name
    fresh = module is None
    runner = spec.loader
    if runner is None:
        if spec.submodule_search_locations is None:
            raise ImportError('missing loader', name=name)
    elif not hasattr(runner, 'exec_module'):
        runner = _LoadModuleAdapter(spec, fresh)
    spec._initializing = True
    try:
        if fresh:
            module = module_from_spec(spec)
            sys.modules[name] = module
            if name in _failed_packages:
                _rebind_children(module, name)
        else:
            _label(module, spec)
        if runner is not None:
            runner.exec_module(module)
        result = sys.modules[name]
    except BaseException:
        if fresh:
            sys.modules.pop(name, None)
            if spec.submodule_search_locations is not None:
                _failed_packages.add(name)
        raise
    finally:
        spec._initializing = False
    if fresh:
        if _failed_packages:
            _failed_packages.discard(name)
        _trace(_TRACE_LOADS, f'{name} <- {spec.origin or type(spec.loader).__name__}')
    return result


def _reload_module(module):
    """Find `module` again and run the new spec into it (importlib.reload).
    Asked for while this thread is running the module (importing or
    reloading it), it returns the module as it stands."""
    spec = getattr(module, '__spec__', None)
    name = getattr(spec, 'name', None)
    if name is None:
        name = getattr(module, '__name__', None)
        if name is None:
            raise TypeError('reload() argument must be a module')
    if sys.modules.get(name) is not module:
        raise ImportError(f'module {name} not in sys.modules', name=name)
    lock = _must_hold(name)
    try:
        if lock.depth > 1:
            return module
        path = None
        parent_name = name.rpartition('.')[0]
        if parent_name:
            parent = sys.modules.get(parent_name)
            if parent is None:
                raise ImportError(f'parent {parent_name!r} not in sys.modules',
                                  name=parent_name)
            path = parent.__path__
        found = _ask_finders(name, path, module)
        if found is None:
            raise ModuleNotFoundError(f'spec not found for the module {name!r}', name=name)
        return _run_record(found, module)
    finally:
        lock.let_go()


def _deprecated_load_module(loader, fullname):
    """What the deprecated load_module() of this system's loaders does:
    load `fullname` with `loader`, or run it again when already loaded."""
    _warnings.warn('the load_module() method is deprecated and slated for removal in '
                   'Python 3.15; use exec_module() instead', DeprecationWarning)
    spec = spec_from_loader(fullname, loader)
    lock = _must_hold(fullname)
    try:
        return _run_record(spec, sys.modules.get(fullname))
    finally:
        lock.let_go()


# ---------------------------------------------------------------------------
# Finding and loading by name

def _ask_finders(name, path, target=None):
    """The first spec the finders of sys.meta_path give for `name` (finders
    without find_spec() are passed over), or None."""
    finders = sys.meta_path
    if finders is None:
        raise ImportError('sys.meta_path is None, Python is likely shutting down')
    if not finders:
        _warnings.warn('sys.meta_path is empty', ImportWarning)
    for finder in finders:
        find = getattr(finder, 'find_spec', None)
        spec = None if find is None else find(name, path, target)
        if spec is not None:
            return spec
    return None


def _parent_of(parent_name, import_):
    """The module `parent_name`, imported first when sys.modules lacks it."""
    parent = sys.modules.get(parent_name, _ABSENT)
    if parent is _ABSENT:
        _call_with_frames_removed(import_, parent_name)
        parent = sys.modules[parent_name]
    return parent


def _search_path_of(parent, parent_name, name):
    """The search path a submodule `name` of `parent` is looked for along."""
    path = getattr(parent, '__path__', _ABSENT)
    if path is _ABSENT:
        raise ModuleNotFoundError(f'No module named {name!r}; {parent_name!r} is not a package',
                                  name=name)
    return path


def _load_new(name, import_):
    """Find and run module `name`, which sys.modules lacks (its lock held).
    _ABSENT when no finder knows it.

    A submodule, once run, is bound as an attribute of the package object
    its search path was read from (whatever sys.modules holds under the
    package's name by then). A package that refuses the attribute (setting
    it raises AttributeError or TypeError) simply goes without: the
    submodule stays imported, and sys.modules, where a from-import looks
    too, has it."""
    parent_name, _, child = name.rpartition('.')
    if not parent_name:
        spec = _ask_finders(name, None)
        return _ABSENT if spec is None else _run_record(spec)
    parent = _parent_of(parent_name, import_)
    # Running the parent may have put this module in sys.modules already
    # (os does so for os.path), even when the parent is no package.
    done = sys.modules.get(name, _ABSENT)
    if done is not _ABSENT:
        return done
    path = _search_path_of(parent, parent_name, name)
    spec = _ask_finders(name, path)
    if spec is None:
        return _ABSENT
    module = _run_record(spec)
    try:
        setattr(parent, child, module)
    except (AttributeError, TypeError):
        pass
    return module


def _entry(name):
    """What sys.modules holds for `name`, as (state, module): state is
    'missing', 'halted' (None was put there), 'partial' (its code is still
    running) or 'ready'."""
    module = sys.modules.get(name, _ABSENT)
    if module is _ABSENT:
        return 'missing', None
    if module is None:
        return 'halted', None
    spec = getattr(module, '__spec__', None)
    if getattr(spec, '_initializing', False):
        return 'partial', module
    return 'ready', module


def _obtain(name, import_):
    """The module `name`: from sys.modules when complete there, else
    imported now; _ABSENT when no finder knows it."""
    state, module = _entry(name)
    if state in ('missing', 'partial'):
        # Some thread may be running its import: once the name's lock is
        # ours, that import is over (or it is our own, further up).
        lock = _hold_name(name)
        if lock is None:
            # A circular import across threads: the partial module will do.
            state, module = _entry(name)
            if state == 'missing':
                raise ImportError(f'cannot lock {name!r}: the thread importing it '
                                  f'is waiting for this one', name=name)
        else:
            try:
                state, module = _entry(name)
                if state == 'missing':
                    return _load_new(name, import_)
            finally:
                lock.let_go()
    if state == 'halted':
        raise ModuleNotFoundError(f'import of {name} halted; None in sys.modules', name=name)
    return module


def _find_and_load(name, import_):
    """The module `name`, imported now unless sys.modules has it complete.
    `import_` imports parent packages."""
    module = _obtain(name, import_)
    if module is _ABSENT:
        raise ModuleNotFoundError(f'No module named {name!r}', name=name)
    return module


_FROM_LIST = "``from list''"


def _fromlist_entries(package, fromlist):
    """(name, where it was listed) for the entries of `fromlist`, '*'
    replaced by the package's __all__ when it has one."""
    entries = []
    for item in fromlist:
        if item != '*':
            entries.append((item, _FROM_LIST))
            continue
        everything = getattr(package, '__all__', None)
        if everything is not None:
            # A '*' listed in __all__ names no submodule: it is passed over.
            source = f'{package.__name__}.__all__'
            entries.extend((listed, source) for listed in everything if listed != '*')
    return entries


def _handle_fromlist(module, fromlist, import_):
    """Import the submodules of package `module` that `fromlist` names and
    the package does not have as attributes yet; return the package. A
    name that is neither is left for the from-import to report."""
    for name, source in _fromlist_entries(module, fromlist):
        if not isinstance(name, str):
            raise TypeError(f'Item in {source} must be str, not {type(name).__name__}')
        if getattr(module, name, _ABSENT) is _ABSENT:
            _obtain(f'{module.__name__}.{name}', import_)
    return module


# ---------------------------------------------------------------------------
# Built-in and frozen modules

class BuiltinImporter:
    """Finds and loads the modules compiled into the interpreter."""

    @classmethod
    def find_spec(cls, fullname, path=None, target=None):
        if _imp.is_builtin(fullname):
            return ModuleSpec(fullname, cls, origin='built-in')
        return None

    # Making and running a built-in module is native work: no Python code of
    # the module runs, so there are no import frames to hide from a traceback.

    @classmethod
    def create_module(cls, spec):
        if _imp.is_builtin(spec.name):
            return _imp.create_builtin(spec)
        raise ImportError(f'{spec.name!r} is not a built-in module', name=spec.name)

    @classmethod
    def exec_module(cls, module):
        _imp.exec_builtin(module)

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
        """The old single-step loader interface, kept for callers that still
        use it; it warns, then loads the module (or runs it again when it is
        already loaded) through create_module and exec_module."""
        return _deprecated_load_module(cls, fullname)

    # The interpreter makes these two itself before any importer exists;
    # is_builtin() does not list them, yet they are built in.
    _MADE_BY_INTERPRETER = frozenset(('sys', 'builtins'))

    @classmethod
    def _adopt(cls, name, module):
        """Label the start-up module `name` as built in; False when it is
        not one of the built-in modules."""
        if name not in cls._MADE_BY_INTERPRETER and not _imp.is_builtin(name):
            return False
        _label(module, ModuleSpec(name, cls, origin='built-in'), _KEEP_MADE)
        return True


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

    @classmethod
    def create_module(cls, spec):
        return None  # the import system makes a plain module

    @classmethod
    def exec_module(cls, module):
        # Only the module's own body is Python code run on its behalf, so
        # only that call hides the import frames from its tracebacks.
        frozen_as = module.__spec__
        body = cls.get_code(frozen_as.name)
        cls._note_origname(module, frozen_as)
        _call_with_frames_removed(exec, body, vars(module))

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
        """As BuiltinImporter.load_module, for frozen modules."""
        return _deprecated_load_module(cls, fullname)

    @classmethod
    def _adopt(cls, name, module):
        """Label the start-up module `name` as frozen; False when it is not
        one of the frozen modules."""
        spec = cls.find_spec(name)
        if spec is None:
            return False
        _label(module, spec, _KEEP_MADE)
        if not hasattr(module, '__origname__'):
            cls._note_origname(module, spec)
        return True

    @classmethod
    def _note_origname(cls, module, spec):
        # The name the code was frozen under, which an alias such as
        # _frozen_importlib does not share.
        if spec.loader_state is not None:
            module.__origname__ = spec.loader_state


# ---------------------------------------------------------------------------
# Installation

def _install(sys_module, imp_module):
    """Set up the core with the interpreter's sys and _imp: the built-in and
    frozen importers go on sys.meta_path, the modules start-up made without
    them get their specs, and the built-ins the core runs on are bound."""
    global sys, _imp, _thread, _warnings, _registry_guard, _Module, __import__
    sys, _imp = sys_module, imp_module
    _Module = type(sys_module)
    modules = sys.modules
    __import__ = modules['builtins'].__import__
    importers = (BuiltinImporter, FrozenImporter)
    sys.meta_path.extend(importers)
    # Each module still without a spec goes to the importers in their
    # sys.meta_path order; the first to recognise it labels it.
    for name, module in list(modules.items()):
        if getattr(module, '__spec__', None) is None:
            for importer in importers:
                if importer._adopt(name, module):
                    break
    # The core's locks need _thread, and its deprecation notices _warnings;
    # start-up may not have made them yet.
    _thread = modules.get('_thread') or _run_record(BuiltinImporter.find_spec('_thread'))
    _warnings = modules.get('_warnings') or _run_record(BuiltinImporter.find_spec('_warnings'))
    _registry_guard = _thread.allocate_lock()


def _install_external_importers():
    """Load the path-based half, then put its directory hook on
    sys.path_hooks and its finder on sys.meta_path."""
    paths = _find_and_load('_frozen_importlib_external', __import__)
    sys.path_hooks.append(paths.FileFinder.path_hook(
        (paths.ExtensionFileLoader, paths.EXTENSION_SUFFIXES),
        (paths.SourceFileLoader, paths.SOURCE_SUFFIXES),
        (paths.SourcelessFileLoader, paths.BYTECODE_SUFFIXES)))
    sys.meta_path.append(paths.PathFinder)
