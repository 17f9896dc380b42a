"""Registration of pickle support: reducer functions per class, the
reconstruction helpers that reductions name, and the extension-code tables."""

# How this module is put together.
#   * State is five plain dicts, all module globals that other code reads
#     directly: `dispatch_table` (class -> reducer) for pickle and copy, and
#     the extension tables shared with the native pickler and unpickler:
#     `_extension_registry` (module, name) -> code, `_inverted_registry`
#     code -> (module, name), `_extension_cache` code -> loaded object.
#   * Reconstruction: `__newobj__` and `__newobj_ex__` are the callables the
#     protocol-2+ reduction of `object` names; `_reconstructor` rebuilds what
#     the protocol 0/1 reduction (`_reduce_ex`) describes. All three are
#     looked up by name from pickles and from the object methods, so their
#     names are fixed.
#   * `_reduce_ex` splits an instance into its innermost natively laid out
#     ancestor (`_native_layout_of`) and that ancestor's view of the value.
#   * `_slotnames` collects and caches the `__slots__` names of a class,
#     spelled as attribute lookup sees them (`_attribute_spelling`).
#   * Reducers for complex numbers and `X | Y` unions are installed at the
#     end. The module only defines things when imported: it is frozen and
#     may be loaded early, so heavier imports wait until they are needed.

__all__ = ["pickle", "constructor", "add_extension", "remove_extension", "clear_extension_cache"]

dispatch_table = {}

_extension_registry = {}
_inverted_registry = {}
_extension_cache = {}


def constructor(object):
    """Check that `object` can serve as a constructor (it must be callable)."""
    if not callable(object):
        raise TypeError("constructors must be callable")


def pickle(type, function, constructor_ob=None):
    """Use `function` to reduce instances of `type` when pickling or copying."""
    if not callable(function):
        raise TypeError("reduction functions must be callable")
    dispatch_table[type] = function
    if constructor_ob is not None:
        constructor(constructor_ob)


# ---- rebuilding objects ----------------------------------------------------

def __newobj__(cls, *args):
    return cls.__new__(cls, *args)


def __newobj_ex__(cls, args, kwargs):
    return cls.__new__(cls, *args, **kwargs)


def _reconstructor(cls, base, state):
    # `base` is the native ancestor chosen by _reduce_ex and `state` its
    # value (None when that ancestor is object).
    if base is object:
        return object.__new__(cls)
    made = base.__new__(cls, state)
    # The value goes to the ancestor's initialiser too, when one below
    # object defines it (a mutable native value is filled in there).
    for klass in base.__mro__:
        if "__init__" in klass.__dict__:
            if klass is not object:
                klass.__init__(made, state)
            break
    return made


# ---- protocol 0 and 1 ------------------------------------------------------

_RUNTIME_CLASS_BIT = 1 << 9    # __flags__ bit of classes made at run time


def _native_layout_of(cls):
    """The class whose native constructor lays out instances of cls: up
    the chain of layout bases (__base__) to the first class the runtime
    defines itself. object when cls adds nothing to a plain object."""
    while cls.__flags__ & _RUNTIME_CLASS_BIT:
        cls = cls.__base__
    return cls


def _declares_slots(cls):
    # True when some class of cls's MRO names slots of its own.
    return any(klass.__dict__.get("__slots__") for klass in cls.__mro__)


def _reduce_ex(self, proto):
    # The class decides everything: which native ancestor's value is
    # carried (object: none), and whether slots without __getstate__ make
    # the instance unpicklable at this protocol. Only the state is asked of
    # the instance, and it is left out when empty.
    cls = type(self)
    base = _native_layout_of(cls)
    if base is cls and base is not object:
        raise TypeError(f"cannot pickle {cls.__name__!r} object")
    if cls.__getstate__ is object.__getstate__ and _declares_slots(cls):
        raise TypeError(f"cannot pickle {cls.__name__!r} object: a class that defines __slots__ "
                        f"without defining __getstate__ cannot be pickled with protocol {proto}")
    rebuild = (cls, base, None if base is object else base(self))
    state = self.__getstate__()
    return (_reconstructor, rebuild, state) if state else (_reconstructor, rebuild)


# ---- slot names ------------------------------------------------------------

def _attribute_spelling(owner, name):
    # A slot named "__x" in class _Owner is stored as "_Owner__x"; names
    # that also end in "__", and classes named only by underscores, keep
    # the name as written.
    if name.startswith("__") and not name.endswith("__"):
        bare = owner.__name__.lstrip("_")
        if bare:
            return "_" + bare + name
    return name


def _slotnames(cls):
    """The list of slot attribute names of cls and its bases, cached on
    the class as __slotnames__."""
    cached = cls.__dict__.get("__slotnames__")
    if cached is not None:
        return cached

    found = []
    for klass in cls.__mro__:
        declared = klass.__dict__.get("__slots__", ())
        if isinstance(declared, str):
            declared = (declared,)
        for name in declared:
            if name != "__dict__" and name != "__weakref__":
                found.append(_attribute_spelling(klass, name))
    try:
        cls.__slotnames__ = found
    except Exception:
        pass  # a class that refuses new attributes just goes uncached
    return found


# ---- extension codes -------------------------------------------------------

def add_extension(module, name, code):
    """Give the global `module.name` the extension code `code`."""
    code = int(code)
    if code < 1 or code > 0x7FFFFFFF:
        raise ValueError("code out of range")
    # The two tables always agree, so the forward one answers for both.
    key = (module, name)
    held = _extension_registry.get(key)
    if held == code:
        return                      # the same registration again
    if held is not None:
        raise ValueError(f"key {key} is already registered with code {held}")
    if code in _inverted_registry:
        raise ValueError(f"code {code} is already in use for key {_inverted_registry[code]}")
    _extension_registry[key] = code
    _inverted_registry[code] = key


def remove_extension(module, name, code):
    """Withdraw the extension code `code` from `module.name`."""
    key = (module, name)
    if _extension_registry.get(key) != code:
        raise ValueError(f"key {key} is not registered with code {code}")
    del _extension_registry[key]
    _inverted_registry.pop(code, None)
    _extension_cache.pop(code, None)


def clear_extension_cache():
    """Forget the objects loaded so far for extension codes."""
    _extension_cache.clear()


# ---- reducers for native classes -------------------------------------------

def _complex_parts(z):
    return complex, (z.real, z.imag)


def _union_members(u):
    # Rebuilt by or-ing the members together again.
    from functools import reduce
    from operator import or_
    return reduce, (or_, u.__args__)


pickle(complex, _complex_parts)
pickle(type(int | str), _union_members)
