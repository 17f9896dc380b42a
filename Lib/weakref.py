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
# survives. All reading walks a shallow copy of `_entries` (dict.copy)
# taken at the start: there is no global interpreter lock, and entries may
# vanish at any moment (another thread, a collection) without disturbing it.
# keys(), values() and items() are one-shot iterators over such copies.
# Both classes share module-level steps: _update_pairs turns update's
# arguments into (key, value) pairs the way dict.update reads them, each
# class's _store_pairs turns pairs into entries, and _derived builds every
# copy and | result.
#
# WeakMethod is a reference to the bound instance that also holds a
# reference to the function (`_func`); it is dead once either is gone. A
# user callback is kept in the one-element list `_notify`, and whichever
# death comes first pops it, so the callback runs once even if both die at
# the same time in two threads.
#
# A finalize keeps the call it owes as a _Pending record (weak reference to
# the object, func, args, kwargs and the atexit choice) in the one-element
# list `_pending`; popping it is the one atomic step that marks the
# finalizer dead, so a collection, an explicit call, detach() and the exit
# run can race and only one wins. Live finalizers are kept alive by the
# module dict `_exit_stack`, which the exit run pops newest first.

import sys
import atexit as _atexit
import copy as _copy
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


def _positional_pairs(other):
    # The (key, value) pairs that dict.update takes from its positional
    # argument: an object with a keys() method is read as keys() and [],
    # anything else as an iterable of two-item iterables. A plain dict and
    # the weak dictionaries give their pairs directly (for a weak one, a key
    # read from keys() could lose its entry before [] reaches it).
    if type(other) is dict or isinstance(
            other, (WeakValueDictionary, WeakKeyDictionary)):
        yield from other.items()
        return
    if hasattr(other, "keys"):
        for key in other.keys():
            yield key, other[key]
        return
    for position, element in enumerate(other):
        try:
            pair = tuple(element)
        except TypeError:
            raise TypeError(
                f"cannot convert dictionary update sequence element "
                f"#{position} to a sequence") from None
        if len(pair) != 2:
            raise ValueError(
                f"dictionary update sequence element #{position} has length "
                f"{len(pair)}; 2 is required")
        yield pair


def _update_pairs(other, kwargs):
    # Everything update(other, **kwargs) stores, in storing order; other is
    # None when no positional argument was given.
    if other is not None:
        yield from _positional_pairs(other)
    yield from kwargs.items()


def _derived(wdict, *streams):
    # The one rule for copy(), copy.copy, copy.deepcopy and both | forms: the
    # result is a new, empty dictionary of wdict's own class (made without
    # arguments), filled from the (key, value) streams in turn, so that a
    # later stream wins on equal keys.
    fresh = type(wdict)()
    for pairs in streams:
        fresh._store_pairs(pairs)
    return fresh


def _pop_first_live(entries, revive):
    # popitem for both dictionaries: remove stored entries, newest first,
    # until revive turns one into a live (key, value) pair. An empty dict
    # raises its own KeyError.
    while True:
        pair = revive(*entries.popitem())
        if pair is not None:
            return pair


def _revive_value_entry(key, held):
    value = held()
    return None if value is None else (key, value)


def _revive_key_entry(held, value):
    key = held()
    return None if key is None else (key, value)


class _WeakMapping(_collections_abc.MutableMapping):
    """What the two weak dictionaries share: a plain dict of entries, the
    reaper its weak references call back, and the operations that only
    go through the entry-level methods each subclass defines."""

    __slots__ = ()

    def __init__(self, other=None, /, **kwargs):
        self._entries = {}
        self._reaper = owner_callback(self, type(self)._dead_entry)
        self.update(other, **kwargs)

    def __len__(self):
        return len(self._entries)

    def update(self, other=None, /, **kwargs):
        self._store_pairs(_update_pairs(other, kwargs))

    def clear(self):
        self._entries.clear()

    def copy(self):
        return _derived(self, self.items())

    def __copy__(self):
        return _derived(self, self.items())

    def __or__(self, other):
        if not isinstance(other, _collections_abc.Mapping):
            return NotImplemented
        return _derived(self, self.items(), _positional_pairs(other))

    def __ror__(self, other):
        if not isinstance(other, _collections_abc.Mapping):
            return NotImplemented
        return _derived(self, _positional_pairs(other), self.items())

    def __ior__(self, other):
        self.update(other)
        return self


class WeakValueDictionary(_WeakMapping):
    """A mapping whose values are held through weak references: an entry
    disappears once its value is no longer alive elsewhere."""

    __slots__ = ("_entries", "_reaper", "__dict__", "__weakref__")

    _dead_entry = staticmethod(_drop_dead_value)

    def _store_pairs(self, pairs):
        entries = self._entries
        reaper = self._reaper
        for key, value in pairs:
            entries[key] = KeyedRef(value, reaper, key)

    def __getitem__(self, key):
        value = self._entries[key]()
        if value is None:
            raise KeyError(key)
        return value

    def __setitem__(self, key, value):
        self._entries[key] = KeyedRef(value, self._reaper, key)

    def __delitem__(self, key):
        del self._entries[key]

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
        held = self._entries.pop(key, None)
        if held is not None:
            value = held()
            if value is not None:
                return value
            # The value died before its callback removed the entry; the
            # entry is gone now, and the key counts as missing.
        if default is _MISSING:
            raise KeyError(key)
        return default

    def popitem(self):
        return _pop_first_live(self._entries, _revive_value_entry)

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

    def __deepcopy__(self, memo):
        # Keys are copied; values stay shared, as copies of them would have
        # no other owner and die at once.
        return _derived(self, ((_copy.deepcopy(key, memo), value)
                               for key, value in self.items()))



# --------------------------------------------------------- WeakKeyDictionary

def _drop_dead_key(wdict, dead_ref):
    wdict._entries.pop(dead_ref, None)


class WeakKeyDictionary(_WeakMapping):
    """A mapping whose keys are held through weak references: an entry
    disappears once its key is no longer alive elsewhere. Keys must support
    weak references."""

    __slots__ = ("_entries", "_reaper", "__dict__", "__weakref__")

    _dead_entry = staticmethod(_drop_dead_key)

    def _store_pairs(self, pairs):
        entries = self._entries
        reaper = self._reaper
        for key, value in pairs:
            entries[ref(key, reaper)] = value

    def __getitem__(self, key):
        return self._entries[ref(key)]

    def __setitem__(self, key, value):
        self._entries[ref(key, self._reaper)] = value

    def __delitem__(self, key):
        del self._entries[ref(key)]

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
        return _pop_first_live(self._entries, _revive_key_entry)

    def setdefault(self, key, default=None):
        return self._entries.setdefault(ref(key, self._reaper), default)

    def __deepcopy__(self, memo):
        # Values are copied; keys stay shared, as copies of them would have
        # no other owner and die at once.
        return _derived(self, ((key, _copy.deepcopy(value, memo))
                               for key, value in self.items()))



# ------------------------------------------------------------------ finalize

class _Pending:
    # The call a live finalizer still owes, with its exit choice: the
    # atexit flag belongs to the pending call and leaves with it.
    __slots__ = ("watch", "func", "args", "kwargs", "at_exit")

    def __init__(self, watch, func, args, kwargs):
        self.watch = watch
        self.func = func
        self.args = args
        self.kwargs = kwargs
        self.at_exit = True

    def run(self):
        # The documentation promises that no finalizer calls its function
        # in the later part of interpreter shutdown, when module globals
        # may already be gone: once the exit run is over (_exit_stack is
        # None) a finalizer that fires only dies.
        if _exit_stack is None:
            return None
        return self.func(*self.args, **self.kwargs)


# Every live finalizer, kept alive here, in creation order. The dict is
# also the exit stack: popitem() takes the newest entry, and a finalizer
# made while the exit run is under way lands on top and is taken next.
# None once the exit run has finished.
_exit_stack = {}


class _UnraisableRecord(tuple):
    # What sys.unraisablehook receives for a finalizer function that raised
    # where nobody can catch it: a 5-sequence that also names its fields.
    __slots__ = ()
    exc_type = property(lambda rec: rec[0])
    exc_value = property(lambda rec: rec[1])
    exc_traceback = property(lambda rec: rec[2])
    err_msg = property(lambda rec: rec[3])
    object = property(lambda rec: rec[4])


def _report_unraisable(exc, where, func):
    try:
        shown = repr(func)
    except Exception:
        message = None
    else:
        message = f"Exception ignored {where} {shown}"
    record = _UnraisableRecord(
        (type(exc), exc, exc.__traceback__, message, None))
    try:
        sys.unraisablehook(record)
    except BaseException:
        sys.__unraisablehook__(record)


def _run_exit_stack():
    # Registered with atexit by the first finalizer made. Pops finalizers
    # until the stack is empty; those whose atexit flag is set at that
    # moment are called. An error is reported as atexit reports the errors
    # of its own callbacks, and the run goes on.
    global _exit_stack
    stack = _exit_stack
    # Finalizers passed over stay alive until the run ends: their objects
    # may still die during it, and then they fire.
    passed_over = []
    while stack:
        try:
            fin, _ = stack.popitem()
        except KeyError:
            break  # another thread emptied it meanwhile
        if not fin.atexit:
            passed_over.append(fin)
            continue
        pending = fin._claim()
        if pending is None:
            continue
        try:
            pending.run()
        except BaseException as exc:
            _report_unraisable(exc, "in finalizer called at exit", pending.func)
    _exit_stack = None


# Handed to atexit once, by the first finalizer: atexit functions registered
# before that run after the finalizers. Popping it is atomic, so racing
# threads register it only once.
_exit_hook_unregistered = [_run_exit_stack]


class finalize:
    """finalize(obj, func, /, *args, **kwargs)

    Calls func(*args, **kwargs) once: when obj is collected, when the
    finalizer itself is called, or at interpreter exit (unless its atexit
    attribute was set false). The finalizer stays alive on its own until
    then; after the call it is dead. func, args and kwargs must not refer to
    obj, or obj is never collected.
    """

    __slots__ = ("_pending",)

    def __init__(self, obj, func, /, *args, **kwargs):
        watch = ref(obj, self._on_collected)
        # Holds the one _Pending while the finalizer is alive; taking it
        # out (list.pop, atomic) is what makes the finalizer dead, so a
        # collection, a call, detach() and the exit run can race and only
        # one of them gets it.
        self._pending = [_Pending(watch, func, args, kwargs)]
        stack = _exit_stack
        if stack is not None:
            stack[self] = None
        if _exit_hook_unregistered:
            try:
                hook = _exit_hook_unregistered.pop()
            except IndexError:
                pass
            else:
                _atexit.register(hook)

    def _claim(self):
        # Take the pending call out, which makes the finalizer dead, and
        # return it; None when another step took it first.
        try:
            pending = self._pending.pop()
        except IndexError:
            return None
        stack = _exit_stack
        if stack is not None:
            stack.pop(self, None)
        return pending

    def _alive_view(self):
        # (obj, func, args, kwargs) while alive and obj still exists.
        current = self._pending[:1]
        if not current:
            return None
        pending = current[0]
        obj = pending.watch()
        if obj is None:
            return None
        return obj, pending.func, pending.args, pending.kwargs

    def __call__(self):
        """If alive, mark the finalizer dead and return func(*args, **kwargs);
        otherwise return None."""
        pending = self._claim()
        if pending is None:
            return None
        return pending.run()

    def _on_collected(self, _watch):
        self()

    def detach(self):
        """If alive, mark the finalizer dead without calling it and return
        (obj, func, args, kwargs); otherwise return None."""
        pending = self._claim()
        if pending is None:
            return None
        obj = pending.watch()
        if obj is not None:
            return obj, pending.func, pending.args, pending.kwargs
        # The object is gone but its collection has not called us yet (it
        # is under way in this or another thread), and we have just taken
        # the call from it. The documented contract is that detach()
        # returns None only for a dead finalizer, one whose call was made:
        # so make the call here, as the collection would have, and report
        # an error the way an error of a weak-reference callback is.
        try:
            pending.run()
        except BaseException as exc:
            _report_unraisable(exc, "in finalizer of a collected object",
                               pending.func)
        return None

    def peek(self):
        """(obj, func, args, kwargs) if the finalizer is alive, else None."""
        return self._alive_view()

    @property
    def alive(self):
        """True until the finalizer has been called or detached."""
        return bool(self._pending)

    @property
    def atexit(self):
        """Whether a live finalizer is called at interpreter exit (writable;
        true by default). A dead finalizer has no call left to make, so it
        reads false."""
        current = self._pending[:1]
        return current[0].at_exit if current else False

    @atexit.setter
    def atexit(self, value):
        for pending in self._pending[:1]:
            pending.at_exit = bool(value)

    def __repr__(self):
        found = self._alive_view()
        head = f"<{type(self).__name__} object at {id(self):#x}"
        if found is None:
            return head + "; dead>"
        obj = found[0]
        return f"{head}; for {type(obj).__name__!r} at {id(obj):#x}>"
