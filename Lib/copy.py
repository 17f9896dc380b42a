"""Shallow and deep copies of Python objects, and copy.replace()."""

# How this module is put together
#
# An object is copied by the first of these that applies:
#   1. its class is one whose instances are their own copies (numbers,
#      strings, bytes, None, functions, classes ...): the object itself;
#   2. its class has a copier in this module's own tables (list, dict, set,
#      bytearray for shallow copies; list, dict, tuple, frozenset and bound
#      methods for deep copies);
#   3. the class's __copy__ (shallow) or the object's __deepcopy__(memo) (deep);
#   4. its reduction, asked for in turn from copyreg.dispatch_table, from
#      __reduce_ex__(4) and from __reduce__, then rebuilt by a _Recipe.
#
# The memo of a deep copy is a plain dict that maps id(original) to the
# original's copy; it is what __deepcopy__(memo) receives.  Beside those
# entries it holds one list, the pins, under the private key _PINS.  Whatever
# enters a copy in the memo appends the original to the pins in the same
# step: an original may be an object that exists only during the copy (a
# state dict a reduction builds on each call), and pinned it cannot die and
# hand its id to a later object while the memo still lists that id.
# deepcopy() finds or adds the pins list once per call; the copy of an
# object's parts goes through _deep_part(), which is handed the list, so no
# copier looks it up again.
#
# The container copiers start from a shallow copy and first scan the item
# classes against _AS_IS in native code (_AS_IS.issuperset over map(type,
# ...)): a container of plain numbers and strings, the bulk of most data, is
# copied without a Python-level step per item and without a memo entry per
# item.  Otherwise only the items that need it are replaced by their deep
# copies; the dict and list copiers do the work of _deep_part in their own
# loops, a Python call less for each part (small containers nested in large
# ones are the common shape, and that call was a third of their cost).
#
# When the memo is an exact dict (always, unless a caller passes a memo of
# its own kind) the walk is native: _copy.walk copies exact lists, dicts and
# tuples and the instances of plain Python classes (no copy or pickle hooks
# anywhere along the class's MRO, no __slots__, metaclass type) in one call,
# making the same memo entries and pins as the copiers here, and hands every
# other object to its copier in _DEEP_COPIERS or to _deep_other, which copy
# that object's parts through _deep_part, and so back through the walk.  The
# Python loops of the list and dict copiers serve the memos that are not
# exact dicts.

import copyreg
import _copy
from _weakref import ref as _weak_ref

__all__ = ["Error", "copy", "deepcopy", "replace"]


class Error(Exception):
    """Raised when an object cannot be copied."""


class _MemoKey:
    """The key under which a memo keeps its originals alive."""

    __slots__ = ()

    def __repr__(self):
        return "<copy: originals kept alive>"


_PINS = _MemoKey()
_NOT_FOUND = object()
_NEW_OBJECT = copyreg.__newobj__
_SCAN_FROM = 8

# Classes whose instances are shared, never copied, by both kinds of copy.
_AS_IS = frozenset({
    type(None), type(NotImplemented), type(Ellipsis),
    bool, int, float, complex, str, bytes, range, property, type,
    type(len),                          # built-in functions
    type(_MemoKey.__repr__),            # functions written in Python
    type(_MemoKey.__repr__.__code__),   # code objects
    _weak_ref,
})

# A shallow copy of these immutable containers is the container itself.
_SHALLOW_AS_IS = _AS_IS | {tuple, frozenset, slice}

_SHALLOW_COPIERS = {
    list: list.copy,
    dict: dict.copy,
    set: set.copy,
    bytearray: bytearray.copy,
}


def copy(x):
    """Return a shallow copy of x."""
    cls = type(x)
    if cls in _SHALLOW_AS_IS:
        return x
    own = _SHALLOW_COPIERS.get(cls)
    if own is not None:
        return own(x)
    if issubclass(cls, type):
        return x
    hook = getattr(cls, "__copy__", None)
    if hook is not None:
        return hook(x)
    value = _reduction(x, cls)
    if isinstance(value, str):
        return x
    recipe = _Recipe(value, cls)
    return recipe.finish(recipe.start(_as_is), _as_is)


def deepcopy(x, memo=None):
    """Return a deep copy of x; memo maps id() of originals to their copies."""
    cls = type(x)
    if cls in _AS_IS:
        return x
    if memo is None:
        pins = []
        return _walk(x, {_PINS: pins}, pins)
    done = memo.get(id(x), _NOT_FOUND)
    if done is not _NOT_FOUND:
        return done
    # A memo the caller made, or the one a __deepcopy__ hook was given.
    pins = memo.get(_PINS)
    if pins is None:
        pins = memo[_PINS] = []
    if type(memo) is dict:
        return _walk(x, memo, pins)
    return _deep_new(x, cls, memo, pins)


def replace(obj, /, **changes):
    """Return a new object like obj with the given fields changed."""
    cls = type(obj)
    method = getattr(cls, "__replace__", None)
    if method is None:
        raise TypeError(f"replace() does not support {cls.__name__} objects")
    return method(obj, **changes)


def _deep_part(x, memo, pins):
    # deepcopy() for a part of an object being copied: memo and pins are
    # known already.  With a memo that is an exact dict the native walk
    # does it; otherwise the copiers of the table are called from here
    # directly: parts are mostly lists, dicts and tuples, and each Python
    # call saved per part shows in large copies.
    if type(memo) is dict:
        return _walk(x, memo, pins)
    cls = type(x)
    if cls in _AS_IS:
        return x
    done = memo.get(id(x), _NOT_FOUND)
    if done is not _NOT_FOUND:
        return done
    own = _DEEP_COPIERS.get(cls)
    if own is not None:
        return own(x, memo, pins)
    return _deep_other(x, cls, memo, pins)


def _deep_new(x, cls, memo, pins):
    # x has no copy in the memo yet.  Each way of copying enters its copy in
    # the memo, and pins x, before it copies the parts, where a cycle could
    # lead back to x.
    own = _DEEP_COPIERS.get(cls)
    if own is not None:
        return own(x, memo, pins)
    return _deep_other(x, cls, memo, pins)


def _deep_other(x, cls, memo, pins):
    # A class without a copier of the table: classes, hooks, reductions.
    if issubclass(cls, type):
        return x
    hook = getattr(x, "__deepcopy__", None)
    if hook is not None:
        result = hook(memo)
        if result is not x:
            memo[id(x)] = result
            pins.append(x)
        return result
    value = _reduction(x, cls)
    if isinstance(value, str):
        return x
    if type(value) is tuple and len(value) == 5 and \
            value[0] is _NEW_OBJECT and value[3] is None and \
            value[4] is None and type(value[1]) is tuple and \
            len(value[1]) == 1 and isinstance(value[1][0], type):
        # An instance reduced the default way, (copyreg.__newobj__,
        # (class,), state, None, None): made and filled here without a
        # _Recipe, the shape nearly every deep copy of an instance of a
        # Python class takes.
        result = _NEW_OBJECT(value[1][0])
        memo[id(x)] = result
        pins.append(x)
        if value[2] is not None:
            _give_state(result, _deep_part(value[2], memo, pins), None)
        return result
    recipe = _Recipe(value, cls)

    def part(value):
        return _deep_part(value, memo, pins)

    result = recipe.start(part)
    memo[id(x)] = result
    pins.append(x)
    recipe.finish(result, part)
    return result


def _deep_list(x, memo, pins):
    # Start from a shallow copy and replace, in place, the items that need a
    # copy of their own.  The copy is in the memo before any item is copied,
    # so that a list holding itself finds it.
    result = x.copy()
    memo[id(x)] = result
    pins.append(x)
    # The scan pays from _SCAN_FROM items; below that the loop is as quick.
    if len(result) < _SCAN_FROM or not _AS_IS.issuperset(map(type, result)):
        for place, item in enumerate(result):
            cls = type(item)
            if cls in _AS_IS:
                continue
            # _deep_part written out: one Python call less per part.
            twin = memo.get(id(item), _NOT_FOUND)
            if twin is _NOT_FOUND:
                own = _DEEP_COPIERS.get(cls)
                if own is None:
                    twin = _deep_other(item, cls, memo, pins)
                else:
                    twin = own(item, memo, pins)
            result[place] = twin
    return result


def _deep_dict(x, memo, pins):
    result = x.copy()
    memo[id(x)] = result
    pins.append(x)
    keys_kept = _AS_IS.issuperset(map(type, result))
    if keys_kept and len(result) >= _SCAN_FROM and \
            _AS_IS.issuperset(map(type, result.values())):
        return result
    if keys_kept:
        # The keys stay: each value that needs it is replaced in place, which
        # keeps the order.  The items are taken first, as copying a value
        # may run code that changes the dict.
        for key, value in list(result.items()):
            cls = type(value)
            if cls in _AS_IS:
                continue
            # _deep_part written out, as in _deep_list.
            twin = memo.get(id(value), _NOT_FOUND)
            if twin is _NOT_FOUND:
                own = _DEEP_COPIERS.get(cls)
                if own is None:
                    twin = _deep_other(value, cls, memo, pins)
                else:
                    twin = own(value, memo, pins)
            result[key] = twin
        return result
    pairs = []
    rekeyed = False
    for key, value in list(result.items()):
        if type(key) not in _AS_IS:
            twin = _deep_part(key, memo, pins)
            if twin is not key:
                rekeyed = True
                key = twin
        if type(value) not in _AS_IS:
            value = _deep_part(value, memo, pins)
        pairs.append((key, value))
    if rekeyed:
        # New key objects: rebuild so that the order of the original holds.
        result.clear()
    result.update(pairs)
    return result


def _deep_immutable(x, memo, pins):
    # A tuple or frozenset is kept when none of its items needs a copy.
    if len(x) >= _SCAN_FROM and _AS_IS.issuperset(map(type, x)):
        return x
    items = []
    changed = False
    for item in x:
        if type(item) not in _AS_IS:
            twin = _deep_part(item, memo, pins)
            if twin is not item:
                changed = True
            item = twin
        items.append(item)
    if not changed:
        return x
    # Copying an item may have copied x itself (a tuple reached again
    # through a list inside it): that copy is the one to use.
    earlier = memo.get(id(x), _NOT_FOUND)
    if earlier is not _NOT_FOUND:
        return earlier
    result = memo[id(x)] = type(x)(items)
    pins.append(x)
    return result


def _deep_bound_method(x, memo, pins):
    result = type(x)(x.__func__, _deep_part(x.__self__, memo, pins))
    memo[id(x)] = result
    pins.append(x)
    return result


_DEEP_COPIERS = {
    list: _deep_list,
    dict: _deep_dict,
    tuple: _deep_immutable,
    frozenset: _deep_immutable,
    type(_PINS.__repr__): _deep_bound_method,
}


def _reduction(x, cls):
    # The object's reduction value, as pickle would ask for it.
    registered = copyreg.dispatch_table.get(cls)
    if registered is not None:
        return registered(x)
    ask = getattr(x, "__reduce_ex__", None)
    if ask is not None:
        return ask(4)
    ask = getattr(x, "__reduce__", None)
    if ask is not None:
        return ask()
    raise Error(f"no way to copy an object of type {cls.__qualname__}")


def _as_is(part):
    return part


class _Recipe:
    # A reduction value with its optional parts filled in (None when absent):
    # (make, args, state, items, pairs, setter).  Rebuilding takes two calls,
    # start() and finish(), so that a deep copy can enter the new object in
    # its memo in between.  Both take `part`, the function that carries each
    # stored part over into the copy: _as_is for a shallow copy, a deepcopy
    # through the memo for a deep one.

    __slots__ = ("make", "args", "state", "items", "pairs", "setter")

    def __init__(self, value, cls):
        value = tuple(value)
        if len(value) < 2:
            raise Error(f"the reduction of a {cls.__qualname__} object "
                        f"has {len(value)} items, at least 2 are needed")
        (self.make, self.args, self.state, self.items, self.pairs,
         self.setter) = (value + (None,) * 4)[:6]

    def start(self, part):
        return self.make(*part(self.args))

    def finish(self, obj, part):
        # The state goes in first, then list items and dict items: a
        # container subclass whose item methods read its attributes finds
        # them set (unpickling, which copies nothing, puts the state last).
        if self.state is not None:
            _give_state(obj, part(self.state), self.setter)
        if self.items is not None:
            add = obj.append
            for item in self.items:
                add(part(item))
        if self.pairs is not None:
            for key, value in self.pairs:
                key = part(key)
                obj[key] = part(value)
        return obj


def _give_state(obj, state, setter):
    # The reduction's setter when it has one, else the object's
    # __setstate__, else the default rule below.
    if setter is not None:
        setter(obj, state)
        return
    own = getattr(obj, "__setstate__", None)
    if own is None:
        _default_setstate(obj, state)
    else:
        own(state)


def _default_setstate(obj, state):
    # A state with no __setstate__ to take it is the instance dict, or the
    # pair (instance dict, slot values) where either may be None.  The dict
    # goes in without calling __setattr__; slot values go through setattr.
    pair = isinstance(state, tuple) and len(state) == 2
    attrs = state[0] if pair else state
    if attrs:
        obj.__dict__.update(attrs)
    slots = state[1] if pair else None
    if slots:
        for name, value in slots.items():
            setattr(obj, name, value)


# What the native walk takes from this module: the classes shared as they
# are (the commonest first, as it compares a part's class with each in
# turn), the copier of the classes it does not copy itself and that have
# none in _DEEP_COPIERS, copyreg's table of reductions (which it consults
# before copying an instance) and _DEEP_COPIERS.
_COMMON_ATOMS = (str, int, float, bool, type(None))
_copy._setup = (_COMMON_ATOMS + tuple(_AS_IS.difference(_COMMON_ATOMS)),
                _deep_other, copyreg.dispatch_table, _DEEP_COPIERS)
_walk = _copy.walk
