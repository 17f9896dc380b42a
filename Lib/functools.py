"""Tools for functions and callables: wrappers, caching, partial
application, comparison helpers and single dispatch."""

# How it fits together: partial, reduce, Placeholder and the caching engine
# are native (_functools); this file adds what is plain Python around them.
# - lru_cache hands each function to the native wrapper together with
#   CacheInfo, the tuple type its statistics come back as.
# - partialmethod keeps (func, args, keywords) and hands out partial objects
#   when looked up, chosen by the kind of func: a staticmethod's function as
#   is, a classmethod bound to the class, a descriptor bound to the
#   instance, and otherwise func with a leading Placeholder for the first
#   argument of the call.
# - singledispatch returns an object of its own class (binding as a method,
#   like a function) around a table of implementations by type; the table
#   keeps a memo of choices per class that is replaced whenever the ABC
#   cache token moves on or the table grows. singledispatchmethod keeps a
#   table of its own whose entries say how to call each implementation.
# - total_ordering describes each comparison by its direction and whether
#   equality passes it, and derives a missing one from a defined one by
#   negating and adding or dropping equality.

from _functools import partial, reduce, Placeholder, _lru_cache_wrapper
import _abc

__all__ = ['update_wrapper', 'wraps', 'WRAPPER_ASSIGNMENTS', 'WRAPPER_UPDATES',
           'total_ordering', 'cache', 'cmp_to_key', 'lru_cache', 'reduce',
           'partial', 'partialmethod', 'singledispatch', 'singledispatchmethod',
           'cached_property', 'Placeholder']

_GenericAlias = type(list[int])
_UnionType = type(int | str)
_MappingProxy = type(type.__dict__)


# -- wrappers ------------------------------------------------------------

# What update_wrapper copies from the wrapped function, and which of the
# wrapper's dictionaries it updates from the wrapped function's.
WRAPPER_ASSIGNMENTS = ('__module__', '__name__', '__qualname__', '__doc__',
                       '__annotate__', '__type_params__')
WRAPPER_UPDATES = ('__dict__',)


def update_wrapper(wrapper, wrapped, assigned=WRAPPER_ASSIGNMENTS,
                   updated=WRAPPER_UPDATES):
    """Make wrapper look like wrapped: copy the `assigned` attributes that
    wrapped has, update the `updated` dictionaries, and set __wrapped__.
    Returns wrapper."""
    for name in assigned:
        try:
            value = getattr(wrapped, name)
        except AttributeError:
            continue
        setattr(wrapper, name, value)
    for name in updated:
        getattr(wrapper, name).update(getattr(wrapped, name, {}))
    # Set last, so a __wrapped__ copied in with __dict__ does not win.
    wrapper.__wrapped__ = wrapped
    return wrapper


def wraps(wrapped, assigned=WRAPPER_ASSIGNMENTS, updated=WRAPPER_UPDATES):
    """Decorator form of update_wrapper()."""
    return partial(update_wrapper, wrapped=wrapped,
                   assigned=assigned, updated=updated)


# -- total_ordering --------------------------------------------------------

# Each ordering operator by two facts: the direction it looks (is self below
# other, or above it) and whether equal values pass it.
_ORDERINGS = {
    '__lt__': ('below', False),
    '__le__': ('below', True),
    '__gt__': ('above', False),
    '__ge__': ('above', True),
}


def _defines(cls, op):
    # A class defines op when the first class along its MRO that has op in
    # its namespace is not object (whose comparisons only answer identity).
    for klass in cls.__mro__:
        if op in klass.__dict__:
            return klass is not object
    return False


def _steps(source, target):
    # What it takes to get target from source's result r: negate r when the
    # directions differ (which also swaps whether equality passes), then
    # 'or ==' to let equal values pass, 'and !=' to keep them out, or
    # nothing when equality already comes out right.
    (src_dir, src_eq), (dst_dir, dst_eq) = _ORDERINGS[source], _ORDERINGS[target]
    negate = src_dir != dst_dir
    has_eq = src_eq != negate
    if has_eq == dst_eq:
        return negate, None
    return negate, 'or ==' if dst_eq else 'and !='


def _preference(source, target):
    # Lower is better: first a derivation without a call to == or !=, then
    # one without a negation.
    negate, equality = _steps(source, target)
    return (equality is not None, negate)


def _derived_op(source, target):
    negate, equality = _steps(source, target)

    def compare(self, other):
        r = getattr(type(self), source)(self, other)
        if r is NotImplemented:
            return r
        if negate:
            r = not r
        if equality == 'or ==':
            return r or self == other
        if equality == 'and !=':
            return r and self != other
        return r
    compare.__name__ = compare.__qualname__ = target
    compare.__doc__ = "Return %s, derived from %s." % (target, source)
    return compare


def total_ordering(cls):
    """Class decorator filling in the missing ordering methods from those
    (of __lt__, __le__, __gt__, __ge__) the class defines."""
    present = [op for op in _ORDERINGS if _defines(cls, op)]
    if not present:
        raise ValueError('must define at least one ordering operation: < > <= >=')
    # Each missing operator is built on the defined one it is reached from
    # most directly (see _preference); ties go to the earlier one above.
    for op in _ORDERINGS:
        if op not in present:
            source = min(present, key=lambda p: _preference(p, op))
            setattr(cls, op, _derived_op(source, op))
    return cls


# -- cmp_to_key -----------------------------------------------------------

# How each comparison of two keys reads the sign of the comparison
# function's answer for their objects.
_SIGN_TESTS = (
    ('__eq__', lambda sign: sign == 0),
    ('__ne__', lambda sign: sign != 0),
    ('__lt__', lambda sign: sign < 0),
    ('__gt__', lambda sign: sign > 0),
    ('__le__', lambda sign: sign <= 0),
    ('__ge__', lambda sign: sign >= 0),
)


class _CmpKey:
    """A sort key made by cmp_to_key(): obj, ordered by the comparison
    function. Keys compare only with keys and are not hashable."""

    __hash__ = None
    __slots__ = ('obj', '_cmp')

    def __init__(self, cmp, obj):
        self._cmp = cmp
        self.obj = obj


def _sign_method(name, test):
    def compare(self, other):
        if not isinstance(other, _CmpKey):
            return NotImplemented
        return test(self._cmp(self.obj, other.obj))
    compare.__name__ = name
    compare.__qualname__ = '_CmpKey.' + name
    return compare


for _name, _test in _SIGN_TESTS:
    setattr(_CmpKey, _name, _sign_method(_name, _test))
del _name, _test


class _KeyFunction:
    # What cmp_to_key() returns: calling it wraps a value in a key. It is no
    # descriptor, so it can sit in a class body and still take one argument.
    __slots__ = ('_cmp',)

    def __init__(self, cmp):
        self._cmp = cmp

    def __call__(self, obj):
        return _CmpKey(self._cmp, obj)


def cmp_to_key(mycmp):
    """Turn an old-style comparison function into a key function."""
    return _KeyFunction(mycmp)


# -- lru_cache ------------------------------------------------------------

class CacheInfo(tuple):
    """The statistics of a cached function: hits, misses, maxsize, currsize."""

    __slots__ = ()
    _fields = ('hits', 'misses', 'maxsize', 'currsize')

    def __new__(cls, hits, misses, maxsize, currsize):
        return tuple.__new__(cls, (hits, misses, maxsize, currsize))

    hits = property(lambda self: self[0], doc="calls answered from the cache")
    misses = property(lambda self: self[1], doc="calls that ran the function")
    maxsize = property(lambda self: self[2], doc="the bound on the cache, or None")
    currsize = property(lambda self: self[3], doc="entries in the cache now")

    def __repr__(self):
        return "CacheInfo(hits=%r, misses=%r, maxsize=%r, currsize=%r)" % tuple(self)

    def _asdict(self):
        return dict(zip(self._fields, self))

    def __getnewargs__(self):
        return tuple(self)


def _bound_or_function(first):
    # lru_cache's first argument is one of three things: None (no bound),
    # an int (the bound; below zero counts as zero), or the function itself
    # for the bare @lru_cache form (with the default bound). Returns
    # (function or None, bound).
    if first is None:
        return None, None
    if isinstance(first, int):
        return None, first if first > 0 else 0
    if callable(first):
        return first, 128
    raise TypeError('Expected first argument to be an integer, a callable, or None')


def lru_cache(maxsize=128, typed=False):
    """Decorator caching a function's results by its arguments, keeping at
    most maxsize of the most recently used (no bound when None). With typed
    true, arguments of different types are cached apart (1 and 1.0).

    The cached function has cache_info(), cache_clear() and
    cache_parameters(); the arguments must be hashable."""
    func, bound = _bound_or_function(maxsize)
    # typed counts by its truth in either form, and is reported as given.
    if func is None:
        return partial(_cached, maxsize=bound, typed=typed)
    return _cached(func, bound, typed)


def _cached(func, maxsize, typed):
    # The native wrapper does the caching; the parameters it was made with
    # are handed back as a fresh dict each time they are asked for.
    wrapper = _lru_cache_wrapper(func, maxsize, typed, CacheInfo)
    wrapper.cache_parameters = {'maxsize': maxsize, 'typed': typed}.copy
    return update_wrapper(wrapper, func)


def cache(user_function, /):
    """An unbounded lru_cache(maxsize=None)."""
    return _cached(user_function, None, False)


# Marks an attribute that is absent.
_MISSING = object()


def _bound_method_type():
    class Probe:
        def f(self):
            pass
    return type(Probe().f)


# Bound methods are already bound: partialmethod treats them as plain
# callables, not as descriptors to bind again.
_BoundMethod = _bound_method_type()


# -- partialmethod ----------------------------------------------------------

def _fill_placeholders(stored, given):
    # Put the given arguments into the Placeholder slots of stored, in
    # order; what is left over goes at the end.
    if Placeholder not in stored:
        return stored + tuple(given)
    given = iter(given)
    merged = []
    for arg in stored:
        if arg is Placeholder:
            arg = next(given, Placeholder)
        merged.append(arg)
    merged.extend(given)
    return tuple(merged)


class partialmethod:
    """A descriptor with partial's effect for methods: the stored arguments
    come after self (or cls) when the method is called."""

    __class_getitem__ = classmethod(_GenericAlias)

    def __init__(self, func, /, *args, **keywords):
        if not callable(func) and not hasattr(func, "__get__"):
            raise TypeError("{!r} is not callable or a descriptor".format(func))
        if args and args[-1] is Placeholder:
            raise TypeError("trailing Placeholders are not allowed")
        if isinstance(func, partialmethod):
            args = _fill_placeholders(func.args, args)
            keywords = {**func.keywords, **keywords}
            func = func.func
        self.func = func
        self.args = args
        self.keywords = keywords

    def __repr__(self):
        parts = [repr(self.func)]
        parts.extend(repr(a) for a in self.args)
        parts.extend("%s=%r" % item for item in self.keywords.items())
        cls = type(self)
        return "%s.%s(%s)" % (cls.__module__, cls.__qualname__, ", ".join(parts))

    def __get__(self, obj, cls=None):
        # What comes back depends on the kind of target and on whether an
        # instance is at hand, not on what the target's __get__ returns.
        func = self.func
        if isinstance(func, staticmethod):
            # Neither the instance nor the class takes part.
            return partial(func.__func__, *self.args, **self.keywords)
        if isinstance(func, classmethod):
            owner = type(obj) if cls is None else cls
            return self._after(func.__get__(obj, owner), owner)
        binder = getattr(type(func), "__get__", None)
        if obj is None or binder is None or isinstance(func, _BoundMethod):
            # Looked up on the class, or a callable that does not bind
            # (an already bound method included): the first argument of the
            # call, or the instance through the partial's own binding, goes
            # in front of the stored arguments.
            return self._self_first().__get__(obj, cls)
        # A descriptor looked up on an instance (a function, a partial, a
        # cached function, ...): its binding is called with the stored
        # arguments after the call's own.
        bound = binder(func, obj, cls)
        return self._after(bound, getattr(bound, "__self__", _MISSING))

    def _after(self, bound, owner):
        result = partial(bound, *self.args, **self.keywords)
        if owner is not _MISSING:
            # Answers __self__ as the bound method it stands for would.
            result.__self__ = owner
        return result

    def _self_first(self):
        # A leading Placeholder takes the first argument of the call; the
        # stored Placeholders take the ones after it, in order. Without
        # stored arguments the first argument is already in place.
        if self.args:
            head = partial(self.func, Placeholder, *self.args, **self.keywords)
        else:
            head = partial(self.func, **self.keywords)
        if self.__isabstractmethod__:
            head.__isabstractmethod__ = True
        return head

    @property
    def __isabstractmethod__(self):
        return getattr(self.func, "__isabstractmethod__", False)


# -- single dispatch --------------------------------------------------------

def _is_dispatch_type(obj):
    if isinstance(obj, type):
        return True
    if isinstance(obj, _UnionType):
        return all(isinstance(arg, type) for arg in obj.__args__)
    return False


def _subclass_or_false(cls, base):
    try:
        return issubclass(cls, base)
    except TypeError:
        return False


def _pick(cls, registry):
    # The implementation for cls: an exact entry, else the most specific
    # registered base. Bases on cls's own MRO are ordered by it; among
    # bases that are only virtual a tie is an error.
    impl = registry.get(cls)
    if impl is not None:
        return impl
    matches = [t for t in registry if _subclass_or_false(cls, t)]
    best = [t for t in matches
            if not any(o is not t and _subclass_or_false(o, t) for o in matches)]
    if not best:
        return None
    if len(best) > 1:
        mro = cls.__mro__
        on_mro = [t for t in best if t in mro]
        if on_mro:
            best = [min(on_mro, key=mro.index)]
        else:
            raise RuntimeError("Ambiguous dispatch: {} or {}".format(best[0], best[1]))
    return registry[best[0]]


def _annotated_type(func):
    # The annotation of the first parameter of func, for @register.
    ann = getattr(func, "__annotations__", None) or {}
    for name, value in ann.items():
        if name == "return":
            continue
        if isinstance(value, str):
            scope = getattr(getattr(func, "__func__", func), "__globals__", {})
            value = eval(value, scope)
        return name, value
    return None


class _TypeTable:
    """Implementations keyed by type, with a memo of the choices made."""

    # The memo holds only while the table and the ABC registrations stay
    # as they were: it is tagged with the ABC cache token it was filled
    # under, and a new token or a new entry (which clears the tag) starts
    # a fresh one.
    __slots__ = ('entries', 'memo', 'memo_token')

    def __init__(self, default):
        self.entries = {object: default}
        self.memo = None
        self.memo_token = None

    def lookup(self, cls):
        token = _abc.get_cache_token()
        if token == self.memo_token:
            impl = self.memo.get(cls)
            if impl is not None:
                return impl
        else:
            from weakref import WeakKeyDictionary
            self.memo = WeakKeyDictionary()
            self.memo_token = token
        impl = _pick(cls, self.entries)
        try:
            self.memo[cls] = impl
        except TypeError:
            pass
        return impl

    def add(self, cls, impl):
        for member in cls.__args__ if isinstance(cls, _UnionType) else (cls,):
            self.entries[member] = impl
        self.memo_token = None


def _register_with(add, cls, func):
    # register()'s argument forms: (type, func), (type) as a decorator, or
    # (func) with its first parameter annotated. add(type, func) stores.
    if _is_dispatch_type(cls):
        if func is None:
            return lambda f: _register_with(add, cls, f)
    else:
        if func is not None:
            raise TypeError("Invalid first argument to `register()`. "
                            f"{cls!r} is not a class or union type.")
        func = cls
        found = _annotated_type(func)
        if found is None:
            raise TypeError(
                f"Invalid first argument to `register()`: {func!r}. "
                "Use either `@register(some_class)` or plain `@register` "
                "on an annotated function.")
        argname, cls = found
        if not _is_dispatch_type(cls):
            if isinstance(cls, _UnionType):
                raise TypeError(f"Invalid annotation for {argname!r}. "
                                f"{cls!r} not all arguments are classes.")
            raise TypeError(f"Invalid annotation for {argname!r}. "
                            f"{cls!r} is not a class.")
    add(cls, func)
    return func


def _no_argument(label):
    return TypeError(f"{label} requires at least 1 positional argument")


# Which type a call dispatches on: the first argument's __class__ rather
# than type(), so that an object standing in for another (a proxy whose
# __class__ answers with the class it stands for) is dispatched as that
# class.
def _dispatch_type(arg):
    return arg.__class__


class _GenericFunction:
    """A function made generic by singledispatch: calls go to the
    implementation registered for the class of the first argument."""

    # update_wrapper fills the instance dictionary with the names, doc and
    # __wrapped__ of the default implementation.

    def __init__(self, default):
        self._table = _TypeTable(default)
        update_wrapper(self, default)

    def __call__(self, /, *args, **kwargs):
        if not args:
            raise _no_argument(self.__dict__.get('__name__', repr(self.__wrapped__)))
        return self._table.lookup(_dispatch_type(args[0]))(*args, **kwargs)

    def register(self, cls, func=None):
        """Register func as the implementation for cls (a class or a union
        of classes); with func omitted, a decorator. cls may also be a
        function whose first parameter is annotated with the type."""
        return _register_with(self._table.add, cls, func)

    def dispatch(self, cls):
        """The implementation chosen for an argument of type cls."""
        return self._table.lookup(cls)

    @property
    def registry(self):
        """A read-only view of the implementations by type."""
        return _MappingProxy(self._table.entries)

    def __get__(self, obj, owner=None):
        # Stored in a class it becomes a method, as a plain function would.
        if obj is None:
            return self
        return _BoundMethod(self, obj)

    def __reduce__(self):
        # Pickled by reference, found again under its qualified name.
        return self.__qualname__


def singledispatch(func):
    """Make func a generic function dispatching on the type of its first
    argument; implementations for other types are added with register()."""
    return _GenericFunction(func)


# How a singledispatchmethod calls an implementation found for a lookup,
# decided once when it is registered.
_CALL_AS_IS, _CALL_WITH_CLASS, _CALL_BOUND = range(3)


class singledispatchmethod:
    """singledispatch for methods: dispatches on the first argument after
    self or cls. Works over functions, classmethods and staticmethods."""

    def __init__(self, func):
        if not callable(func) and not hasattr(func, "__get__"):
            raise TypeError(f"{func!r} is not callable or a descriptor")
        self.func = func
        self._table = _TypeTable(self._entry(func))

    @staticmethod
    def _entry(impl):
        # Unwrap staticmethod and classmethod here, so a call needs no
        # descriptor protocol for them.
        if isinstance(impl, staticmethod):
            return (_CALL_AS_IS, impl.__func__)
        if isinstance(impl, classmethod):
            return (_CALL_WITH_CLASS, impl.__func__)
        return (_CALL_BOUND, impl)

    def _add(self, cls, impl):
        self._table.add(cls, self._entry(impl))

    def register(self, cls, method=None):
        """Register an implementation, as singledispatch's register()."""
        return _register_with(self._add, cls, method)

    def __get__(self, obj, cls=None):
        return _BoundDispatcher(self, obj, cls)

    def _call(self, obj, owner, args, kwargs):
        if not args:
            raise _no_argument(getattr(self.func, "__name__", repr(self.func)))
        how, impl = self._table.lookup(_dispatch_type(args[0]))
        if how == _CALL_AS_IS:
            return impl(*args, **kwargs)
        if how == _CALL_WITH_CLASS:
            return impl(type(obj) if owner is None else owner, *args, **kwargs)
        return impl.__get__(obj, owner)(*args, **kwargs)

    @property
    def __isabstractmethod__(self):
        return getattr(self.func, "__isabstractmethod__", False)


class _BoundDispatcher:
    """A singledispatchmethod as looked up on an instance or a class."""

    # The lookup's own state sits in slots; the instance dictionary holds
    # what update_wrapper copies from the method's function (__name__,
    # __doc__, __wrapped__, ...), so those read as they would on a wrapper.
    __slots__ = ('_method', '_obj', '_owner', '__dict__')

    def __init__(self, method, obj, owner):
        self._method = method
        self._obj = obj
        self._owner = owner
        update_wrapper(self, method.func)

    def __call__(self, /, *args, **kwargs):
        return self._method._call(self._obj, self._owner, args, kwargs)

    def register(self, cls, method=None):
        """Register an implementation, as singledispatch's register()."""
        return self._method.register(cls, method)

    @property
    def __isabstractmethod__(self):
        return self._method.__isabstractmethod__


# -- cached_property ----------------------------------------------------------

class cached_property:
    """A property computed once per instance and then kept in the instance's
    __dict__ (so deleting the attribute recomputes it)."""

    # Only __get__ is defined, so once the value sits in the instance's
    # __dict__ under the same name, attribute lookup finds it there and
    # this descriptor is not asked again.

    __class_getitem__ = classmethod(_GenericAlias)

    def __init__(self, func):
        self.func = func
        self.__module__ = func.__module__
        self.__doc__ = func.__doc__
        self.attrname = None  # given by __set_name__

    def __set_name__(self, owner, name):
        known = self.attrname
        if known is not None and known != name:
            raise TypeError(
                "Cannot assign the same cached_property to two different names "
                f"({known!r} and {name!r}).")
        self.attrname = name

    def __get__(self, instance, owner=None):
        if instance is None:
            return self
        if self.attrname is None:
            raise TypeError(
                "Cannot use cached_property instance without calling __set_name__ on it.")
        return self._keep(instance, self.func(instance))

    def _keep(self, instance, value):
        # Store value in instance's __dict__ and return it; an instance
        # without a __dict__, or with one that takes no assignment, cannot
        # cache.
        name = self.attrname
        kind = type(instance).__name__
        try:
            namespace = instance.__dict__
        except AttributeError:
            problem = (f"No '__dict__' attribute on {kind!r} "
                       f"instance to cache {name!r} property.")
        else:
            try:
                namespace[name] = value
                return value
            except TypeError:
                problem = (f"The '__dict__' attribute on {kind!r} instance does "
                           f"not support item assignment for caching {name!r} property.")
        raise TypeError(problem) from None
