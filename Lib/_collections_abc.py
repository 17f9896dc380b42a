"""Abstract base classes of containers and iteration protocols.

The public home of these classes is collections.abc, which re-exports them;
this module is what the rest of the library imports at start-up.
"""

# Layout
#
# * Every class here is an ABCMeta class with empty __slots__, so that user
#   classes deriving from them may still use __slots__ of their own.
# * Protocol ABCs (Hashable, Iterable, Sized, Buffer, ...) recognise classes
#   by shape: a class conforms when its MRO supplies every method the
#   protocol names and none of them is set to None.  The hook is written
#   once, in _ShapeHook, a class attribute that replaces itself, when the
#   class is created, with a __subclasshook__ answering for that class only
#   (subclasses such as Sequence inherit it but are not structural).
# * Abstract methods reached through super(): each behaves as it would on
#   an empty or finished object when that behaviour is an exception
#   (__next__ and send raise StopIteration, throw raises what it is given,
#   a lookup raises KeyError or IndexError); where an empty object would
#   return a value instead, the method raises NotImplementedError rather
#   than invent one.
# * Collection ABCs (Set, Mapping, Sequence and their mutable kinds) give
#   their mixin methods in terms of the few abstract ones.  Set algebra goes
#   through two routines: _relation (subset and superset in one scan) for
#   the comparisons and _regions (which parts of a Venn diagram to keep) for
#   the operators.  A Set builds new sets through the documented
#   _from_iterable classmethod; the views of a Mapping keep the mapping they
#   show in _mapping.  Sequences come first, then sets, then mappings, then
#   the mapping views.  Inside a class the methods come in four groups, in
#   this order: abstract primitives (with the _from_iterable hook); lookups
#   and queries; mutators built on the primitives; operators, comparisons
#   before the others.  Within a group they go alphabetically, save that a
#   reflected operator follows its forward one.
# * Callable[...] makes a _CallableAlias, a GenericAlias whose __args__ are
#   the flattened parameter types followed by the result type.  A parameter
#   form that stands for a whole list (ParamSpec, and what typing adds with
#   _add_parameter_form) is kept as one argument.
# * ByteString is kept out of the module namespace: it lives in _retired and
#   the module __getattr__ hands it out with a DeprecationWarning.
# * Builtin classes are registered only with the ABCs that have no shape
#   hook (the collection kinds and the mapping views); iterators,
#   generators, coroutines and buffers are recognised by shape.

from abc import ABCMeta, abstractmethod
from itertools import count as _count
from _typing import ParamSpec as _ParamSpec

_AliasType = type(list[int])

__all__ = [
    "AsyncGenerator", "AsyncIterable", "AsyncIterator", "Awaitable", "Buffer", "ByteString",
    "Callable", "Collection", "Container", "Coroutine", "Generator", "Hashable", "ItemsView",
    "Iterable", "Iterator", "KeysView", "Mapping", "MappingView", "MutableMapping",
    "MutableSequence", "MutableSet", "Reversible", "Sequence", "Set", "Sized", "ValuesView",
]

# Stands for "nothing there" in the helpers below; never stored anywhere.
_ABSENT = object()


def _first(items):
    """The first item of an iterable, or _ABSENT when it has none."""
    for item in items:
        return item
    return _ABSENT


def _unsupplied(obj, name):
    raise NotImplementedError(f"{type(obj).__name__!r} object does not implement {name}()")


def _thrown(typ, val, tb):
    """The exception that throw(typ[, val[, tb]]) delivers: typ may be an
    exception instance, or a class that val (an instance, an argument or a
    tuple of arguments) completes."""
    if isinstance(typ, BaseException):
        if val is not None:
            raise TypeError("instance exception may not have a separate value")
        exc = typ
    elif isinstance(typ, type) and issubclass(typ, BaseException):
        if isinstance(val, typ):
            exc = val
        elif val is None:
            exc = typ()
        elif isinstance(val, tuple):
            exc = typ(*val)
        else:
            exc = typ(val)
    else:
        raise TypeError("exceptions must be classes or instances deriving from "
                        f"BaseException, not {type(typ).__name__}")
    return exc if tb is None else exc.with_traceback(tb)


# ---- recognising a class by the methods it supplies -------------------------

def _supplies(klass, names):
    """True when klass's MRO gives each name a value other than None;
    NotImplemented otherwise (so that registration still counts)."""
    for name in names:
        owner = next((base for base in klass.__mro__ if name in base.__dict__), None)
        if owner is None or owner.__dict__[name] is None:
            return NotImplemented
    return True


class _ShapeHook:
    """Placed in an ABC's body as __subclasshook__ = _ShapeHook(names...);
    it installs the structural check for that one class."""

    __slots__ = ("names",)

    def __init__(self, *names):
        self.names = names

    def __set_name__(self, owner, attr):
        names = self.names

        def check(cls, candidate):
            if cls is owner:
                return _supplies(candidate, names)
            return NotImplemented

        check.__name__ = check.__qualname__ = attr
        setattr(owner, attr, classmethod(check))


# ---- single-protocol ABCs ----------------------------------------------------

class Hashable(metaclass=ABCMeta):
    """Objects that support hash()."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__hash__")

    @abstractmethod
    def __hash__(self):
        _unsupplied(self, "__hash__")


class Sized(metaclass=ABCMeta):
    """Objects that support len()."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__len__")

    @abstractmethod
    def __len__(self):
        _unsupplied(self, "__len__")


class Container(metaclass=ABCMeta):
    """Objects that support the 'in' operator."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__contains__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __contains__(self, item):
        _unsupplied(self, "__contains__")


class Iterable(metaclass=ABCMeta):
    """Objects that give an iterator through __iter__."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__iter__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __iter__(self):
        _unsupplied(self, "__iter__")


class Iterator(Iterable):
    """Iterators: __next__ gives the next item; __iter__ returns the iterator."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__iter__", "__next__")

    @abstractmethod
    def __next__(self):
        raise StopIteration

    def __iter__(self):
        return self


class Reversible(Iterable):
    """Iterables that also support reversed()."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__reversed__", "__iter__")

    @abstractmethod
    def __reversed__(self):
        _unsupplied(self, "__reversed__")


class Generator(Iterator):
    """Generator-like iterators: send and throw are abstract; __next__ and
    close are built on them."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__iter__", "__next__", "send", "throw", "close")

    def __next__(self):
        return self.send(None)

    @abstractmethod
    def send(self, value):
        raise StopIteration

    @abstractmethod
    def throw(self, typ, val=None, tb=None):
        raise _thrown(typ, val, tb)

    def close(self):
        try:
            self.throw(GeneratorExit)
        except (GeneratorExit, StopIteration):
            return
        raise RuntimeError("generator ignored GeneratorExit")


class Callable(metaclass=ABCMeta):
    """Objects that can be called."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__call__")

    @abstractmethod
    def __call__(self, *args, **kwds):
        _unsupplied(self, "__call__")


class Buffer(metaclass=ABCMeta):
    """Objects that expose their memory through the buffer protocol."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__buffer__")

    @abstractmethod
    def __buffer__(self, flags, /):
        _unsupplied(self, "__buffer__")


# ---- asynchronous protocols --------------------------------------------------

class Awaitable(metaclass=ABCMeta):
    """Objects usable in an await expression."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__await__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __await__(self):
        _unsupplied(self, "__await__")


class Coroutine(Awaitable):
    """Coroutine-like awaitables: send and throw are abstract; close is built
    on throw."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("send", "throw", "close", "__await__")

    @abstractmethod
    def send(self, value):
        raise StopIteration

    @abstractmethod
    def throw(self, typ, val=None, tb=None):
        raise _thrown(typ, val, tb)

    def close(self):
        try:
            self.throw(GeneratorExit)
        except (GeneratorExit, StopIteration):
            return
        raise RuntimeError("coroutine ignored GeneratorExit")


class AsyncIterable(metaclass=ABCMeta):
    """Objects usable in 'async for'."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__aiter__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __aiter__(self):
        _unsupplied(self, "__aiter__")


class AsyncIterator(AsyncIterable):
    """Asynchronous iterators: __anext__ is abstract; __aiter__ returns self."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__aiter__", "__anext__")

    @abstractmethod
    async def __anext__(self):
        raise StopAsyncIteration

    def __aiter__(self):
        return self


class AsyncGenerator(AsyncIterator):
    """Asynchronous generators: asend and athrow are abstract; __anext__ and
    aclose are built on them."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__aiter__", "__anext__", "asend", "athrow", "aclose")

    async def __anext__(self):
        return await self.asend(None)

    @abstractmethod
    async def asend(self, value):
        raise StopAsyncIteration

    @abstractmethod
    async def athrow(self, typ, val=None, tb=None):
        raise _thrown(typ, val, tb)

    async def aclose(self):
        try:
            await self.athrow(GeneratorExit)
        except (GeneratorExit, StopAsyncIteration):
            return
        raise RuntimeError("asynchronous generator ignored GeneratorExit")


# ---- Callable[...] -------------------------------------------------------------

# Classes whose instances stand for a whole parameter list in Callable[X, R].
# typing adds its Concatenate alias class through _add_parameter_form.
_parameter_forms = (_ParamSpec,)


def _add_parameter_form(cls):
    global _parameter_forms
    if cls not in _parameter_forms:
        _parameter_forms += (cls,)


def _is_parameter_form(arg):
    return arg is Ellipsis or isinstance(arg, _parameter_forms)


def _items_text(items):
    # Items written as any generic alias writes its arguments: a plain
    # alias over them, without its head and brackets.
    if not items:
        return ""
    return repr(_AliasType(tuple, tuple(items)))[len("tuple["):-1]


def _parameter_part(alias):
    # The first subscript item of a Callable alias: a list of types or a
    # parameter form.  (A function, as GenericAlias sends unknown attribute
    # names on to its origin.)
    args = alias.__args__
    if len(args) == 2 and _is_parameter_form(args[0]):
        return args[0]
    return list(args[:-1])


class _CallableAlias(_AliasType):
    """Callable[[A, B], R]: __args__ is (A, B, R); Callable[..., R] and
    Callable[P, R] keep the parameter form as their first argument."""

    __slots__ = ()

    def __new__(cls, origin, args):
        if not (isinstance(args, tuple) and len(args) == 2):
            raise TypeError("Callable must be used as Callable[[arg, ...], result].")
        params, result = args
        if isinstance(params, (list, tuple)):
            flat = (*params, result)
        elif _is_parameter_form(params):
            flat = (params, result)
        else:
            raise TypeError("Expected a list of types, an ellipsis, ParamSpec, or "
                            f"Concatenate. Got {params}")
        return super().__new__(cls, origin, flat)

    def __repr__(self):
        part = _parameter_part(self)
        if not isinstance(part, list):
            return super().__repr__()
        origin = self.__origin__
        return (f"{origin.__module__}.{origin.__qualname__}"
                f"[[{_items_text(part)}], {_items_text(self.__args__[-1:])}]")

    def __reduce__(self):
        return _CallableAlias, (self.__origin__, (_parameter_part(self), self.__args__[-1]))

    def __getitem__(self, item):
        # Substitution is GenericAlias's; a ParamSpec replaced by a list of
        # types comes back as a tuple and is spliced into the flat list.
        done = super().__getitem__(item)
        *params, result = done.__args__
        if len(params) == 1 and _is_parameter_form(params[0]):
            return _CallableAlias(done.__origin__, (params[0], result))
        spliced = []
        for p in params:
            if type(p) is tuple or type(p) is list:
                spliced.extend(p)
            else:
                spliced.append(p)
        return _CallableAlias(done.__origin__, (spliced, result))


Callable.__class_getitem__ = classmethod(_CallableAlias)


# ---- collections -------------------------------------------------------------
class Collection(Sized, Iterable, Container):
    """Sized iterable containers."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__len__", "__iter__", "__contains__")


# ---- sequences ---------------------------------------------------------------

class Sequence(Reversible, Collection):
    """Read-only sequences.  __getitem__ and __len__ are abstract; iteration,
    'in', reversed(), index and count are built on them."""
    __slots__ = ()
    __abc_tpflags__ = 1 << 5        # matched by sequence patterns

    @abstractmethod
    def __getitem__(self, index):
        raise IndexError(f"{type(self).__name__} index out of range")

    def __contains__(self, value):
        return any(item is value or item == value for item in self)

    def __iter__(self):
        # Ends at the first IndexError rather than at len(self), so the
        # sequence may grow or shrink while it is iterated.
        for i in _count():
            try:
                item = self[i]
            except IndexError:
                return
            yield item

    def __reversed__(self):
        for i in range(len(self) - 1, -1, -1):
            yield self[i]

    def count(self, value):
        """How many items equal value."""
        return sum(1 for item in self if item is value or item == value)

    def index(self, value, start=0, stop=None):
        """The first index of value within [start:stop]; ValueError when it
        is absent."""
        for i in range(*slice(start, stop).indices(len(self))):
            # The range was fixed from the length at the start; a sequence
            # that shrinks while it is scanned (an item's __eq__ may delete
            # from it) runs out early, and that is a miss, not an IndexError.
            try:
                item = self[i]
            except IndexError:
                break
            if item is value or item == value:
                return i
        raise ValueError


class MutableSequence(Sequence):
    """Mutable sequences: __setitem__, __delitem__ and insert are abstract
    besides those of Sequence; append, extend, pop, remove, reverse, clear
    and += are built on them."""
    __slots__ = ()

    @abstractmethod
    def __delitem__(self, index):
        raise IndexError(f"{type(self).__name__} assignment index out of range")

    @abstractmethod
    def __setitem__(self, index, value):
        raise IndexError(f"{type(self).__name__} assignment index out of range")

    @abstractmethod
    def insert(self, index, value):
        """Put value before position index."""
        _unsupplied(self, "insert")

    def append(self, value):
        """Add value at the end."""
        self.insert(len(self), value)

    def clear(self):
        """Remove every item."""
        for i in reversed(range(len(self))):
            del self[i]

    def extend(self, values):
        """Append each item of values.  They are read whole first, so values
        may be the sequence itself."""
        for value in list(values):
            self.append(value)

    def pop(self, index=-1):
        """Remove and return the item at index (the last by default)."""
        value = self[index]
        del self[index]
        return value

    def remove(self, value):
        """Remove the first item equal to value; ValueError when absent."""
        for i, item in enumerate(self):
            if item is value or item == value:
                del self[i]
                return
        raise ValueError

    def reverse(self):
        """Reverse the items where they are."""
        lo, hi = 0, len(self) - 1
        while lo < hi:
            self[lo], self[hi] = self[hi], self[lo]
            lo += 1
            hi -= 1

    def __iadd__(self, values):
        self.extend(values)
        return self


# ---- set algebra -------------------------------------------------------------

def _as_set(owner, other):
    """other as an operand of owner's set operators: a Set as it is, any
    other iterable collected by owner._from_iterable, else NotImplemented."""
    if isinstance(other, Set):
        return other
    if isinstance(other, Iterable):
        return owner._from_iterable(other)
    return NotImplemented


def _relation(left, right, ask_sub, ask_super):
    """(left <= right, left >= right) for two Sets, from one scan of left.
    An answer not asked for comes back False, and the scan stops as soon as
    neither answer can still be True."""
    size, other_size = len(left), len(right)
    sub = ask_sub and size <= other_size
    sup = ask_super and size >= other_size
    # right lies within left exactly when no more than this many items of
    # left are missing from right.
    spare = size - other_size
    for item in left:
        if not (sub or sup):
            break
        if item not in right:
            sub = False
            spare -= 1
            sup = sup and spare >= 0
    return sub, sup


def _comparison(name, ask_sub, ask_super, verdict):
    def compare(self, other):
        if not isinstance(other, Set):
            return NotImplemented
        return verdict(*_relation(self, other, ask_sub, ask_super))

    compare.__name__, compare.__qualname__ = name, "Set." + name
    return compare


# The parts of a Venn diagram of two sets that an operator keeps.
_LEFT_ONLY, _BOTH, _RIGHT_ONLY = 1, 2, 4


def _regions(left, right, keep):
    """The items of the parts `keep` of left and right, each once."""
    for item in left:
        if keep & (_BOTH if item in right else _LEFT_ONLY):
            yield item
    if keep & _RIGHT_ONLY:
        for item in right:
            if item not in left:
                yield item


def _operator(name, keep, reflected):
    def operate(self, other):
        other = _as_set(self, other)
        if other is NotImplemented:
            return other
        left, right = (other, self) if reflected else (self, other)
        return self._from_iterable(_regions(left, right, keep))

    operate.__name__, operate.__qualname__ = name, "Set." + name
    return operate


# ---- sets --------------------------------------------------------------------

class Set(Collection):
    """Read-only sets.  __contains__, __iter__ and __len__ are abstract; the
    comparisons and set operators are built on them, and results are made
    by the _from_iterable classmethod (cls(iterable) unless overridden)."""
    __slots__ = ()

    @classmethod
    def _from_iterable(cls, it):
        return cls(it)

    def _hash(self):
        """A hash for a hashable Set subclass (use it as its __hash__).  It
        equals the hash of the frozenset with the same items, as a Set and
        that frozenset compare equal."""
        return hash(frozenset(self))

    def isdisjoint(self, other):
        """True when no item of other is in the set."""
        return not any(item in self for item in other)

    __eq__ = _comparison("__eq__", True, True, lambda sub, sup: sub and sup)
    __ge__ = _comparison("__ge__", False, True, lambda sub, sup: sup)
    __gt__ = _comparison("__gt__", True, True, lambda sub, sup: sup and not sub)
    __le__ = _comparison("__le__", True, False, lambda sub, sup: sub)
    __lt__ = _comparison("__lt__", True, True, lambda sub, sup: sub and not sup)

    __and__ = _operator("__and__", _BOTH, False)
    __rand__ = _operator("__rand__", _BOTH, True)
    __or__ = _operator("__or__", _LEFT_ONLY | _BOTH | _RIGHT_ONLY, False)
    __ror__ = _operator("__ror__", _LEFT_ONLY | _BOTH | _RIGHT_ONLY, True)
    __sub__ = _operator("__sub__", _LEFT_ONLY, False)
    __rsub__ = _operator("__rsub__", _LEFT_ONLY, True)
    __xor__ = _operator("__xor__", _LEFT_ONLY | _RIGHT_ONLY, False)
    __rxor__ = _operator("__rxor__", _LEFT_ONLY | _RIGHT_ONLY, True)


class MutableSet(Set):
    """Mutable sets: add and discard are abstract; remove, pop, clear and the
    in-place operators are built on them.  Each in-place operator reads its
    operand whole before changing the set, so the operand may be the set."""
    __slots__ = ()

    @abstractmethod
    def add(self, value):
        """Add value to the set."""
        _unsupplied(self, "add")

    @abstractmethod
    def discard(self, value):
        """Remove value from the set if it is there."""
        _unsupplied(self, "discard")

    def clear(self):
        """Remove every item."""
        for value in list(self):
            self.discard(value)

    def pop(self):
        """Remove and return some item; KeyError when the set is empty."""
        value = _first(self)
        if value is _ABSENT:
            raise KeyError
        self.discard(value)
        return value

    def remove(self, value):
        """Remove value; KeyError when it is not in the set."""
        size = len(self)
        self.discard(value)
        if len(self) == size:
            raise KeyError(value)

    def __iand__(self, other):
        other = _as_set(self, other)
        if other is NotImplemented:
            return other
        for value in list(self):
            if value not in other:
                self.discard(value)
        return self

    def __ior__(self, other):
        for value in list(other):
            self.add(value)
        return self

    def __isub__(self, other):
        for value in list(other):
            self.discard(value)
        return self

    def __ixor__(self, other):
        other = _as_set(self, other)
        if other is NotImplemented:
            return other
        for value in list(other):
            if value in self:
                self.discard(value)
            else:
                self.add(value)
        return self


# ---- mappings ----------------------------------------------------------------

def _lookup(mapping, key):
    """mapping[key], or _ABSENT when that raises KeyError."""
    try:
        return mapping[key]
    except KeyError:
        return _ABSENT


def _pairs_of(source):
    """The (key, value) pairs that update() stores from source: an object
    with keys() gives each key with source[key]; anything else is taken for
    an iterable of pairs."""
    if hasattr(source, "keys"):
        return ((key, source[key]) for key in source.keys())
    return source


class Mapping(Collection):
    """Read-only mappings.  __getitem__, __iter__ and __len__ are abstract;
    get, __contains__, the views and equality are built on them."""
    __slots__ = ()
    __abc_tpflags__ = 1 << 6        # matched by mapping patterns
    # Without this, reversed() would fall back to integer indexing.
    __reversed__ = None

    @abstractmethod
    def __getitem__(self, key):
        raise KeyError(key)

    def __contains__(self, key):
        return _lookup(self, key) is not _ABSENT

    def get(self, key, default=None):
        """self[key] when key is present, else default."""
        found = _lookup(self, key)
        return default if found is _ABSENT else found

    def items(self):
        """A set-like view of the (key, value) pairs."""
        return ItemsView(self)

    def keys(self):
        """A set-like view of the keys."""
        return KeysView(self)

    def values(self):
        """A view of the values."""
        return ValuesView(self)

    def __eq__(self, other):
        if not isinstance(other, Mapping):
            return NotImplemented
        if len(self) != len(other):
            return False
        for key in self:
            if key not in other:
                return False
            mine, theirs = self[key], other[key]
            if not (mine is theirs or mine == theirs):
                return False
        return True


class MutableMapping(Mapping):
    """Mutable mappings: __setitem__ and __delitem__ are abstract besides
    those of Mapping; pop, popitem, clear, update and setdefault are built
    on them."""
    __slots__ = ()

    @abstractmethod
    def __delitem__(self, key):
        raise KeyError(key)

    @abstractmethod
    def __setitem__(self, key, value):
        _unsupplied(self, "__setitem__")

    def clear(self):
        """Remove every item."""
        for key in list(self):
            try:
                del self[key]
            except KeyError:
                pass    # gone already, with a key deleted before it

    def pop(self, key, default=_ABSENT):
        """Remove key and return its value; without it, return default when
        given, else raise KeyError."""
        found = _lookup(self, key)
        if found is _ABSENT:
            if default is _ABSENT:
                raise KeyError(key)
            return default
        del self[key]
        return found

    def popitem(self):
        """Remove and return some (key, value) pair; KeyError when empty."""
        key = _first(self)
        if key is _ABSENT:
            raise KeyError
        value = self[key]
        del self[key]
        return key, value

    def setdefault(self, key, default=None):
        """self[key], after storing default there if key was absent."""
        found = _lookup(self, key)
        if found is _ABSENT:
            self[key] = found = default
        return found

    def update(self, other=(), /, **kwds):
        """Store the pairs of other (a mapping, an object with keys(), or an
        iterable of pairs), then those of kwds."""
        for source in (other, kwds):
            for key, value in _pairs_of(source):
                self[key] = value


# ---- mapping views -----------------------------------------------------------

class MappingView(Sized):
    """Base of the views a Mapping gives; the mapping is kept in _mapping."""
    __slots__ = ("_mapping",)
    __class_getitem__ = classmethod(_AliasType)

    def __init__(self, mapping):
        self._mapping = mapping

    def __len__(self):
        return len(self._mapping)

    def __repr__(self):
        return f"{type(self).__name__}({self._mapping!r})"


class ItemsView(MappingView, Set):
    """The (key, value) pairs of a mapping, as a set."""
    __slots__ = ()

    @classmethod
    def _from_iterable(cls, it):
        return set(it)

    def __contains__(self, item):
        key, value = item
        present = _lookup(self._mapping, key)
        return present is not _ABSENT and (present is value or present == value)

    def __iter__(self):
        mapping = self._mapping
        for key in mapping:
            yield (key, mapping[key])


class KeysView(MappingView, Set):
    """The keys of a mapping, as a set."""
    __slots__ = ()

    @classmethod
    def _from_iterable(cls, it):
        return set(it)

    def __contains__(self, key):
        return key in self._mapping

    def __iter__(self):
        yield from self._mapping


class ValuesView(MappingView, Collection):
    """The values of a mapping."""
    __slots__ = ()

    def __contains__(self, value):
        return any(present is value or present == value for present in self)

    def __iter__(self):
        mapping = self._mapping
        for key in mapping:
            yield mapping[key]


# ---- ByteString (deprecated) -------------------------------------------------

_BYTESTRING_NOTE = ("'collections.abc.ByteString' is deprecated and slated for "
                    "removal in Python 3.17")


def _warn_bytestring(depth):
    import warnings
    warnings.warn(_BYTESTRING_NOTE, DeprecationWarning, stacklevel=depth + 1)


class _WarnOnUseMeta(ABCMeta):
    # Deriving from ByteString and isinstance() against it warn; issubclass()
    # stays quiet, as the ABC machinery itself asks it whenever Sequence
    # looks through its subclasses.
    def __new__(mcls, name, bases, namespace, /, **kwds):
        if any(isinstance(base, _WarnOnUseMeta) for base in bases):
            _warn_bytestring(2)
        return super().__new__(mcls, name, bases, namespace, **kwds)

    def __instancecheck__(cls, instance):
        _warn_bytestring(2)
        return super().__instancecheck__(instance)


class ByteString(Sequence, metaclass=_WarnOnUseMeta):
    """Sequences of bytes (deprecated: use Buffer, or a union of bytes and
    bytearray)."""
    __slots__ = ()

# Names still served for old code; reading one warns.
_retired = {"ByteString": ByteString}
del ByteString


def _fetch_retired(module, name):
    """The retired object `name`, for the module __getattr__ of `module`;
    the warning points at the code two frames up, which asked for it."""
    try:
        found = _retired[name]
    except KeyError:
        raise AttributeError(f"module {module!r} has no attribute {name!r}") from None
    _warn_bytestring(3)
    return found


def __getattr__(name):
    return _fetch_retired(__name__, name)


# ---- the builtin classes -----------------------------------------------------

# The ABCs with no shape hook that builtin classes belong to.  Everything
# else a builtin class satisfies (Iterator, Generator, Coroutine, Buffer,
# Reversible, ...) its methods already show.  One row per ABC, in the order
# the ABCs are defined above.
for _abc, _classes in (
    (Sequence, (memoryview, range, str, tuple)),
    (MutableSequence, (bytearray, list)),
    (Set, (frozenset,)),
    (MutableSet, (set,)),
    (Mapping, (type(type.__dict__),)),
    (MutableMapping, (dict,)),
    (ItemsView, (type({}.items()),)),
    (KeysView, (type({}.keys()),)),
    (ValuesView, (type({}.values()),)),
    (_retired["ByteString"], (bytearray, bytes)),
):
    for _cls in _classes:
        _abc.register(_cls)

for _name in __all__:
    (globals().get(_name) or _retired[_name]).__module__ = "collections.abc"
del _abc, _classes, _cls, _name

# os does not import this module (that would slow down every `import os`),
# so its environment mappings are registered here when os came first; os
# registers them itself when it comes second.
import sys as _sys
_os = _sys.modules.get("os")
if _os is not None and hasattr(_os, "environb"):
    MutableMapping.register(type(_os.environ))
del _os, _sys
