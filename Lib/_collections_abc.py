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
# * Collection ABCs (Set, Mapping, Sequence and their mutable kinds) give
#   their mixin methods in terms of the few abstract ones.  A Set builds new
#   sets through the documented _from_iterable classmethod; the views of a
#   Mapping keep the mapping they show in _mapping.
# * Callable[...] makes a _CallableAlias, a GenericAlias whose __args__ are
#   the flattened parameter types followed by the result type.
# * ByteString is kept out of the module namespace: it lives in _retired and
#   the module __getattr__ hands it out with a DeprecationWarning.
# * The builtin types (including the iterator and view types, found from
#   sample objects) are registered in one table at the end.

from abc import ABCMeta, abstractmethod

_AliasType = type(list[int])
_FunctionType = type(lambda: None)

__all__ = [
    "AsyncGenerator", "AsyncIterable", "AsyncIterator", "Awaitable", "Buffer", "ByteString",
    "Callable", "Collection", "Container", "Coroutine", "Generator", "Hashable", "ItemsView",
    "Iterable", "Iterator", "KeysView", "Mapping", "MappingView", "MutableMapping",
    "MutableSequence", "MutableSet", "Reversible", "Sequence", "Set", "Sized", "ValuesView",
]


# ---- recognising a class by the methods it supplies -------------------------

def _supplies(klass, names):
    """True when each name is found along klass's MRO with a value other than
    None; NotImplemented otherwise (so that registration still counts)."""
    mro = klass.__mro__
    for name in names:
        for base in mro:
            found = base.__dict__
            if name in found:
                if found[name] is None:
                    return NotImplemented
                break
        else:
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
        return 0


class Sized(metaclass=ABCMeta):
    """Objects that support len()."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__len__")

    @abstractmethod
    def __len__(self):
        return 0


class Container(metaclass=ABCMeta):
    """Objects that support the 'in' operator."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__contains__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __contains__(self, item):
        return False


class Iterable(metaclass=ABCMeta):
    """Objects that give an iterator through __iter__."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__iter__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __iter__(self):
        return iter(())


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
        return iter(())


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
        raise _exception_from(typ, val, tb)

    def close(self):
        try:
            self.throw(GeneratorExit)
        except (GeneratorExit, StopIteration):
            return
        raise RuntimeError("generator ignored GeneratorExit")


def _exception_from(typ, val, tb):
    # The exception that the three-argument form of throw() describes.
    exc = typ() if val is None else val
    if tb is not None:
        exc = exc.with_traceback(tb)
    return exc


class Callable(metaclass=ABCMeta):
    """Objects that can be called."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__call__")

    @abstractmethod
    def __call__(self, *args, **kwds):
        return False


class Buffer(metaclass=ABCMeta):
    """Objects that expose their memory through the buffer protocol."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__buffer__")

    @abstractmethod
    def __buffer__(self, flags, /):
        raise NotImplementedError


# ---- asynchronous protocols --------------------------------------------------

class Awaitable(metaclass=ABCMeta):
    """Objects usable in an await expression."""
    __slots__ = ()
    __subclasshook__ = _ShapeHook("__await__")
    __class_getitem__ = classmethod(_AliasType)

    @abstractmethod
    def __await__(self):
        return iter(())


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
        raise _exception_from(typ, val, tb)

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
        raise NotImplementedError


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
        raise _exception_from(typ, val, tb)

    async def aclose(self):
        try:
            await self.athrow(GeneratorExit)
        except (GeneratorExit, StopAsyncIteration):
            return
        raise RuntimeError("asynchronous generator ignored GeneratorExit")


# ---- Callable[...] -------------------------------------------------------------

# Classes of typing whose instances stand for a whole parameter list.
_SIGNATURE_FORMS = frozenset({"ParamSpec", "_ConcatenateGenericAlias"})


def _is_signature_form(arg):
    if arg is Ellipsis:
        return True
    kind = type(arg)
    return kind.__name__ in _SIGNATURE_FORMS and kind.__module__ == "typing"


def _arg_repr(arg):
    # How a type is written inside Callable[[...], ...].
    if arg is Ellipsis:
        return "..."
    if isinstance(arg, type) and not isinstance(arg, _AliasType):
        if arg.__module__ == "builtins":
            return arg.__qualname__
        return f"{arg.__module__}.{arg.__qualname__}"
    if isinstance(arg, _FunctionType):
        return arg.__name__
    return repr(arg)


def _parameter_part(alias):
    # The first subscript item of a Callable alias: a list of types or a
    # parameter form.  (A function, as GenericAlias sends unknown attribute
    # names on to its origin.)
    args = alias.__args__
    if len(args) == 2 and _is_signature_form(args[0]):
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
        elif _is_signature_form(params):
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
        shown = ", ".join(map(_arg_repr, part))
        return (f"{origin.__module__}.{origin.__qualname__}"
                f"[[{shown}], {_arg_repr(self.__args__[-1])}]")

    def __reduce__(self):
        return _CallableAlias, (self.__origin__, (_parameter_part(self), self.__args__[-1]))

    def __getitem__(self, item):
        # Substitution is GenericAlias's; a ParamSpec replaced by a list of
        # types comes back as a tuple and is spliced into the flat list.
        done = super().__getitem__(item)
        *params, result = done.__args__
        if len(params) == 1 and _is_signature_form(params[0]):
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


class Set(Collection):
    """Read-only sets.  __contains__, __iter__ and __len__ are abstract; the
    comparisons and set operators are built on them, and results are made
    by the _from_iterable classmethod (cls(iterable) unless overridden)."""
    __slots__ = ()

    @classmethod
    def _from_iterable(cls, it):
        return cls(it)

    def __le__(self, other):
        if not isinstance(other, Set):
            return NotImplemented
        if len(self) > len(other):
            return False
        for item in self:
            if item not in other:
                return False
        return True

    def __lt__(self, other):
        if not isinstance(other, Set):
            return NotImplemented
        return len(self) < len(other) and self.__le__(other)

    def __ge__(self, other):
        if not isinstance(other, Set):
            return NotImplemented
        if len(self) < len(other):
            return False
        for item in other:
            if item not in self:
                return False
        return True

    def __gt__(self, other):
        if not isinstance(other, Set):
            return NotImplemented
        return len(self) > len(other) and self.__ge__(other)

    def __eq__(self, other):
        if not isinstance(other, Set):
            return NotImplemented
        return len(self) == len(other) and self.__le__(other)

    def isdisjoint(self, other):
        """True when no item of other is in the set."""
        for item in other:
            if item in self:
                return False
        return True

    def __and__(self, other):
        if not isinstance(other, Iterable):
            return NotImplemented
        return self._from_iterable(item for item in other if item in self)

    __rand__ = __and__

    def __or__(self, other):
        if not isinstance(other, Iterable):
            return NotImplemented
        return self._from_iterable(_chain(self, other))

    __ror__ = __or__

    def __sub__(self, other):
        if not isinstance(other, Set):
            if not isinstance(other, Iterable):
                return NotImplemented
            other = self._from_iterable(other)
        return self._from_iterable(item for item in self if item not in other)

    def __rsub__(self, other):
        if not isinstance(other, Set):
            if not isinstance(other, Iterable):
                return NotImplemented
            other = self._from_iterable(other)
        return self._from_iterable(item for item in other if item not in self)

    def __xor__(self, other):
        if not isinstance(other, Set):
            if not isinstance(other, Iterable):
                return NotImplemented
            other = self._from_iterable(other)
        return self._from_iterable(_chain((item for item in self if item not in other),
                                          (item for item in other if item not in self)))

    __rxor__ = __xor__

    def _hash(self):
        """A hash for a hashable Set subclass (use it as its __hash__).  It
        equals the hash of the frozenset with the same items, as a Set and
        that frozenset compare equal."""
        return hash(frozenset(self))


def _chain(first, second):
    yield from first
    yield from second


class MutableSet(Set):
    """Mutable sets: add and discard are abstract; remove, pop, clear and the
    in-place operators are built on them."""
    __slots__ = ()

    @abstractmethod
    def add(self, value):
        """Add value to the set."""
        raise NotImplementedError

    @abstractmethod
    def discard(self, value):
        """Remove value from the set if it is there."""
        raise NotImplementedError

    def remove(self, value):
        """Remove value; KeyError when it is not in the set."""
        if value not in self:
            raise KeyError(value)
        self.discard(value)

    def pop(self):
        """Remove and return some item; KeyError when the set is empty."""
        for value in self:
            break
        else:
            raise KeyError
        self.discard(value)
        return value

    def clear(self):
        """Remove every item."""
        while True:
            try:
                self.pop()
            except KeyError:
                return

    def __ior__(self, other):
        for value in other:
            self.add(value)
        return self

    def __iand__(self, other):
        for value in self - other:
            self.discard(value)
        return self

    def __ixor__(self, other):
        if other is self:
            self.clear()
            return self
        if not isinstance(other, Set):
            other = self._from_iterable(other)
        for value in other:
            if value in self:
                self.discard(value)
            else:
                self.add(value)
        return self

    def __isub__(self, other):
        if other is self:
            self.clear()
            return self
        for value in other:
            self.discard(value)
        return self


# The mixin methods use this to tell "no default given" from any value.
_NO_DEFAULT = object()


class Mapping(Collection):
    """Read-only mappings.  __getitem__, __iter__ and __len__ are abstract;
    get, __contains__, the views and equality are built on them."""
    __slots__ = ()
    __abc_tpflags__ = 1 << 6        # matched by mapping patterns

    @abstractmethod
    def __getitem__(self, key):
        raise KeyError

    def get(self, key, default=None):
        """self[key] when key is present, else default."""
        try:
            return self[key]
        except KeyError:
            return default

    def __contains__(self, key):
        try:
            self[key]
        except KeyError:
            return False
        return True

    def keys(self):
        """A set-like view of the keys."""
        return KeysView(self)

    def items(self):
        """A set-like view of the (key, value) pairs."""
        return ItemsView(self)

    def values(self):
        """A view of the values."""
        return ValuesView(self)

    def __eq__(self, other):
        if not isinstance(other, Mapping):
            return NotImplemented
        return dict(self.items()) == dict(other.items())

    # Without this, reversed() would fall back to integer indexing.
    __reversed__ = None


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


class ItemsView(MappingView, Set):
    """The (key, value) pairs of a mapping, as a set."""
    __slots__ = ()

    @classmethod
    def _from_iterable(cls, it):
        return set(it)

    def __contains__(self, item):
        key, value = item
        try:
            present = self._mapping[key]
        except KeyError:
            return False
        return present is value or present == value

    def __iter__(self):
        mapping = self._mapping
        for key in mapping:
            yield (key, mapping[key])


class ValuesView(MappingView, Collection):
    """The values of a mapping."""
    __slots__ = ()

    def __contains__(self, value):
        for present in self:
            if present is value or present == value:
                return True
        return False

    def __iter__(self):
        mapping = self._mapping
        for key in mapping:
            yield mapping[key]


class MutableMapping(Mapping):
    """Mutable mappings: __setitem__ and __delitem__ are abstract besides
    those of Mapping; pop, popitem, clear, update and setdefault are built
    on them."""
    __slots__ = ()

    @abstractmethod
    def __setitem__(self, key, value):
        raise KeyError

    @abstractmethod
    def __delitem__(self, key):
        raise KeyError

    def pop(self, key, default=_NO_DEFAULT):
        """Remove key and return its value; without it, return default when
        given, else raise KeyError."""
        try:
            value = self[key]
        except KeyError:
            if default is _NO_DEFAULT:
                raise
            return default
        del self[key]
        return value

    def popitem(self):
        """Remove and return some (key, value) pair; KeyError when empty."""
        for key in self:
            break
        else:
            raise KeyError
        value = self[key]
        del self[key]
        return key, value

    def clear(self):
        """Remove every item."""
        while True:
            try:
                self.popitem()
            except KeyError:
                return

    def update(self, other=(), /, **kwds):
        """Store the pairs of other (a mapping, an object with keys(), or an
        iterable of pairs), then those of kwds."""
        if isinstance(other, Mapping):
            for key in other:
                self[key] = other[key]
        elif hasattr(other, "keys"):
            for key in other.keys():
                self[key] = other[key]
        else:
            for key, value in other:
                self[key] = value
        for key, value in kwds.items():
            self[key] = value

    def setdefault(self, key, default=None):
        """self[key], after storing default there if key was absent."""
        try:
            return self[key]
        except KeyError:
            self[key] = default
        return default


class Sequence(Reversible, Collection):
    """Read-only sequences.  __getitem__ and __len__ are abstract; iteration,
    'in', reversed(), index and count are built on them."""
    __slots__ = ()
    __abc_tpflags__ = 1 << 5        # matched by sequence patterns

    @abstractmethod
    def __getitem__(self, index):
        raise IndexError

    def __iter__(self):
        # Indexes until IndexError, so a sequence may change length meanwhile.
        i = 0
        try:
            while True:
                item = self[i]
                yield item
                i += 1
        except IndexError:
            return

    def __contains__(self, value):
        for item in self:
            if item is value or item == value:
                return True
        return False

    def __reversed__(self):
        for i in range(len(self) - 1, -1, -1):
            yield self[i]

    def index(self, value, start=0, stop=None):
        """The first index of value within [start:stop]; ValueError when it
        is absent."""
        if start is None:
            start = 0
        elif start < 0:
            start = max(len(self) + start, 0)
        if stop is not None and stop < 0:
            stop += len(self)
        i = start
        while stop is None or i < stop:
            try:
                item = self[i]
            except IndexError:
                break
            if item is value or item == value:
                return i
            i += 1
        raise ValueError

    def count(self, value):
        """How many items equal value."""
        n = 0
        for item in self:
            if item is value or item == value:
                n += 1
        return n


class MutableSequence(Sequence):
    """Mutable sequences: __setitem__, __delitem__ and insert are abstract
    besides those of Sequence; append, extend, pop, remove, reverse, clear
    and += are built on them."""
    __slots__ = ()

    @abstractmethod
    def __setitem__(self, index, value):
        raise IndexError

    @abstractmethod
    def __delitem__(self, index):
        raise IndexError

    @abstractmethod
    def insert(self, index, value):
        """Put value before position index."""
        raise IndexError

    def append(self, value):
        """Add value at the end."""
        self.insert(len(self), value)

    def clear(self):
        """Remove every item."""
        while True:
            try:
                self.pop()
            except IndexError:
                return

    def reverse(self):
        """Reverse the items where they are."""
        lo, hi = 0, len(self) - 1
        while lo < hi:
            self[lo], self[hi] = self[hi], self[lo]
            lo += 1
            hi -= 1

    def extend(self, values):
        """Append each item of values."""
        if values is self:
            values = list(values)
        for value in values:
            self.append(value)

    def pop(self, index=-1):
        """Remove and return the item at index (the last by default)."""
        value = self[index]
        del self[index]
        return value

    def remove(self, value):
        """Remove the first item equal to value; ValueError when absent."""
        del self[self.index(value)]

    def __iadd__(self, values):
        self.extend(values)
        return self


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

def _builtin_kinds():
    """Pairs (ABC, builtin classes) registered at import."""
    def gen():
        yield

    async def coro():
        pass

    async def agen():
        yield

    d = {}
    iterated = (b"", bytearray(), "", (), [], set(), frozenset(), range(0), range(1 << 70),
                d, d.keys(), d.values(), d.items(), reversed(d), reversed(d.values()),
                reversed(d.items()), reversed([]), reversed(range(0)), zip())
    c = coro()
    c.close()
    return (
        (Iterator, {type(iter(obj)) for obj in iterated}),
        (Generator, (type(gen()),)),
        (Coroutine, (type(c),)),
        (AsyncGenerator, (type(agen()),)),
        (Set, (frozenset,)),
        (MutableSet, (set,)),
        (Mapping, (type(type.__dict__),)),
        (MutableMapping, (dict,)),
        (KeysView, (type(d.keys()),)),
        (ValuesView, (type(d.values()),)),
        (ItemsView, (type(d.items()),)),
        (Sequence, (tuple, str, range, memoryview)),
        (MutableSequence, (list, bytearray)),
        (_retired["ByteString"], (bytes, bytearray)),
        (Buffer, (bytes, bytearray, memoryview)),
    )


for _abc, _classes in _builtin_kinds():
    for _cls in _classes:
        _abc.register(_cls)
    _abc.__module__ = "collections.abc"
for _abc in (Hashable, Sized, Container, Iterable, Reversible, Callable, Awaitable,
             AsyncIterable, AsyncIterator, Collection, MappingView):
    _abc.__module__ = "collections.abc"
del _abc, _classes, _cls, _builtin_kinds
