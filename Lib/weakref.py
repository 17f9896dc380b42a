"""Weak references, and the containers and helpers built on them.

The reference and proxy types come from the native _weakref module; this
module adds WeakMethod, the weak dictionaries, WeakSet and finalize.
"""

# How this module is built
# ------------------------
# The dictionaries wrap one builtin dict each, `_entries`:
#   WeakValueDictionary  key -> KeyedRef(value)   (the KeyedRef knows its key)
#   WeakKeyDictionary    ref(key) -> value
# The references stored carry the container's `_reaper` callback (made by
# _weakrefset.owner_callback, which holds the container only weakly) that
# drops the entry when its weakly held object dies. A dead value is removed
# with _weakref._remove_dead_weakref, which deletes the key only while it
# still maps to a dead reference, so a value stored again meanwhile
# survives. All reading walks a list copy of the dict's items taken at the
# start: there is no global interpreter lock, and entries may vanish at
# any moment (another thread, a collection) without disturbing it.
# keys(), values() and items() are one-shot iterators over such copies.
#
# WeakMethod is a reference to the bound instance that also holds a
# reference to the function (`_func`); it is dead once either is gone. A
# user callback is kept in the one-element list `_notify`, and whichever
# death comes first pops it, so the callback runs once even if both die at
# the same time in two threads.
#
# finalize keeps its work in `_task`, a list holding at most one tuple
# (weak reference to the object, func, args, kwargs); popping the tuple is
# the one atomic step that marks the finalizer dead, so a collection, an
# explicit call, detach() and the exit hook can race and only one wins.
# Live finalizers are kept alive by the module dict `_live_finalizers`,
# whose insertion order is their creation order; the exit hook (registered
# with atexit on first use) walks it newest first.

import sys
import _collections_abc

from _weakref import (
    ref, proxy, getweakrefcount, getweakrefs,
    ReferenceType, ProxyType, CallableProxyType,
    _remove_dead_weakref,
)
from _weakrefset import WeakSet, owner_callback

ProxyTypes = (ProxyType, CallableProxyType)

__all__ = [
    "ref", "proxy", "getweakrefcount", "getweakrefs",
    "ReferenceType", "ProxyType", "CallableProxyType", "ProxyTypes",
    "WeakMethod", "WeakValueDictionary", "WeakKeyDictionary", "WeakSet",
    "finalize",
]

_MISSING = object()


# ---------------------------------------------------------------- WeakMethod

def _notify_method_death(wmethod, _dead=None):
    # Called with the WeakMethod itself when the instance dies, and through
    # owner_callback (with the dead function reference) when the function
    # dies.
    try:
        callback = wmethod._notify.pop()
    except IndexError:
        return
    callback(wmethod)


class WeakMethod(ref):
    """A weak reference to a bound method. Calling it gives a new bound
    method while both the instance and the function are alive, else None;
    the optional callback is called once, with this reference, when the
    first of them dies."""

    __slots__ = ("_func", "_method_type", "_notify", "__weakref__")

    def __new__(cls, meth, callback=None):
        try:
            instance = meth.__self__
            func = meth.__func__
        except AttributeError:
            raise TypeError(
                f"argument should be a bound method, not {type(meth)}") from None
        if callback is None:
            self = ref.__new__(cls, instance)
            self._notify = None
            self._func = ref(func)
        else:
            self = ref.__new__(cls, instance, _notify_method_death)
            self._notify = [callback]
            self._func = ref(func, owner_callback(self, _notify_method_death))
        self._method_type = type(meth)
        return self

    def __call__(self):
        instance = ref.__call__(self)
        func = self._func()
        if instance is None or func is None:
            return None
        return self._method_type(func, instance)

    def _is_dead(self):
        return ref.__call__(self) is None or self._func() is None

    def __eq__(self, other):
        if not isinstance(other, WeakMethod):
            return NotImplemented
        if self._is_dead() or other._is_dead():
            return self is other
        return ref.__eq__(self, other) and self._func == other._func

    def __ne__(self, other):
        same = self.__eq__(other)
        if same is NotImplemented:
            return same
        return not same

    __hash__ = ref.__hash__


# ------------------------------------------------------- WeakValueDictionary

class KeyedRef(ref):
    """A weak reference that also carries a `key` attribute; the values of
    a WeakValueDictionary are held through these, so the callback of a dead
    value knows which entry to drop."""

    __slots__ = ("key",)

    def __new__(cls, obj, callback, key):
        self = ref.__new__(cls, obj, callback)
        self.key = key
        return self

    def __init__(self, obj, callback, key):
        # ref.__init__ only checks its argument count, which the key would
        # fail; there is nothing else to set up.
        pass


def _drop_dead_value(wdict, dead_ref):
    _remove_dead_weakref(wdict._entries, dead_ref.key)


def _pairs_of(other):
    # The (key, value) pairs of a mapping, or of an iterable of pairs.
    if hasattr(other, "items"):
        return other.items()
    return dict(other).items()


class WeakValueDictionary(_collections_abc.MutableMapping):
    """A mapping whose values are held through weak references: an entry
    disappears once its value is no longer alive elsewhere."""

    __slots__ = ("_entries", "_reaper", "__dict__", "__weakref__")

    def __init__(self, other=(), /, **kwargs):
        self._entries = {}
        self._reaper = owner_callback(self, _drop_dead_value)
        self.update(other, **kwargs)

    def __getitem__(self, key):
        value = self._entries[key]()
        if value is None:
            raise KeyError(key)
        return value

    def __setitem__(self, key, value):
        self._entries[key] = KeyedRef(value, self._reaper, key)

    def __delitem__(self, key):
        del self._entries[key]

    def __len__(self):
        return len(self._entries)

    def __contains__(self, key):
        try:
            held = self._entries[key]
        except KeyError:
            return False
        return held() is not None

    def __repr__(self):
        return f"<{type(self).__name__} at {id(self):#x}>"

    def get(self, key, default=None):
        try:
            held = self._entries[key]
        except KeyError:
            return default
        value = held()
        return default if value is None else value

    def items(self):
        for key, held in self._entries.copy().items():
            value = held()
            if value is not None:
                yield key, value

    def keys(self):
        for key, held in self._entries.copy().items():
            if held() is not None:
                yield key

    __iter__ = keys

    def values(self):
        for held in self._entries.copy().values():
            value = held()
            if value is not None:
                yield value

    def itervaluerefs(self):
        """Iterate over the weak references (KeyedRef) to the values; some
        may be dead by the time they are used."""
        yield from self._entries.copy().values()

    def valuerefs(self):
        """A list of the weak references (KeyedRef) to the values."""
        return list(self._entries.copy().values())

    def pop(self, key, default=_MISSING):
        try:
            value = self._entries.pop(key)()
        except KeyError:
            value = None
        if value is None:
            if default is _MISSING:
                raise KeyError(key)
            return default
        return value

    def popitem(self):
        while True:
            key, held = self._entries.popitem()
            value = held()
            if value is not None:
                return key, value

    def setdefault(self, key, default=None):
        entries = self._entries
        while True:
            held = entries.get(key)
            if held is not None:
                value = held()
                if value is not None:
                    return value
                # A dead entry whose callback has not run yet.
                _remove_dead_weakref(entries, key)
                continue
            fresh = KeyedRef(default, self._reaper, key)
            # Only one of several threads adding the key wins; the others
            # go round again and return the winner's value.
            if entries.setdefault(key, fresh) is fresh:
                return default

    def update(self, other=None, /, **kwargs):
        entries = self._entries
        reaper = self._reaper
        if other is not None:
            for key, value in _pairs_of(other):
                entries[key] = KeyedRef(value, reaper, key)
        for key, value in kwargs.items():
            entries[key] = KeyedRef(value, reaper, key)

    def clear(self):
        self._entries.clear()

    def copy(self):
        duplicate = WeakValueDictionary()
        duplicate.update(self.items())
        return duplicate

    __copy__ = copy

    def __deepcopy__(self, memo):
        from copy import deepcopy
        duplicate = type(self)()
        # Values stay shared: copies of them would have no other owner.
        for key, value in self.items():
            duplicate[deepcopy(key, memo)] = value
        return duplicate

    def __or__(self, other):
        if not isinstance(other, _collections_abc.Mapping):
            return NotImplemented
        merged = self.copy()
        merged.update(other)
        return merged

    def __ror__(self, other):
        if not isinstance(other, _collections_abc.Mapping):
            return NotImplemented
        merged = type(self)()
        merged.update(other)
        merged.update(self.items())
        return merged

    def __ior__(self, other):
        self.update(other)
        return self


# --------------------------------------------------------- WeakKeyDictionary

def _drop_dead_key(wdict, dead_ref):
    wdict._entries.pop(dead_ref, None)


class WeakKeyDictionary(_collections_abc.MutableMapping):
    """A mapping whose keys are held through weak references: an entry
    disappears once its key is no longer alive elsewhere. Keys must support
    weak references."""

    __slots__ = ("_entries", "_reaper", "__dict__", "__weakref__")

    def __init__(self, dict=None):
        self._entries = {}
        self._reaper = owner_callback(self, _drop_dead_key)
        if dict is not None:
            self.update(dict)

    def __getitem__(self, key):
        return self._entries[ref(key)]

    def __setitem__(self, key, value):
        self._entries[ref(key, self._reaper)] = value

    def __delitem__(self, key):
        del self._entries[ref(key)]

    def __len__(self):
        return len(self._entries)

    def __contains__(self, key):
        try:
            probe = ref(key)
        except TypeError:
            return False
        return probe in self._entries

    def __repr__(self):
        return f"<{type(self).__name__} at {id(self):#x}>"

    def get(self, key, default=None):
        return self._entries.get(ref(key), default)

    def items(self):
        for held, value in self._entries.copy().items():
            key = held()
            if key is not None:
                yield key, value

    def keys(self):
        for held in self._entries.copy():
            key = held()
            if key is not None:
                yield key

    __iter__ = keys

    def values(self):
        for held, value in self._entries.copy().items():
            if held() is not None:
                yield value

    def keyrefs(self):
        """A list of the weak references to the keys."""
        return list(self._entries.copy())

    def pop(self, key, default=_MISSING):
        if default is _MISSING:
            return self._entries.pop(ref(key))
        return self._entries.pop(ref(key), default)

    def popitem(self):
        while True:
            held, value = self._entries.popitem()
            key = held()
            if key is not None:
                return key, value

    def setdefault(self, key, default=None):
        return self._entries.setdefault(ref(key, self._reaper), default)

    def update(self, dict=None, /, **kwargs):
        entries = self._entries
        reaper = self._reaper
        if dict is not None:
            for key, value in _pairs_of(dict):
                entries[ref(key, reaper)] = value
        for key, value in kwargs.items():
            entries[ref(key, reaper)] = value

    def clear(self):
        self._entries.clear()

    def copy(self):
        duplicate = WeakKeyDictionary()
        duplicate.update(self.items())
        return duplicate

    __copy__ = copy

    def __deepcopy__(self, memo):
        from copy import deepcopy
        duplicate = type(self)()
        # Keys stay shared: copies of them would have no other owner.
        for key, value in self.items():
            duplicate[key] = deepcopy(value, memo)
        return duplicate

    def __or__(self, other):
        if not isinstance(other, _collections_abc.Mapping):
            return NotImplemented
        merged = self.copy()
        merged.update(other)
        return merged

    def __ror__(self, other):
        if not isinstance(other, _collections_abc.Mapping):
            return NotImplemented
        merged = type(self)()
        merged.update(other)
        merged.update(self.items())
        return merged

    def __ior__(self, other):
        self.update(other)
        return self


# ------------------------------------------------------------------ finalize

# Live finalizers (keys; the values are unused), oldest first.
_live_finalizers = {}
# Grows with every finalizer made: lets the exit hook notice finalizers
# created by the callbacks it runs.
_finalizers_made = 0
# Whether the exit hook is registered with atexit, and whether it has run
# (after which no callback runs any more: module globals may be gone).
_exit_hook_registered = False
_exit_hook_done = False


def _register_exit_hook():
    global _exit_hook_registered
    import atexit
    _exit_hook_registered = True
    atexit.register(_finalize_at_exit)


def _finalize_at_exit():
    # Call the live finalizers whose atexit flag is set, newest first. A
    # callback that makes new finalizers sends the walk back to the start,
    # so that the newest is always the next to run.
    global _exit_hook_done
    try:
        again = True
        while again:
            again = False
            made = _finalizers_made
            for fin in reversed(list(_live_finalizers)):
                if fin._at_exit:
                    try:
                        fin()
                    except BaseException:
                        sys.excepthook(*sys.exc_info())
                if _finalizers_made != made:
                    again = True
                    break
    finally:
        _exit_hook_done = True


class finalize:
    """finalize(obj, func, /, *args, **kwargs)

    Calls func(*args, **kwargs) once: when obj is collected, when the
    finalizer itself is called, or at interpreter exit (unless its atexit
    attribute was set false). The finalizer stays alive on its own until
    then; after the call it is dead. func, args and kwargs must not refer to
    obj, or obj is never collected.
    """

    __slots__ = ("_task", "_at_exit")

    def __init__(self, obj, func, /, *args, **kwargs):
        global _finalizers_made
        watch = ref(obj, self._on_collected)
        self._task = [(watch, func, args, kwargs)]
        self._at_exit = True
        _live_finalizers[self] = None
        _finalizers_made += 1
        if not _exit_hook_registered:
            _register_exit_hook()

    def _take(self):
        # The one step that marks the finalizer dead; None if it already is.
        try:
            task = self._task.pop()
        except IndexError:
            return None
        _live_finalizers.pop(self, None)
        return task

    def _live_task(self):
        # (obj, func, args, kwargs) while alive and obj exists, else None.
        current = self._task[:1]
        if not current:
            return None
        watch, func, args, kwargs = current[0]
        obj = watch()
        if obj is None:
            return None
        return obj, func, args, kwargs

    def __call__(self):
        """If alive, mark the finalizer dead and return func(*args, **kwargs);
        otherwise return None."""
        task = self._take()
        if task is None or _exit_hook_done:
            return None
        _, func, args, kwargs = task
        return func(*args, **kwargs)

    def _on_collected(self, _watch):
        self()

    def detach(self):
        """If alive, mark the finalizer dead without calling it and return
        (obj, func, args, kwargs); otherwise return None."""
        found = self._live_task()
        if found is None or self._take() is None:
            return None
        return found

    def peek(self):
        """(obj, func, args, kwargs) if the finalizer is alive, else None."""
        return self._live_task()

    @property
    def alive(self):
        """True until the finalizer has been called or detached."""
        return bool(self._task)

    @property
    def atexit(self):
        """Whether a live finalizer is called at interpreter exit (writable;
        true by default)."""
        return bool(self._task) and self._at_exit

    @atexit.setter
    def atexit(self, value):
        self._at_exit = bool(value)

    def __repr__(self):
        found = self._live_task()
        head = f"<{type(self).__name__} object at {id(self):#x}"
        if found is None:
            return head + "; dead>"
        obj = found[0]
        return f"{head}; for {type(obj).__name__!r} at {id(obj):#x}>"
