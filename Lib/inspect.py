"""Look inside live objects: what kind of thing an object is, its members,
the signature of a callable, its source text, and the frames of the stack."""

# Layout of this module, read top to bottom:
#
# 1. Kinds.  The CO_* code flags, the GEN_/CORO_/AGEN_ state names and the
#    is...() predicates.  The generator and coroutine predicates look
#    beneath the bound-method and functools.partial layers (_layers) and
#    test the code flags of the Python function they find there; any
#    other callable, whatever attributes it carries, makes none of them
#    true (markcoroutinefunction aside).  isabstract reads the
#    type flag the runtime keeps for classes with abstract methods.
#    markcoroutinefunction records callables in an identity registry held
#    through weak references.  _wrapper_links walks __wrapped__ chains for
#    unwrap and signature(), finding loops with a checkpoint link that
#    moves ahead at doubling distances.
# 2. Attributes.  getattr_static reads class MROs and namespaces through
#    type's own descriptors for them, and instance dictionaries through the
#    native "__dict__" descriptor of the class chain, so that no user hook
#    runs; getmembers, classify_class_attrs and getclasstree build on plain
#    dir()/getattr or on that static walk.
# 3. Signatures.  Parameter, Signature and BoundArguments are small value
#    objects; a Parameter is one record tuple and a Signature an ordered
#    read-only name table of them, compared through a shape in which
#    keyword-only parameters are sorted by name.  Unpickling goes through
#    _revive, which puts the saved state back without the checks of
#    __init__.  signature() hands the callable to _SignatureReader, which
#    walks its wrapper chain to the link that settles the answer (one with
#    __signature__, or a bound method), then picks a reader method for
#    that link from a table keyed by the types in the MRO of its type:
#    Python functions are read from their code object, native callables
#    from their text signature
#    (tokenised and parsed by _TextParser), classes from the user-written
#    metaclass __call__, __new__ or __init__, partial objects by replaying
#    their stored arguments onto the target's signature, anything else
#    through its type's __call__.  Readers build plain Signature objects;
#    from_callable converts for a subclass.
#    Binding fills positional slots by position, then walks the remaining
#    parameters once for keywords.
# 4. Older argument views (getfullargspec, getcallargs, getargvalues,
#    getclosurevars) and the annotation formatters.
# 5. Source.  A module names its file, a class the module it belongs to,
#    and anything else reaches a code object by the steps in _CODE_STEPS
#    and takes the code's file name.  getmodule falls back to scanning
#    sys.modules, newest entry first, for a module whose normalised file
#    matches (nothing is cached between calls).
#    Source lines come from linecache for any file getsourcefile accepts;
#    the extent of a def, class or lambda is taken from the syntax tree of
#    the whole file (_SourceMap, kept per file and per list of lines), with
#    a token scan (BlockFinder) as the fallback for text that does not
#    parse.  getcomments reads the comment lines at the top of a module's
#    file or directly above a definition.
# 6. Frames and stack records, then the run states of generators,
#    coroutines and async generators, and BufferFlags.

import builtins
import collections
import collections.abc
import enum
import functools
import os
import sys
import types
from keyword import iskeyword

import annotationlib
from annotationlib import Format, ForwardRef, get_annotations

__all__ = [
    "AGEN_CLOSED", "AGEN_CREATED", "AGEN_RUNNING", "AGEN_SUSPENDED",
    "ArgInfo", "Attribute", "BlockFinder", "BoundArguments", "BufferFlags",
    "CORO_CLOSED", "CORO_CREATED", "CORO_RUNNING", "CORO_SUSPENDED",
    "CO_ASYNC_GENERATOR", "CO_COROUTINE", "CO_GENERATOR", "CO_HAS_DOCSTRING",
    "CO_ITERABLE_COROUTINE", "CO_METHOD", "CO_NESTED", "CO_NEWLOCALS",
    "CO_NOFREE", "CO_OPTIMIZED", "CO_VARARGS", "CO_VARKEYWORDS",
    "ClosureVars", "FrameInfo", "FullArgSpec",
    "GEN_CLOSED", "GEN_CREATED", "GEN_RUNNING", "GEN_SUSPENDED",
    "Parameter", "Signature", "TPFLAGS_IS_ABSTRACT", "Traceback",
    "classify_class_attrs", "cleandoc", "currentframe", "findsource",
    "formatannotation", "formatannotationrelativeto", "formatargvalues",
    "get_annotations", "getabsfile", "getargvalues", "getasyncgenlocals",
    "getasyncgenstate", "getattr_static", "getblock", "getcallargs",
    "getclasstree", "getclosurevars", "getcomments", "getcoroutinelocals",
    "getcoroutinestate", "getdoc", "getfile", "getframeinfo",
    "getfullargspec", "getgeneratorlocals", "getgeneratorstate",
    "getinnerframes", "getlineno", "getmembers", "getmembers_static",
    "getmodule", "getmodulename", "getmro", "getouterframes", "getsource",
    "getsourcefile", "getsourcelines", "indentsize", "isabstract",
    "isasyncgen", "isasyncgenfunction", "isawaitable", "isbuiltin",
    "isclass", "iscode", "iscoroutine", "iscoroutinefunction",
    "isdatadescriptor", "isframe", "isfunction", "isgenerator",
    "isgeneratorfunction", "isgetsetdescriptor", "ismemberdescriptor",
    "ismethod", "ismethoddescriptor", "ismethodwrapper", "ismodule",
    "ispackage", "isroutine", "istraceback", "markcoroutinefunction",
    "signature", "stack", "trace", "unwrap",
]


# ---------------------------------------------------------------------------
# 1. Kinds of objects

# Bits of code.co_flags.
CO_OPTIMIZED = 0x1
CO_NEWLOCALS = 0x2
CO_VARARGS = 0x4
CO_VARKEYWORDS = 0x8
CO_NESTED = 0x10
CO_GENERATOR = 0x20
CO_NOFREE = 0x40
CO_COROUTINE = 0x80
CO_ITERABLE_COROUTINE = 0x100
CO_ASYNC_GENERATOR = 0x200
CO_HAS_DOCSTRING = 0x4000000
CO_METHOD = 0x8000000

# Bit of type.__flags__ set on classes with unimplemented abstract methods.
TPFLAGS_IS_ABSTRACT = 1 << 20

GEN_CREATED, GEN_RUNNING = "GEN_CREATED", "GEN_RUNNING"
GEN_SUSPENDED, GEN_CLOSED = "GEN_SUSPENDED", "GEN_CLOSED"
CORO_CREATED, CORO_RUNNING = "CORO_CREATED", "CORO_RUNNING"
CORO_SUSPENDED, CORO_CLOSED = "CORO_SUSPENDED", "CORO_CLOSED"
AGEN_CREATED, AGEN_RUNNING = "AGEN_CREATED", "AGEN_RUNNING"
AGEN_SUSPENDED, AGEN_CLOSED = "AGEN_SUSPENDED", "AGEN_CLOSED"


def ismodule(object):
    """True for module objects."""
    return isinstance(object, types.ModuleType)


def ispackage(object):
    """True for a module that is a package (it has a __path__)."""
    return isinstance(object, types.ModuleType) and hasattr(object, "__path__")


def isclass(object):
    """True for classes, including native types."""
    return isinstance(object, type)


def isfunction(object):
    """True for functions written in Python (def and lambda)."""
    return isinstance(object, types.FunctionType)


def ismethod(object):
    """True for methods bound to an object."""
    return isinstance(object, types.MethodType)


def isbuiltin(object):
    """True for native functions and native methods bound to an object."""
    return isinstance(object, types.BuiltinFunctionType)


def ismethodwrapper(object):
    """True for bound slot methods of native types, like (1).__add__."""
    return isinstance(object, types.MethodWrapperType)


def iscode(object):
    """True for code objects."""
    return isinstance(object, types.CodeType)


def isframe(object):
    """True for frame objects."""
    return isinstance(object, types.FrameType)


def istraceback(object):
    """True for traceback objects."""
    return isinstance(object, types.TracebackType)


def isgenerator(object):
    """True for generator iterators."""
    return isinstance(object, types.GeneratorType)


def iscoroutine(object):
    """True for coroutine objects made by async def functions."""
    return isinstance(object, types.CoroutineType)


def isasyncgen(object):
    """True for asynchronous generator iterators."""
    return isinstance(object, types.AsyncGeneratorType)


def _plain_callable(object):
    # Functions, methods and classes: the descriptor predicates leave them
    # out even though their types define __get__.
    return isinstance(object, (type, types.MethodType, types.FunctionType))


def ismethoddescriptor(object):
    """True for objects whose type has __get__ but neither __set__ nor
    __delete__, except classes, methods and functions."""
    if _plain_callable(object):
        return False
    kind = type(object)
    return (hasattr(kind, "__get__") and not hasattr(kind, "__set__")
            and not hasattr(kind, "__delete__"))


def isdatadescriptor(object):
    """True for objects whose type has __set__ or __delete__, except
    classes, methods and functions."""
    if _plain_callable(object):
        return False
    kind = type(object)
    return hasattr(kind, "__set__") or hasattr(kind, "__delete__")


def ismemberdescriptor(object):
    """True for the descriptors that __slots__ entries create."""
    return isinstance(object, types.MemberDescriptorType)


def isgetsetdescriptor(object):
    """True for getset descriptors of native types."""
    return isinstance(object, types.GetSetDescriptorType)


# Routines recognised by type: Python functions, bound methods, native
# functions and bound slot methods.  Unbound native methods come in several
# types and are recognised as method descriptors instead.
_ROUTINE_TYPES = (types.FunctionType, types.MethodType,
                  types.BuiltinFunctionType, types.MethodWrapperType)


def isroutine(object):
    """True for any function or method, Python or native."""
    return isinstance(object, _ROUTINE_TYPES) or ismethoddescriptor(object)


def isabstract(object):
    """True for a class that still has abstract methods."""
    # The runtime keeps the type flag in step with the class's
    # __abstractmethods__ record: set while it names anything.
    return isinstance(object, type) and bool(object.__flags__ & TPFLAGS_IS_ABSTRACT)


# The attribute through which a layer around a callable reaches it.
_LAYER_TARGETS = {types.MethodType: "__func__", functools.partial: "func"}


def _layers(object):
    # object, then what each bound method or partial layer around it calls.
    while True:
        yield object
        target = _LAYER_TARGETS.get(type(object))
        if target is None:
            for kind, attr in _LAYER_TARGETS.items():
                if isinstance(object, kind):
                    target = attr
                    break
            else:
                return
        object = getattr(object, target)


def _core_flags(object):
    # co_flags of the Python function at the core of object (beneath its
    # bound method and partial layers), 0 when the core is anything else:
    # only a function's code object says how calling it behaves.
    *_, core = _layers(object)
    return core.__code__.co_flags if isinstance(core, types.FunctionType) else 0


def isgeneratorfunction(object):
    """True for functions (or methods, or partials of them) whose call
    makes a generator."""
    return bool(_core_flags(object) & CO_GENERATOR)


def isasyncgenfunction(object):
    """True for functions whose call makes an asynchronous generator."""
    return bool(_core_flags(object) & CO_ASYNC_GENERATOR)


class _AwaitableMakers:
    """The callables markcoroutinefunction() was given, by identity.  Each
    is held weakly where its type allows, so marking keeps nothing alive;
    an entry whose object has gone is dropped by the weak reference's
    callback (unless the id was reused and marked again meanwhile)."""

    def __init__(self):
        self._by_id = {}              # id -> weak reference (or the object)

    def add(self, obj):
        import weakref
        key = id(obj)
        try:
            holder = weakref.ref(obj, lambda gone: self._forget(key, gone))
        except TypeError:
            holder = lambda: obj
        self._by_id[key] = holder

    def _forget(self, key, gone):
        if self._by_id.get(key) is gone:
            del self._by_id[key]

    def _recorded(self, obj):
        holder = self._by_id.get(id(obj))
        return holder is not None and holder() is obj

    def __contains__(self, obj):
        # A mark reaches as far as an attribute set on the object would:
        # a marked class covers its subclasses and the instances of all.
        classes = _mro_of(type(obj))
        if issubclass(type(obj), type):
            classes = _mro_of(obj) + classes
        return self._recorded(obj) or any(map(self._recorded, classes))


_awaitable_makers = _AwaitableMakers()


def markcoroutinefunction(func):
    """Make iscoroutinefunction() report True for func (a sync function
    that returns an awaitable); returns func."""
    # Bound methods are made afresh on each attribute access, so a method
    # is recorded through the function it binds.
    _awaitable_makers.add(func.__func__ if ismethod(func) else func)
    return func


def iscoroutinefunction(object):
    """True for async def functions, methods and partials of them, and for
    functions marked with markcoroutinefunction()."""
    return (any(layer in _awaitable_makers for layer in _layers(object))
            or bool(_core_flags(object) & CO_COROUTINE))


def isawaitable(object):
    """True for objects an await expression accepts."""
    if iscoroutine(object):
        return True
    if isgenerator(object) and object.gi_code.co_flags & CO_ITERABLE_COROUTINE:
        return True
    return isinstance(object, collections.abc.Awaitable)


# Beyond this many __wrapped__ links unwrap gives up: an object that makes
# a new wrapper on every access never closes a loop it could detect.
_LONGEST_WRAPPER_CHAIN = 1 << 14


def _wrapper_links(func):
    # func, then each object its __wrapped__ links lead to, in turn.  A
    # loop is caught by keeping one checkpoint link and comparing each new
    # link with it by identity; the checkpoint moves forward after 1, 2,
    # 4, ... links, so a loop of any length is met within a few rounds
    # while only two links are held at a time.
    checkpoint, stride, walked = func, 1, 0
    link = func
    for _ in range(_LONGEST_WRAPPER_CHAIN):
        yield link
        link = getattr(link, "__wrapped__", _NOT_FOUND)
        if link is _NOT_FOUND:
            return
        if link is checkpoint:
            break
        walked += 1
        if walked == stride:
            checkpoint, stride, walked = link, stride * 2, 0
    raise ValueError(f"wrapper loop when unwrapping {func!r}")


def unwrap(func, *, stop=None):
    """Go from func through its __wrapped__ links to the innermost object,
    stopping early at an object for which stop(obj) is true."""
    for link in _wrapper_links(func):
        if stop is not None and stop(link):
            break
    return link



# ---------------------------------------------------------------------------
# 2. Attributes and class structure

_NOT_FOUND = object()


def getmro(cls):
    """The classes cls.__mro__ lists, as a tuple."""
    return cls.__mro__


# A class's MRO and namespace as type stores them.  The plain spellings
# (cls.__mro__, vars(cls)) look in the metaclass first, where a property or
# a __getattribute__ could run; getattr_static and the walks built on it
# promise to run no such code, so both are read through the descriptors
# type itself holds for them.
_TYPE_SLOTS = vars(type)


def _mro_of(cls):
    # cls's MRO, or () when cls is no class.  Whether it is one is judged
    # by its real type, which no __class__ property can disguise.
    if not issubclass(type(cls), type):
        return ()
    return _TYPE_SLOTS["__mro__"].__get__(cls, type)


def _type_dict(cls):
    return _TYPE_SLOTS["__dict__"].__get__(cls, type)


def _find_in_classes(classes, name):
    # The first class __dict__ entry for name along the given classes.
    for cls in classes:
        namespace = _type_dict(cls)
        if name in namespace:
            return namespace[name]
    return _NOT_FOUND


# The descriptor types the runtime makes for instance dictionaries; their
# __get__ is native and hands out the dictionary itself.
_NATIVE_DESCRIPTORS = (types.GetSetDescriptorType, types.MemberDescriptorType)


def _instance_namespace(obj):
    # The dictionary behind obj's attributes, read through the native
    # "__dict__" descriptor its class chain provides.  A chain that puts
    # something else there (a property, say) would run code, and a chain
    # without one gives its instances no dictionary: both yield {}.
    access = _find_in_classes(_mro_of(type(obj)), "__dict__")
    if not isinstance(access, _NATIVE_DESCRIPTORS):
        return {}
    try:
        namespace = access.__get__(obj, type(obj))
    except (AttributeError, TypeError):
        return {}
    return namespace if isinstance(namespace, dict) else {}


def _overrides_instance(value):
    # Whether value's type makes it a data descriptor (__get__ together
    # with __set__ or __delete__), which wins over the instance dictionary.
    protocol = {name for namespace in map(_type_dict, _mro_of(type(value)))
                for name in ("__get__", "__set__", "__delete__") if name in namespace}
    return "__get__" in protocol and len(protocol) > 1


def getattr_static(obj, attr, default=_NOT_FOUND):
    """Find attr on obj the way attribute lookup would, but without calling
    descriptors, __getattr__ or __getattribute__."""
    # type(obj), not isinstance(): a __class__ property must not run.
    if issubclass(type(obj), type):
        # A class: its own chain first, then what its metaclass provides.
        found = _find_in_classes(_mro_of(obj), attr)
        if found is _NOT_FOUND:
            found = _find_in_classes(_mro_of(type(obj)), attr)
    else:
        found = _find_in_classes(_mro_of(type(obj)), attr)
        if found is _NOT_FOUND or not _overrides_instance(found):
            own = _instance_namespace(obj)
            if attr in own:
                found = own[attr]
    if found is not _NOT_FOUND:
        return found
    if default is not _NOT_FOUND:
        return default
    raise AttributeError(attr)


def _sorted_pairs(found, predicate):
    return [(name, found[name]) for name in sorted(found)
            if predicate is None or predicate(found[name])]


def getmembers(object, predicate=None):
    """The attributes of object that getattr reads, as (name, value) pairs
    in name order; with a predicate, only the values it accepts."""
    found = {}
    for name in dir(object):
        try:
            found[name] = getattr(object, name)
        except AttributeError:
            # dir() of a class can list a name whose descriptor refuses to
            # be read through the class (a DynamicClassAttribute does so on
            # purpose); the member is then the object stored under it.
            if isinstance(object, type):
                stored = getattr_static(object, name, _NOT_FOUND)
                if stored is not _NOT_FOUND:
                    found[name] = stored
    return _sorted_pairs(found, predicate)


def getmembers_static(object, predicate=None):
    """Like getmembers(), but values come from getattr_static()."""
    found = {}
    for name in dir(object):
        value = getattr_static(object, name, _NOT_FOUND)
        if value is not _NOT_FOUND:
            found[name] = value
    return _sorted_pairs(found, predicate)


Attribute = collections.namedtuple("Attribute", "name kind defining_class object")


def classify_class_attrs(cls):
    """Describe each name in dir(cls) as Attribute(name, kind,
    defining_class, object); kind is 'class method', 'static method',
    'property', 'method' or 'data'."""
    own_chain = _mro_of(cls)
    meta_chain = _mro_of(type(cls))
    described = []
    for name in dir(cls):
        home = None
        raw = _NOT_FOUND
        for chain in (own_chain, meta_chain):
            for entry in chain:
                namespace = _type_dict(entry)
                if name in namespace:
                    home, raw = entry, namespace[name]
                    break
            if home is not None:
                break
        try:
            fetched = getattr(cls, name)
        except AttributeError:
            fetched = _NOT_FOUND
        if raw is _NOT_FOUND:
            if fetched is _NOT_FOUND:
                continue
            raw = fetched
        if isinstance(raw, staticmethod):
            kind, value = "static method", raw
        elif isinstance(raw, classmethod) or (
                isinstance(raw, types.ClassMethodDescriptorType)
                and isinstance(fetched, types.BuiltinMethodType) and isclass(fetched.__self__)):
            # Native class methods: their lookup on the class binds them to it.
            kind, value = "class method", raw
        elif isinstance(raw, property):
            kind, value = "property", raw
        else:
            value = raw if fetched is _NOT_FOUND else fetched
            kind = "method" if isroutine(value) else "data"
        described.append(Attribute(name, kind, home, value))
    return described


def getclasstree(classes, unique=False):
    """Nest classes by inheritance: an entry is (class, bases), and the list
    right after an entry holds the subclasses of its class.  With unique
    true a class with several bases sits under only one of them."""
    members = dict.fromkeys(classes)

    def placed_under(cls):
        # The bases cls is shown under.  With unique, the bases after the
        # first one that is itself a member are left out.
        bases = cls.__bases__
        if unique:
            firsts = [at for at, base in enumerate(bases) if base in members]
            if firsts:
                bases = bases[:firsts[0] + 1]
        return bases

    homes = {cls: placed_under(cls) for cls in members}
    # Every base in the order it first turns up; those that are not
    # members head their own part of the tree, like members with no bases.
    bases_met = dict.fromkeys(base for bases in homes.values() for base in bases)
    tops = [cls for cls, bases in homes.items() if not bases]
    tops += [base for base in bases_met if base not in members]

    def level(heads):
        entries = []
        for cls in sorted(heads, key=lambda c: (c.__module__, c.__name__)):
            entries.append((cls, cls.__bases__))
            below = [sub for sub, bases in homes.items() if cls in bases]
            if below:
                entries.append(level(below))
        return entries
    return level(tops)


# ---------------------------------------------------------------------------
# 3. Signatures

class _empty:
    """Marks a parameter default, parameter annotation or return annotation
    that is absent."""


# Stand-in for "argument not given" in the replace() methods.
_KEEP = object()


class _ParameterKind(enum.IntEnum):
    POSITIONAL_ONLY = 0
    POSITIONAL_OR_KEYWORD = 1
    VAR_POSITIONAL = 2
    KEYWORD_ONLY = 3
    VAR_KEYWORD = 4

    def __str__(self):
        return self.name

    @property
    def description(self):
        return _KIND_WORDS[self]


# Short name for the kinds in the code below.
_Kind = _ParameterKind


_KIND_WORDS = {
    _Kind.POSITIONAL_ONLY: "positional-only",
    _Kind.POSITIONAL_OR_KEYWORD: "positional or keyword",
    _Kind.VAR_POSITIONAL: "variadic positional",
    _Kind.KEYWORD_ONLY: "keyword-only",
    _Kind.VAR_KEYWORD: "variadic keyword",
}

_FILLED_BY_POSITION = (_Kind.POSITIONAL_ONLY, _Kind.POSITIONAL_OR_KEYWORD)
_VARIADIC = (_Kind.VAR_POSITIONAL, _Kind.VAR_KEYWORD)


def _implicit_number(name):
    # Comprehension code objects name their hidden argument ".0".
    return name[:1] == "." and name[1:].isdigit()


class Parameter:
    """One parameter of a Signature: its name, kind, default and
    annotation.  Parameters are immutable; replace() makes changed copies."""

    # One record tuple (name, kind, default, annotation): equality, hashing
    # and pickling all work on it whole.
    __slots__ = ("_fields",)

    POSITIONAL_ONLY = _Kind.POSITIONAL_ONLY
    POSITIONAL_OR_KEYWORD = _Kind.POSITIONAL_OR_KEYWORD
    VAR_POSITIONAL = _Kind.VAR_POSITIONAL
    KEYWORD_ONLY = _Kind.KEYWORD_ONLY
    VAR_KEYWORD = _Kind.VAR_KEYWORD

    empty = _empty

    def __init__(self, name, kind, *, default=_empty, annotation=_empty):
        try:
            kind = _ParameterKind(kind)
        except ValueError:
            raise ValueError(f"value {kind!r} is not a valid Parameter.kind")
        if default is not _empty and kind in (_Kind.VAR_POSITIONAL, _Kind.VAR_KEYWORD):
            raise ValueError(f"{kind.description} parameters cannot have default values")
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not a {type(name).__name__}")
        if _implicit_number(name):
            if kind is not _Kind.POSITIONAL_OR_KEYWORD:
                raise ValueError("implicit arguments must be passed as positional or keyword"
                                 f" arguments, not {kind.description}")
            kind = _Kind.POSITIONAL_ONLY
            name = "implicit" + name[1:]
        if not name.isidentifier() or iskeyword(name):
            raise ValueError(f"{name!r} is not a valid parameter name")
        self._load(name, kind, default, annotation)

    def _load(self, name, kind, default, annotation):
        self._fields = (name, kind, default, annotation)

    name = property(lambda self: self._fields[0])
    kind = property(lambda self: self._fields[1])
    default = property(lambda self: self._fields[2])
    annotation = property(lambda self: self._fields[3])

    def replace(self, *, name=_KEEP, kind=_KEEP, annotation=_KEEP, default=_KEEP):
        """A copy of this parameter with the given fields changed."""
        name, kind, default, annotation = (
            old if new is _KEEP else new
            for new, old in zip((name, kind, default, annotation), self._fields))
        return type(self)(name, kind, default=default, annotation=annotation)

    __replace__ = replace

    def __reduce__(self):
        return _revive, (type(self), *self._fields)

    def _as_text(self, quote_strings=True):
        name, kind, default, annotation = self._fields
        parts = [_STARS.get(kind, ""), name]
        if annotation is not _empty:
            parts.append(": " + formatannotation(annotation,
                                                 quote_annotation_strings=quote_strings))
        if default is not _empty:
            # PEP 8 spacing: "x=1" bare, "x: int = 1" with an annotation.
            parts.append((" = " if annotation is not _empty else "=") + repr(default))
        return "".join(parts)

    def __str__(self):
        return self._as_text()

    def __repr__(self):
        return f'<{type(self).__name__} "{self}">'

    def __eq__(self, other):
        if isinstance(other, Parameter):
            return self._fields == other._fields
        return NotImplemented

    def __hash__(self):
        return hash(self._fields)


# What a variadic parameter's text starts with.
_STARS = {_Kind.VAR_POSITIONAL: "*", _Kind.VAR_KEYWORD: "**"}


def _revive(cls, *state):
    # Unpickling and copying of Parameter and Signature objects: the saved
    # state goes straight back in, as it was checked when first made.
    made = cls.__new__(cls)
    made._load(*state)
    return made


# The two layouts of Signature.format: what opens the text, what comes
# between parameters and what closes it.
_ON_ONE_LINE = ("(", ", ", ")")
_ONE_PER_LINE = ("(\n    ", ",\n    ", "\n)")


def _markers_between(before, after):
    # The bare "/" and "*" that go between a parameter of kind before and
    # one of kind after (None stands for the ends of the list): "/" closes
    # the positional-only run, "*" opens a keyword-only run that no *args
    # introduced.
    if before is _Kind.POSITIONAL_ONLY and after is not _Kind.POSITIONAL_ONLY:
        yield "/"
    if after is _Kind.KEYWORD_ONLY and (before is None or before in _FILLED_BY_POSITION):
        yield "*"


class Signature:
    """The parameters of a callable and its return annotation.  Signatures
    are immutable; replace() makes changed copies."""

    # A read-only name -> Parameter table, in parameter order, and the
    # return annotation.
    __slots__ = ("_table", "_returns")

    empty = _empty

    def __init__(self, parameters=None, *, return_annotation=_empty):
        given = () if parameters is None else parameters
        self._load(_checked_parameters(given), return_annotation)

    def _load(self, params, returns):
        self._table = types.MappingProxyType({param.name: param for param in params})
        self._returns = returns

    @property
    def parameters(self):
        return self._table

    @property
    def return_annotation(self):
        return self._returns

    # -- text

    def format(self, *, max_width=None, quote_annotation_strings=True):
        """The signature as text, like "(a, /, b=1, *, c) -> int".  With
        max_width, a text longer than that puts one parameter per line."""
        items = []
        before = None
        for param in self._table.values():
            items.extend(_markers_between(before, param.kind))
            items.append(param._as_text(quote_annotation_strings))
            before = param.kind
        items.extend(_markers_between(before, None))

        def laid_out(layout):
            opening, between, closing = layout
            return opening + between.join(items) + closing
        text = laid_out(_ON_ONE_LINE)
        if max_width is not None and len(text) > max_width:
            text = laid_out(_ONE_PER_LINE)
        if self._returns is not _empty:
            note = formatannotation(self._returns,
                                    quote_annotation_strings=quote_annotation_strings)
            text = f"{text} -> {note}"
        return text

    def __str__(self):
        return self.format()

    def __repr__(self):
        return f"<{type(self).__name__} {self}>"

    # -- binding

    def bind(self, /, *args, **kwargs):
        """Map args and kwargs to the parameters as a call would; a
        TypeError says what does not fit."""
        return self._assign(args, kwargs, partial=False)

    def bind_partial(self, /, *args, **kwargs):
        """Like bind(), but missing required arguments are allowed."""
        return self._assign(args, kwargs, partial=True)

    def _assign(self, args, kwargs, partial):
        params = tuple(self._table.values())
        # Parameter kinds never go back, so the ones positional arguments
        # can fill lead the list.
        slots = [param for param in params if param.kind in _FILLED_BY_POSITION]
        filled = slots[:len(args)]
        values = {param.name: value for param, value in zip(filled, args)}
        for param in filled:
            if param.kind is _Kind.POSITIONAL_OR_KEYWORD and param.name in kwargs:
                raise TypeError(f"multiple values for argument {param.name!r}")
        surplus = args[len(slots):]
        if surplus:
            star = [param for param in params if param.kind is _Kind.VAR_POSITIONAL]
            if not star:
                raise TypeError("too many positional arguments")
            values[star[0].name] = tuple(surplus)

        # The parameters after the filled ones take keywords, one by one.
        # Up to the first that does not end up misplaced, a missing
        # positional-only parameter is reported without its kind, and one
        # given by keyword without a default is an error even for
        # bind_partial.
        pending = dict(kwargs)
        misplaced = []             # positional-only names given as keywords
        collector = None           # the **kwargs parameter
        leading = True
        for param in params[len(filled):]:
            name, kind = param.name, param.kind
            optional = partial or param.default is not _empty
            if kind is _Kind.VAR_KEYWORD:
                collector = name
            elif kind is _Kind.POSITIONAL_ONLY and name in pending:
                if param.default is _empty and (leading or not partial):
                    raise TypeError(f"missing a required positional-only argument: {name!r}")
                misplaced.append(name)
                continue
            elif kind is not _Kind.VAR_POSITIONAL:
                if kind is not _Kind.POSITIONAL_ONLY and name in pending:
                    values[name] = pending.pop(name)
                elif not optional:
                    word = _MISSING_WORDS.get(kind, "")
                    if leading and kind is _Kind.POSITIONAL_ONLY:
                        word = ""
                    raise TypeError(f"missing a required{word} argument: {name!r}")
            leading = False

        if pending:
            if collector is not None:
                values[collector] = pending
            elif misplaced:
                raise TypeError("got some positional-only arguments passed as keyword"
                                f" arguments: {', '.join(misplaced)!r}")
            else:
                raise TypeError(f"got an unexpected keyword argument {next(iter(pending))!r}")
        return BoundArguments(self, {param.name: values[param.name]
                                     for param in params if param.name in values})

    # -- comparison

    def _shape(self):
        # What equality and hashing look at.  Positional and variadic
        # parameters count in order; keyword-only ones are matched by name,
        # so they are listed sorted by it (names are unique).
        in_order, by_name = [], []
        for param in self._table.values():
            (by_name if param.kind is _Kind.KEYWORD_ONLY else in_order).append(param)
        by_name.sort(key=lambda param: param.name)
        return self._returns, tuple(in_order), tuple(by_name)

    def __eq__(self, other):
        if isinstance(other, Signature):
            return self._shape() == other._shape()
        return NotImplemented

    def __hash__(self):
        return hash(self._shape())

    # -- copies

    def replace(self, *, parameters=_KEEP, return_annotation=_KEEP):
        """A copy of this signature with the given fields changed."""
        if parameters is _KEEP:
            parameters = self._table.values()
        if return_annotation is _KEEP:
            return_annotation = self._returns
        return type(self)(parameters, return_annotation=return_annotation)

    __replace__ = replace

    def __reduce__(self):
        return _revive, (type(self), tuple(self._table.values()), self._returns)

    @classmethod
    def from_callable(cls, obj, *, follow_wrapped=True, globals=None, locals=None,
                      eval_str=False, annotation_format=Format.VALUE):
        """The signature of the callable obj."""
        reader = _SignatureReader(follow_wrapped=follow_wrapped, globals=globals,
                                  locals=locals, eval_str=eval_str,
                                  annotation_format=annotation_format)
        found = reader.read(obj)
        if not isinstance(found, cls):
            # Readers build plain signatures; a subclass gets its own kind.
            found = cls(found.parameters.values(), return_annotation=found.return_annotation)
        return found


# The word a "missing a required ... argument" message puts in for a kind.
_MISSING_WORDS = {_Kind.POSITIONAL_ONLY: " positional-only", _Kind.KEYWORD_ONLY: " keyword-only"}


def _checked_parameters(parameters):
    # The parameters as a list, after checking that kinds never go back,
    # that among positional parameters none without a default follows one
    # with a default, that there is at most one *args and one **kwargs, and
    # that names are unique.
    checked = []
    names = set()
    for param in parameters:
        if checked:
            last = checked[-1]
            if param.kind < last.kind:
                raise ValueError(f"wrong parameter order: {last.kind.description} parameter"
                                 f" before {param.kind.description} parameter")
            if (param.kind in _FILLED_BY_POSITION and last.kind in _FILLED_BY_POSITION
                    and param.default is _empty and last.default is not _empty):
                raise ValueError("non-default argument follows default argument")
            if param.kind is last.kind and param.kind in _VARIADIC:
                raise ValueError(f"more than one {param.kind.description} parameter")
        if param.name in names:
            raise ValueError(f"duplicate parameter name: {param.name!r}")
        names.add(param.name)
        checked.append(param)
    return checked


class BoundArguments:
    """The result of Signature.bind(): a mutable mapping from parameter
    names to the values bound to them, in parameter order."""

    __slots__ = ("_source", "arguments", "__weakref__")

    def __init__(self, signature, arguments):
        self._source = signature
        self.arguments = arguments

    def __repr__(self):
        shown = ", ".join(f"{name}={value!r}" for name, value in self.arguments.items())
        return f"<{type(self).__name__} ({shown})>"

    def __eq__(self, other):
        if isinstance(other, BoundArguments):
            return (self._source, self.arguments) == (other._source, other.arguments)
        return NotImplemented

    __hash__ = None

    @property
    def signature(self):
        return self._source

    def apply_defaults(self):
        """Add the defaults of parameters that received no value (an empty
        tuple or dict for the variadic ones)."""
        given = self.arguments
        filled = {}
        for param in self._source.parameters.values():
            if param.name in given:
                filled[param.name] = given[param.name]
            elif param.default is not _empty:
                filled[param.name] = param.default
            elif param.kind is _Kind.VAR_POSITIONAL:
                filled[param.name] = ()
            elif param.kind is _Kind.VAR_KEYWORD:
                filled[param.name] = {}
        self.arguments = filled

    @property
    def args(self):
        """The positional arguments a call would pass."""
        values = []
        for param, by_position in self._passing():
            if not by_position:
                continue
            value = self.arguments[param.name]
            if param.kind is _Kind.VAR_POSITIONAL:
                values.extend(value)
            else:
                values.append(value)
        return tuple(values)

    @property
    def kwargs(self):
        """The keyword arguments a call would pass."""
        values = {}
        for param, by_position in self._passing():
            if by_position or param.kind in (_Kind.VAR_POSITIONAL, _Kind.POSITIONAL_ONLY):
                continue
            value = self.arguments[param.name]
            if param.kind is _Kind.VAR_KEYWORD:
                values.update(value)
            else:
                values[param.name] = value
        return values

    def _passing(self):
        # Each bound parameter with the way a call would pass it: True for
        # by position, False for by keyword.  Positional passing stops at
        # the first positional parameter that has no value.
        gap = False
        for param in self._source.parameters.values():
            present = param.name in self.arguments
            if param.kind in _FILLED_BY_POSITION:
                gap = gap or not present
            if present:
                if param.kind is _Kind.VAR_POSITIONAL:
                    yield param, not gap
                else:
                    yield param, param.kind in _FILLED_BY_POSITION and not gap

    def __reduce__(self):
        return type(self), (self._source, self.arguments)


def signature(obj, *, follow_wrapped=True, globals=None, locals=None, eval_str=False,
              annotation_format=Format.VALUE):
    """The Signature of the callable obj."""
    return Signature.from_callable(obj, follow_wrapped=follow_wrapped, globals=globals,
                                   locals=locals, eval_str=eval_str,
                                   annotation_format=annotation_format)


# Native callables whose text signature names the object they act on
# first ("$self", "$type", "$module").
_NATIVE_UNBOUND = (types.MethodDescriptorType, types.WrapperDescriptorType,
                   types.ClassMethodDescriptorType)
_NATIVE_BOUND = (types.BuiltinFunctionType, types.MethodWrapperType)
_NATIVE_CALLABLES = _NATIVE_BOUND + _NATIVE_UNBOUND


def _drop_first(sig):
    # The signature as seen through a binding of its first parameter.
    params = list(sig.parameters.values())
    if not params:
        raise ValueError("invalid method signature")
    first = params[0].kind
    if first is _Kind.VAR_POSITIONAL:
        # *args takes the bound object and stays as it is.
        return sig
    if first in (_Kind.KEYWORD_ONLY, _Kind.VAR_KEYWORD):
        raise ValueError("invalid method signature")
    return sig.replace(parameters=params[1:])


class _SignatureReader:
    """Works out the Signature of one callable (and of what it wraps) with
    the options signature() received.  With keep_bound, a bound method,
    native bound function or class keeps the parameter its object fills."""

    # The reader method for a callable, found by walking the MRO of its
    # type; callables of other types are read from their code when they
    # carry one, else through their type's __call__.
    routes = {
        types.MethodType: "from_method",
        types.FunctionType: "from_function",
        functools.partial: "from_partial",
        type: "from_class",
        **dict.fromkeys(_NATIVE_CALLABLES, "from_native"),
    }

    def __init__(self, *, follow_wrapped=True, globals=None, locals=None,
                 eval_str=False, annotation_format=Format.VALUE, keep_bound=False):
        self.follow_wrapped = follow_wrapped
        self.globals = globals
        self.locals = locals
        self.eval_str = eval_str
        self.annotation_format = annotation_format
        self.keep_bound = keep_bound

    def route(self, obj):
        for kind in _mro_of(type(obj)):
            if kind in self.routes:
                return self.routes[kind]
        return "from_call_method"

    def read(self, obj):
        if not callable(obj):
            raise TypeError(f"{obj!r} is not a callable object")
        link, declared = self._settle(obj)
        if declared is None:
            return getattr(self, self.route(link))(link)
        if not isinstance(declared, Signature):
            raise TypeError(f"unexpected object {declared!r} in __signature__ attribute")
        return declared

    def _settle(self, obj):
        # Walks obj's __wrapped__ chain (when following wrappers) to the
        # link whose reading is the answer, returned with the signature it
        # declares (None when it declares none, to be read by its route).
        # The walk ends at a link with a __signature__ attribute, even one
        # set to None, and at a bound method: a method has no wrapping or
        # declaration of its own, since the __wrapped__ and __signature__
        # it shows are its function's, which from_method reads and then
        # applies the binding to.
        links = _wrapper_links(obj) if self.follow_wrapped else (obj,)
        for link in links:
            if type(link) is types.MethodType:
                break
            declared = getattr(link, "__signature__", _NOT_FOUND)
            if declared is not _NOT_FOUND:
                return link, declared
        return link, None

    def from_method(self, method):
        whole = self.read(method.__func__)
        return whole if self.keep_bound else _drop_first(whole)

    def from_call_method(self, obj):
        # Any other callable object: its type's __call__, bound to it.
        call = _find_in_classes(_mro_of(type(obj)), "__call__")
        if call is not _NOT_FOUND:
            binder = getattr(type(call), "__get__", None)
            target = binder(call, obj, type(obj)) if binder is not None else call
            try:
                return self.read(target)
            except ValueError:
                pass
        raise ValueError(f"callable {obj!r} is not supported by signature")

    def from_function(self, func):
        code, defaults, keyword_defaults = func.__code__, func.__defaults__, func.__kwdefaults__
        defaults = defaults or ()
        keyword_defaults = keyword_defaults or {}
        names = code.co_varnames
        positional = code.co_argcount
        positional_only = code.co_posonlyargcount
        keyword_only = code.co_kwonlyargcount
        notes = get_annotations(func, globals=self.globals, locals=self.locals,
                                eval_str=self.eval_str, format=self.annotation_format)
        params = []
        first_default = positional - len(defaults)
        for at in range(positional):
            name = names[at]
            kind = _Kind.POSITIONAL_ONLY if at < positional_only else _Kind.POSITIONAL_OR_KEYWORD
            default = defaults[at - first_default] if at >= first_default else _empty
            params.append(Parameter(name, kind, default=default,
                                    annotation=notes.get(name, _empty)))
        at = positional + keyword_only
        if code.co_flags & CO_VARARGS:
            name = names[at]
            params.append(Parameter(name, _Kind.VAR_POSITIONAL,
                                    annotation=notes.get(name, _empty)))
            at += 1
        for name in names[positional:positional + keyword_only]:
            params.append(Parameter(name, _Kind.KEYWORD_ONLY,
                                    default=keyword_defaults.get(name, _empty),
                                    annotation=notes.get(name, _empty)))
        if code.co_flags & CO_VARKEYWORDS:
            name = names[at]
            params.append(Parameter(name, _Kind.VAR_KEYWORD, annotation=notes.get(name, _empty)))
        return Signature(params, return_annotation=notes.get("return", _empty))

    def from_native(self, func):
        text = getattr(func, "__text_signature__", None)
        if not text:
            raise ValueError(f"no signature found for builtin {func!r}")
        bound = isinstance(func, _NATIVE_BOUND) and not self.keep_bound
        return _read_text_signature(text, _home_module(func), drop_marked=bound)

    def from_partial(self, part):
        base = self.read(part.func)
        args, keywords = part.args, part.keywords
        try:
            placed = base.bind_partial(*args, **keywords).arguments
        except TypeError as error:
            raise ValueError(f"partial object {part!r} has incorrect arguments") from error

        by_position = set()
        holes = set()
        index = 0
        for param in base.parameters.values():
            if index >= len(args) or param.kind not in _FILLED_BY_POSITION:
                break
            if args[index] is functools.Placeholder:
                holes.add(param.name)
            else:
                by_position.add(param.name)
            index += 1

        kept = []
        keyword_from_here = False
        for param in base.parameters.values():
            name, kind = param.name, param.kind
            if name in holes:
                kept.append(param.replace(kind=_Kind.POSITIONAL_ONLY, default=_empty))
                continue
            if name in by_position:
                continue
            if kind is _Kind.VAR_POSITIONAL:
                if not keyword_from_here:
                    kept.append(param)
                continue
            if (kind not in (_Kind.POSITIONAL_ONLY, _Kind.VAR_KEYWORD)
                    and name in keywords):
                # A keyword stored for it: it becomes keyword-only, and so do
                # the positional parameters after it.
                keyword_from_here = True
                kept.append(param.replace(kind=_Kind.KEYWORD_ONLY, default=placed[name]))
                continue
            if keyword_from_here and kind is _Kind.POSITIONAL_OR_KEYWORD:
                kept.append(param.replace(kind=_Kind.KEYWORD_ONLY))
                continue
            kept.append(param)
        return base.replace(parameters=_order_by_kind(kept))

    def from_class(self, cls):
        written = self._python_constructor(cls)
        if written is None:
            return self.from_native_class(cls)
        whole = self.read(written)
        return whole if self.keep_bound else _drop_first(whole)

    @staticmethod
    def _python_constructor(cls):
        # What calling cls runs that was written in Python: a metaclass
        # __call__ first, else the nearest __new__ or __init__ along the
        # MRO (a class that defines both offers its __new__).
        if type(cls) is not type:
            call = _find_in_classes(_mro_of(type(cls))[:-1], "__call__")
            if call is not _NOT_FOUND and not isinstance(call, _NATIVE_CALLABLES):
                return call
        for entry in _mro_of(cls):
            namespace = _type_dict(entry)
            for name in ("__new__", "__init__"):
                if name not in namespace:
                    continue
                method = namespace[name]
                if isinstance(method, staticmethod):
                    method = method.__func__
                if not isinstance(method, _NATIVE_CALLABLES):
                    return method
        return None

    @staticmethod
    def from_native_class(cls):
        # The class that supplies the native constructor (the nearest one
        # defining __new__ or __init__) documents the call in its text
        # signature; subclasses that add no constructor share it.  When
        # that class is object the call takes no arguments.
        for maker in _mro_of(cls):
            namespace = _type_dict(maker)
            if "__new__" in namespace or "__init__" in namespace:
                break
        else:
            maker = builtins.object
        if maker is builtins.object:
            return Signature()
        text = getattr(maker, "__text_signature__", None)
        if not text:
            raise ValueError(f"no signature found for builtin type {cls!r}")
        return _read_text_signature(text, _home_module(maker), drop_marked=True)


def _order_by_kind(params):
    # Keyword-only parameters made from positional ones join the existing
    # keyword-only group; a stable sort by kind keeps each group's order.
    return sorted(params, key=lambda p: p.kind)


def _home_module(native):
    # The module whose names a native callable's defaults may use: the
    # module a module-level function is bound to, else the module its own
    # __module__ or its class's names.
    holder = getattr(native, "__self__", None)
    if isinstance(holder, types.ModuleType):
        return holder
    for source in (native, getattr(native, "__objclass__", None)):
        name = getattr(source, "__module__", None)
        if isinstance(name, str) and name in sys.modules:
            return sys.modules[name]
    return None


class _BadText(Exception):
    """A text signature that does not follow the expected form."""


@functools.cache
def _token_pattern():
    import re
    return re.compile(r"""
        (?P<str>[rRbBuU]{0,2}(?:'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"))
      | (?P<num>(?:\d|\.\d)(?:[eE][-+]?\d|[\w.])*)
      | (?P<name>[^\W\d]\w*)
      | (?P<mark>\*\*|->|[$(),=*/|.\[\]+-])
    """, re.VERBOSE)


def _text_tokens(text):
    # (kind, token) pairs: "str", "num", "name" or "mark" for punctuation.
    pattern = _token_pattern()
    at = 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return
        match = pattern.match(text, at)
        if match is None:
            raise _BadText
        yield match.lastgroup, match.group()
        at = match.end()


class _TextParser:
    """Reads the text-signature form native callables document themselves
    with: "(" then comma-separated entries ")", where an entry is "/", "*",
    "*name", "**name" or name["=" default], and the first name may carry
    "$" to mark the object the callable is bound to.  Defaults are
    literals, names, dotted names, signs, "|" and tuples or lists of
    those; each is kept as a small tree and evaluated later."""

    def __init__(self, text):
        self.tokens = list(_text_tokens(text))
        self.at = 0

    def peek(self):
        return self.tokens[self.at][1] if self.at < len(self.tokens) else None

    def take(self, kind=None):
        if self.at == len(self.tokens):
            raise _BadText
        found_kind, token = self.tokens[self.at]
        if kind is not None and found_kind != kind:
            raise _BadText
        self.at += 1
        return token

    def expect(self, token):
        if self.take() != token:
            raise _BadText

    def entries(self):
        # [(marker, name, default tree or None)], marker being "", "$",
        # "/", "*" or "**" (bare "/" and "*" have no name).
        self.expect("(")
        found = []
        while self.peek() != ")":
            found.append(self.entry(first=not found))
            if self.peek() != ")":
                self.expect(",")
        self.expect(")")
        if self.peek() == "->":
            self.take()
            self.expression()
        if self.peek() is not None:
            raise _BadText
        return found

    def entry(self, first):
        token = self.peek()
        if token == "/":
            self.take()
            return "/", None, None
        if token in ("*", "**"):
            self.take()
            if token == "*" and self.peek() in (",", ")"):
                return "*", None, None
            return token, self.take("name"), None
        marker = ""
        if token == "$":
            if not first:
                raise _BadText
            marker = self.take()
        name = self.take("name")
        default = None
        if self.peek() == "=":
            self.take()
            default = self.expression()
        return marker, name, default

    def expression(self):
        tree = self.signed()
        while self.peek() == "|":
            self.take()
            tree = ("|", tree, self.signed())
        return tree

    def signed(self):
        if self.peek() in ("-", "+"):
            return (self.take(), self.signed())
        tree = self.atom()
        while self.peek() == ".":
            self.take()
            tree = (".", tree, self.take("name"))
        return tree

    def atom(self):
        if self.at == len(self.tokens):
            raise _BadText
        kind, token = self.tokens[self.at]
        if kind == "name":
            self.take()
            words = {"None": None, "True": True, "False": False}
            return ("value", words[token]) if token in words else ("name", token)
        if kind in ("str", "num"):
            self.take()
            value = _literal_value(kind, token)
            # Adjacent string literals join, as in source code.
            while kind == "str" and self.at < len(self.tokens) and self.tokens[self.at][0] == "str":
                value = value + _literal_value("str", self.take())
            return ("value", value)
        closing = {"(": ")", "[": "]"}.get(token)
        if closing is None:
            raise _BadText
        self.take()
        items, trailing_comma = [], False
        while self.peek() != closing:
            items.append(self.expression())
            trailing_comma = self.peek() == ","
            if trailing_comma:
                self.take()
            elif self.peek() != closing:
                raise _BadText
        self.take()
        if closing == ")" and len(items) == 1 and not trailing_comma:
            return items[0]
        return ("tuple" if closing == ")" else "list", items)


def _literal_value(kind, token):
    if kind == "num":
        for convert in (lambda t: int(t, 0), float, complex):
            try:
                return convert(token)
            except ValueError:
                pass
        raise _BadText
    import ast
    try:
        return ast.literal_eval(token)
    except (SyntaxError, ValueError):
        raise _BadText from None


def _evaluate(tree, module):
    # The value of a default's tree; a bare name comes from module, else
    # from builtins, else it names a loaded module ("sys.maxsize").
    head = tree[0]
    if head == "value":
        return tree[1]
    if head == "name":
        for namespace in (vars(module) if module is not None else {}, vars(builtins), sys.modules):
            if tree[1] in namespace:
                return namespace[tree[1]]
        raise _BadText
    if head == ".":
        return getattr(_evaluate(tree[1], module), tree[2])
    if head == "|":
        return _evaluate(tree[1], module) | _evaluate(tree[2], module)
    if head == "-":
        return -_evaluate(tree[1], module)
    if head == "+":
        return +_evaluate(tree[1], module)
    items = [_evaluate(item, module) for item in tree[1]]
    return tuple(items) if head == "tuple" else items


def _read_text_signature(text, module, drop_marked):
    # The Signature a native callable's __text_signature__ describes; with
    # drop_marked, a first parameter marked with "$" (the object a bound
    # callable already holds) is left out.
    try:
        entries = _TextParser(text).entries()
        params = _text_parameters(entries, module)
        if drop_marked and entries and entries[0][0] == "$":
            del params[0]
        return Signature(params)
    except (_BadText, ValueError, AttributeError, KeyError):
        raise ValueError(f"{text!r} builtin has invalid signature") from None


def _text_parameters(entries, module):
    # Parameters from parsed entries, with the rules a def header follows:
    # "/" comes after at least one name and only once, a bare "*" is
    # followed by a keyword-only name, nothing follows "**name".
    slash = [at for at, entry in enumerate(entries) if entry[0] == "/"]
    if len(slash) > 1 or slash == [0]:
        raise _BadText
    params = []
    keyword_only = False
    for at, (marker, name, default) in enumerate(entries):
        if params and params[-1].kind is _Kind.VAR_KEYWORD:
            raise _BadText
        if marker == "/":
            if keyword_only:
                raise _BadText
            continue
        if marker == "*" and keyword_only:
            raise _BadText
        if marker == "*":
            keyword_only = True
            if name is None:
                later = entries[at + 1:at + 2]
                if not later or later[0][0] not in ("", "$"):
                    raise _BadText
                continue
            params.append(Parameter(name, _Kind.VAR_POSITIONAL))
        elif marker == "**":
            params.append(Parameter(name, _Kind.VAR_KEYWORD))
        else:
            if keyword_only:
                kind = _Kind.KEYWORD_ONLY
            elif slash and at < slash[0]:
                kind = _Kind.POSITIONAL_ONLY
            else:
                kind = _Kind.POSITIONAL_OR_KEYWORD
            value = _empty if default is None else _evaluate(default, module)
            params.append(Parameter(name, kind, default=value))
    return params


# ---------------------------------------------------------------------------
# 4. Older views of arguments, and annotation text

FullArgSpec = collections.namedtuple(
    "FullArgSpec", "args varargs varkw defaults kwonlyargs kwonlydefaults annotations")
ArgInfo = collections.namedtuple("ArgInfo", "args varargs keywords locals")
ClosureVars = collections.namedtuple("ClosureVars", "nonlocals globals builtins unbound")


def _legacy_signature(func):
    # The signature the older argument views describe: no __wrapped__
    # chains, the bound parameter kept, and annotations that name
    # undefined things left as forward references.
    try:
        reader = _SignatureReader(follow_wrapped=False, keep_bound=True,
                                  annotation_format=Format.FORWARDREF)
        return reader.read(func)
    except Exception as error:
        raise TypeError("unsupported callable") from error


def getfullargspec(func):
    """The parameters of func as a FullArgSpec named tuple.  A bound first
    parameter (self) is kept; __wrapped__ chains are not followed."""
    sig = _legacy_signature(func)
    args, kwonlyargs = [], []
    varargs = varkw = None
    defaults, kwonlydefaults = [], {}
    annotations = {}
    if sig.return_annotation is not _empty:
        annotations["return"] = sig.return_annotation
    for param in sig.parameters.values():
        kind, name = param.kind, param.name
        if param.annotation is not _empty:
            annotations[name] = param.annotation
        if kind in _FILLED_BY_POSITION:
            args.append(name)
            if param.default is not _empty:
                defaults.append(param.default)
        elif kind is _Kind.VAR_POSITIONAL:
            varargs = name
        elif kind is _Kind.KEYWORD_ONLY:
            kwonlyargs.append(name)
            if param.default is not _empty:
                kwonlydefaults[name] = param.default
        else:
            varkw = name
    return FullArgSpec(args, varargs, varkw, tuple(defaults) or None, kwonlyargs,
                       kwonlydefaults or None, annotations)


def _name_list(names):
    quoted = [repr(name) for name in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return f"{quoted[0]} and {quoted[1]}"
    return ", ".join(quoted[:-1]) + f", and {quoted[-1]}"


def _counted(count, noun):
    return f"{count} {noun}" + ("" if count == 1 else "s")


def getcallargs(func, /, *positional, **named):
    """Map the arguments of a call func(*positional, **named) to parameter
    names as the call would, raising the TypeError the call would raise.
    For a bound method the object it is bound to comes first."""
    # Positional-only parameters take keywords here too: this view knows
    # only "positional" and "keyword-only" parameters.
    groups = {"positional": [], "keyword-only": []}
    collectors = {}
    for param in _legacy_signature(func).parameters.values():
        if param.kind in _FILLED_BY_POSITION:
            groups["positional"].append(param)
        elif param.kind is _Kind.KEYWORD_ONLY:
            groups["keyword-only"].append(param)
        else:
            collectors[param.kind] = param.name
    label = func.__name__
    if isinstance(func, types.MethodType):
        positional = (func.__self__, *positional)
    slots = groups["positional"]
    rest = collectors.get(_Kind.VAR_POSITIONAL)
    extra = collectors.get(_Kind.VAR_KEYWORD)
    if rest is None and len(positional) > len(slots):
        raise TypeError(_surplus_message(label, slots, groups["keyword-only"], named,
                                         len(positional)))

    values = {param.name: value for param, value in zip(slots, positional)}
    if rest is not None:
        values[rest] = positional[len(slots):]
    if extra is not None:
        values[extra] = {}
    takes = {param.name for group in groups.values() for param in group}
    for name, value in named.items():
        if name not in takes:
            if extra is None:
                raise TypeError(f"{label}() got an unexpected keyword argument {name!r}")
            values[extra][name] = value
        elif name in values:
            raise TypeError(f"{label}() got multiple values for argument {name!r}")
        else:
            values[name] = value

    # What the call left out comes from the defaults, one group at a time.
    for word, group in groups.items():
        missing = []
        for param in group:
            if param.name in values:
                continue
            if param.default is _empty:
                missing.append(param.name)
            else:
                values[param.name] = param.default
        if missing:
            raise TypeError(f"{label}() missing {len(missing)} required {word}"
                            f" argument{'' if len(missing) == 1 else 's'}:"
                            f" {_name_list(missing)}")
    return values


def _surplus_message(label, slots, keyword_only, named, given):
    # The TypeError text for more positional arguments than func takes.
    most = len(slots)
    least = sum(param.default is _empty for param in slots)
    if least < most:
        expected = f"from {least} to {most} positional arguments"
    else:
        expected = _counted(most, "positional argument")
    names = {param.name for param in keyword_only}
    by_keyword = sum(name in names for name in named)
    counted = str(given)
    if by_keyword:
        counted = (f"{_counted(given, 'positional argument')}"
                   f" (and {_counted(by_keyword, 'keyword-only argument')})")
    verb = "was" if given == 1 and not by_keyword else "were"
    return f"{label}() takes {expected} but {counted} {verb} given"


def getargvalues(frame):
    """The arguments of the call running in frame, as ArgInfo(args,
    varargs, keywords, locals)."""
    code = frame.f_code
    names = code.co_varnames
    count = code.co_argcount + code.co_kwonlyargcount
    args = list(names[:count])
    varargs = keywords = None
    if code.co_flags & CO_VARARGS:
        varargs = names[count]
        count += 1
    if code.co_flags & CO_VARKEYWORDS:
        keywords = names[count]
    return ArgInfo(args, varargs, keywords, frame.f_locals)


def formatargvalues(args, varargs, varkw, locals, formatarg=str,
                    formatvarargs=lambda name: "*" + name,
                    formatvarkw=lambda name: "**" + name,
                    formatvalue=lambda value: "=" + repr(value)):
    """Text like "(a=1, *rest=(), **extra={})" from the four values that
    getargvalues() returns."""
    shown = [formatarg(name) + formatvalue(locals[name]) for name in args]
    if varargs:
        shown.append(formatvarargs(varargs) + formatvalue(locals[varargs]))
    if varkw:
        shown.append(formatvarkw(varkw) + formatvalue(locals[varkw]))
    return "(" + ", ".join(shown) + ")"


def getclosurevars(func):
    """The outside names func's code refers to, sorted into nonlocals
    (closure cells), globals, builtins and unbound names."""
    if ismethod(func):
        func = func.__func__
    if not isfunction(func):
        raise TypeError(f"{func!r} is not a Python function")
    code = func.__code__
    nonlocals = {}
    for name, cell in zip(code.co_freevars, func.__closure__ or ()):
        try:
            nonlocals[name] = cell.cell_contents
        except ValueError:
            pass                  # a cell not filled yet
    # A function keeps the builtins namespace it was made with.
    scopes = (("globals", func.__globals__), ("builtins", func.__builtins__))
    sorted_names = {"globals": {}, "builtins": {}}
    unbound = set()
    for name in code.co_names:
        for label, scope in scopes:
            if name in scope:
                sorted_names[label][name] = scope[name]
                break
        else:
            unbound.add(name)
    return ClosureVars(nonlocals, sorted_names["globals"], sorted_names["builtins"], unbound)


def formatannotation(annotation, base_module=None, *, quote_annotation_strings=True):
    """The text an annotation shows in a signature."""
    # An annotation is shown the way it would be written in source.  Text
    # stands for itself (quoted unless asked otherwise), a forward
    # reference for the text it was made from, a class for its qualified
    # name, and anything else (aliases, unions, special forms) for its
    # repr, which reads like source already.  A name needs no module in
    # front when the reader has that module in view: builtins, typing (the
    # vocabulary annotations are written in) and base_module, the module
    # of the object whose signature is shown.
    if isinstance(annotation, str):
        return repr(annotation) if quote_annotation_strings else annotation
    if isinstance(annotation, ForwardRef):
        return annotation.__forward_arg__
    in_view = ("builtins", "typing", base_module)
    # type(), not isinstance(): an alias such as list[int] passes on the
    # class test through its origin but is shown by its repr.
    if issubclass(type(annotation), type):
        home = getattr(annotation, "__module__", None)
        if home in in_view or not isinstance(home, str):
            return annotation.__qualname__
        return f"{home}.{annotation.__qualname__}"
    return _without_modules(repr(annotation), in_view)


def _without_modules(text, modules):
    # text with "module." taken off every name qualified by one of modules;
    # a module name only counts where it starts a dotted name.
    import re
    pattern = "|".join(re.escape(name) for name in modules if isinstance(name, str))
    return re.sub(rf"(?<![\w.])(?:{pattern})\.", "", text)


def formatannotationrelativeto(object):
    """A one-argument formatannotation that leaves out the module name of
    object's own module."""
    home = getattr(object, "__module__", None)

    def format_relative(annotation):
        return formatannotation(annotation, home)
    return format_relative


# ---------------------------------------------------------------------------
# 5. Files, source text and documentation

def getfile(object):
    """The name of the file object was defined in (a module, class,
    method, function, traceback, frame or code object)."""
    if ismodule(object):
        where = getattr(object, "__file__", None)
        if isinstance(where, str) and where:
            return where
        raise TypeError(f"{object!r} was not loaded from a file")
    if isclass(object):
        return _class_file(object)
    code = _code_behind(object)
    if code is None:
        raise TypeError(f"no file for an object of type {type(object).__name__}: "
                        "getfile() takes a module, class, method, function, "
                        "traceback, frame or code object")
    return code.co_filename


def _class_file(cls):
    # A class knows its file only through the module it names.  A program
    # read from standard input runs as a __main__ module whose __file__ is
    # "<stdin>", so its classes name that, as its functions' code does.  A
    # class from a class statement (one that records __firstlineno__)
    # whose module names no file has source text somewhere nobody can
    # point to: that is the documented OSError of the source functions.
    # Any other class (a built-in one, say) gets the documented TypeError.
    home = sys.modules.get(getattr(cls, "__module__", None))
    where = getattr(home, "__file__", None)
    if isinstance(where, str) and where:
        return where
    if "__firstlineno__" in _type_dict(cls):
        raise OSError(f"the file class {cls.__qualname__} was written in is not known")
    raise TypeError(f"{cls!r} comes from no source file")


# The step from each kind of object getfile() takes to the code object it
# runs: a bound method runs its function, a function its code, and a
# traceback entry or frame the code of the frame.
_CODE_STEPS = {
    types.MethodType: "__func__",
    types.FunctionType: "__code__",
    types.TracebackType: "tb_frame",
    types.FrameType: "f_code",
}


def _code_behind(object):
    # The code object reached from object by those steps (object itself
    # when it is one), or None when a step leads to something else.
    while not isinstance(object, types.CodeType):
        step = _CODE_STEPS.get(type(object))
        if step is None:
            return None
        object = getattr(object, step)
    return object


def getmodulename(path):
    """The module name a file name stands for, or None when its suffix is
    not one that modules have."""
    import importlib.machinery
    base = os.path.basename(path)
    for suffix in sorted(importlib.machinery.all_suffixes(), key=len, reverse=True):
        if base.endswith(suffix):
            return base[:-len(suffix)]
    return None


def getsourcefile(object):
    """The Python source file of object, or None when there is no way to
    get its source."""
    try:
        filename = getfile(object)
    except OSError:
        return None           # a class whose file nobody knows
    return _source_behind(filename, object)


def _source_behind(path, object):
    # The source file for path, the file object's code was loaded from, or
    # None.  Native extensions have none; a cached bytecode file stands for
    # the .py file beside it.
    import importlib.machinery
    import linecache
    if path.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)):
        return None
    for suffix in importlib.machinery.BYTECODE_SUFFIXES:
        if path.endswith(suffix):
            path = path[:-len(suffix)] + ".py"
            break
    if os.path.exists(path) or path in linecache.cache:
        return path
    # Not on disk (say, inside an archive): the source is still there if
    # the loader of the object's module can hand it out.
    home = _named_module(object) or _module_with_file(_normal_path(path))
    loader = getattr(home, "__loader__", None)
    if callable(getattr(loader, "get_source", None)):
        return path
    return None


def _normal_path(path):
    return os.path.normcase(os.path.abspath(path))


def getabsfile(object):
    """A normalised absolute path for the file of object."""
    return _normal_path(getsourcefile(object) or getfile(object))


def _module_with_file(path):
    # The loaded module whose __file__ normalises to path.  sys.modules is
    # searched newest entry first, so a file loaded again under another
    # name is credited to its latest module.  Nothing is kept between
    # calls: a search costs one path normalisation per loaded module.
    for module in reversed(list(sys.modules.values())):
        where = getattr(module, "__file__", None)
        if isinstance(where, str) and where and _normal_path(where) == path:
            return module
    return None


def _named_module(object):
    # The loaded module that object's __module__ names, if any.
    name = getattr(object, "__module__", None)
    return sys.modules.get(name) if isinstance(name, str) else None


def getmodule(object):
    """The module object was defined in, or None."""
    if ismodule(object):
        return object
    found = _named_module(object)
    if found is not None:
        return found
    try:
        path = getabsfile(object)
    except (TypeError, OSError):
        return None
    return _module_with_file(path)


def findsource(object):
    """All lines of the file object comes from and the index of the line
    where its definition starts.  OSError when the source is unavailable."""
    filename, lines = _text_of_file(object)
    if ismodule(object):
        return lines, 0
    if isclass(object):
        start = _class_start(object, lines)
        if start is None:
            raise OSError(f"no class statement for {object.__qualname__} found in {filename}")
        return lines, start
    # getfile() has made sure there is a code object behind anything else.
    first = _code_behind(object).co_firstlineno
    if first > len(lines):
        raise OSError(f"line {first}, where the code starts, is past the end of {filename}")
    return lines, first - 1


def _text_of_file(object):
    # (file name, lines) of the file object was defined in.  Whether there
    # can be any text is getsourcefile()'s answer; linecache then reads it,
    # after forgetting a copy of a file that has changed since it was read
    # (it keeps text that was put in its cache by hand, such as a doctest
    # example's, and has no text for names like "<stdin>" beyond that).
    import linecache
    filename = getfile(object)
    source = _source_behind(filename, object)
    lines = []
    if source is not None:
        linecache.checkcache(source)
        home = getmodule(object)
        lines = linecache.getlines(source, None if home is None else vars(home))
    if not lines:
        raise OSError(f"no source lines can be read for {filename}")
    return source, lines


def _class_start(cls, lines):
    # Classes record the line of their statement (first decorator
    # included); older or hand-made classes are looked up by qualified name
    # in the syntax tree.
    first = getattr(cls, "__firstlineno__", None)
    if isinstance(first, int) and 0 < first <= len(lines):
        return first - 1
    source_map = _SourceMap.of(lines)
    if source_map is None:
        return None
    return source_map.class_start(cls.__qualname__)


class _SourceMap:
    """The syntax tree of one file reduced to what source lookup needs: for
    each def, class and lambda, its first line (decorators included), last
    line and qualified name."""

    _last = (None, None)

    def __init__(self, lines):
        import ast
        tree = ast.parse("".join(lines))
        self.ends = {}            # first line (1-based) -> last line
        self.classes = {}         # qualified name -> first line
        self._walk(tree, "", ast)

    @classmethod
    def of(cls, lines):
        # One parsed file is kept: getsource calls come in runs over one file.
        held_lines, held_map = cls._last
        if held_lines is lines:
            return held_map
        try:
            found = cls(lines)
        except (SyntaxError, ValueError, RecursionError):
            found = None
        cls._last = (lines, found)
        return found

    def _note(self, first, last):
        # Several nodes can start on one line (a lambda inside a call):
        # the outermost, met first, decides.
        if first not in self.ends:
            self.ends[first] = last

    def _walk(self, node, prefix, ast):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                first = min([child.lineno] + [d.lineno for d in child.decorator_list])
                self._note(first, child.end_lineno)
                self._note(child.lineno, child.end_lineno)
                name = prefix + child.name
                if isinstance(child, ast.ClassDef):
                    self.classes.setdefault(name, first - 1)
                    self._walk(child, name + ".", ast)
                else:
                    self._walk(child, name + ".<locals>.", ast)
            elif isinstance(child, ast.Lambda):
                self._note(child.lineno, child.end_lineno)
                self._walk(child, prefix + "<lambda>.<locals>.", ast)
            else:
                self._walk(child, prefix, ast)

    def class_start(self, qualname):
        return self.classes.get(qualname)

    def block_end(self, start):
        return self.ends.get(start + 1)


class BlockFinder:
    """Finds where the block at the top of a list of source lines ends,
    from its tokens: a statement whose line ends in ":" (after any
    decorator lines) runs to the end of its indented body, anything else to
    the end of its first logical line.  The first line may be indented."""

    def __init__(self, lines):
        self.lines = lines

    def end(self):
        """How many of the lines the leading block takes."""
        import tokenize
        lines = iter(self.lines)
        depth = 0
        base = None               # depth of the first statement
        ended = 0
        line_tokens = []          # significant tokens of the current line
        try:
            for token in tokenize.generate_tokens(lambda: next(lines, "")):
                kind = token.type
                if kind in (tokenize.COMMENT, tokenize.NL, tokenize.ENCODING):
                    continue
                if kind == tokenize.INDENT:
                    depth += 1
                    continue
                if kind == tokenize.DEDENT:
                    depth -= 1
                    if base is not None and depth <= base:
                        return ended
                    continue
                if kind == tokenize.NEWLINE:
                    ended = token.end[0]
                    # At the top level a decorator line leads on to what it
                    # decorates and a line ending in ":" to its indented
                    # body; any other line completes the block.
                    if (depth == base and line_tokens[:1] != ["@"]
                            and line_tokens[-1:] != [":"]):
                        return ended
                    line_tokens = []
                    continue
                if kind == tokenize.ENDMARKER:
                    return ended or len(self.lines)
                if base is None:
                    base = depth
                line_tokens.append(token.string)
        except (tokenize.TokenError, SyntaxError):
            pass
        return ended or len(self.lines)


def getblock(lines):
    """The lines of the block (def, class or statement) at the top of
    lines."""
    return lines[:BlockFinder(lines).end() or 1]


def getsourcelines(object):
    """The source lines of object and the 1-based number of its first
    line (0 for a module).  OSError when the source is unavailable."""
    object = unwrap(object)
    lines, start = findsource(object)
    if _spans_whole_file(object):
        return lines, 0
    return _block_lines(lines, start), start + 1


def _spans_whole_file(object):
    # A module, or a frame or traceback entry running module-level code.
    if ismodule(object):
        return True
    if istraceback(object) or isframe(object):
        return _code_behind(object).co_name == "<module>"
    return False


def _block_lines(lines, start):
    # The lines of the definition that starts at index start: its extent
    # from the syntax tree, or the token scan where that does not help.
    source_map = _SourceMap.of(lines)
    last = source_map.block_end(start) if source_map is not None else None
    if last is not None and last > start:
        return lines[start:last]
    return getblock(lines[start:])


def getsource(object):
    """The source text of object as one string.  OSError when the source
    is unavailable."""
    lines, _ = getsourcelines(object)
    return "".join(lines)


def indentsize(line):
    """How many columns of leading whitespace line has, tabs expanded."""
    spread = line.expandtabs()
    return len(spread) - len(spread.lstrip())


def getcomments(object):
    """The comment lines just above object's source (or at the top of a
    module's file) as one string, or None."""
    try:
        lines, start = findsource(object)
    except (OSError, TypeError):
        return None
    if ismodule(object):
        found = _leading_comments(lines)
    else:
        found = _comments_over(lines, start)
    return "".join(found) or None


def _is_comment(line):
    return line.lstrip().startswith("#")


# A coding declaration, as the language reference defines it: a comment
# in the first or second line that names an encoding.
_CODING_LINE = r"^[ \t\f]*#.*?coding[:=][ \t]*[-\w.]+"


def _leading_comments(lines):
    # The comment lines at the top of a file: those before its first line
    # of code, blank lines left out.  Lines meant for the system rather
    # than the reader are not counted: an interpreter line ("#!") opening
    # the file and a coding declaration in its first two lines.
    import re
    found = []
    for number, line in enumerate(lines):
        if number == 0 and line.startswith("#!"):
            continue
        if number < 2 and re.match(_CODING_LINE, line):
            continue
        if _is_comment(line):
            found.append(line)
        elif line.strip():
            break
    return found


def _comments_over(lines, start):
    # The unbroken run of comment lines directly above line start, with
    # their indentation taken off.  A comment indented deeper than the
    # definition reads as the end of the block before it, so it ends the
    # run, as a blank line or code does.
    depth = indentsize(lines[start])
    top = start
    while top > 0 and _is_comment(lines[top - 1]) and indentsize(lines[top - 1]) <= depth:
        top -= 1
    return [line.lstrip() for line in lines[top:start]]


def cleandoc(doc):
    """Remove docstring indentation: tabs become spaces, the first line
    loses its leading spaces, the later lines lose the indentation their
    non-blank lines share, and lines left empty at the start and end go.
    A line of spaces longer than that indentation keeps what is left."""
    lines = doc.expandtabs().split("\n")
    lines[0] = lines[0].lstrip(" ")
    indents = [len(line) - len(line.lstrip(" ")) for line in lines[1:]
               if line.lstrip(" ")]
    if indents:
        margin = min(indents)
        lines[1:] = [line[margin:] for line in lines[1:]]
    first, last = 0, len(lines)
    while first < last and not lines[first]:
        first += 1
    while last > first and not lines[last - 1]:
        last -= 1
    return "\n".join(lines[first:last])


def getdoc(object):
    """The documentation of object with indentation cleaned; a class or
    method without its own takes the one it inherits.  None when there is
    none."""
    # The first docstring met that is not None decides; one that cannot be
    # read, or is not a string, makes the answer None.
    for doc in _docstrings_in_reach(object):
        if doc is not None:
            return cleandoc(doc) if isinstance(doc, str) else None
    return None


def _docstrings_in_reach(object):
    # object's own docstring, then the ones it could inherit, nearest first;
    # _NOT_FOUND stands for one whose reading failed.  For a class the
    # inherited ones are its bases' own (object's aside: it describes every
    # class).  For an attribute of a class they are those of the entries
    # with the same name in the classes its owner inherits from; an entry
    # that cannot be fetched from its class is passed over.
    yield getattr(object, "__doc__", _NOT_FOUND)
    if isclass(object):
        for base in _mro_of(object)[1:]:
            if base is not builtins.object:
                yield getattr(base, "__doc__", _NOT_FOUND)
        return
    owner, name = _attribute_owner(object)
    if not isclass(owner) or not isinstance(name, str):
        return
    for base in _mro_of(owner):
        if name in _type_dict(base):
            entry = getattr(base, name, _NOT_FOUND)
            if entry is not _NOT_FOUND:
                doc = getattr(entry, "__doc__", _NOT_FOUND)
                if doc is not _NOT_FOUND:
                    yield doc


def _attribute_owner(object):
    # (class, attribute name) that object is found under, or (None, None).
    if ismethod(object) or isbuiltin(object):
        # Bound methods, native ones included; module functions have no class.
        bound_to = object.__self__
        if bound_to is None or ismodule(bound_to):
            return None, None
        return (bound_to if isclass(bound_to) else type(bound_to)), object.__name__
    if isinstance(object, functools.cached_property):
        return _class_of_function(object.func), object.attrname
    function = object.fget if isinstance(object, property) else object
    if isfunction(function):
        return _class_of_function(function), function.__name__
    if ismethoddescriptor(object) or isdatadescriptor(object):
        return getattr(object, "__objclass__", None), getattr(object, "__name__", None)
    return None, None


def _class_of_function(func):
    # The class a function was defined in, found by following its
    # qualified name ("Outer.Inner.method") from the globals it was
    # defined with; None for functions outside classes or made inside
    # other functions.
    if not isfunction(func):
        return None
    steps = func.__qualname__.split(".")[:-1]
    if not steps or "<locals>" in steps:
        return None
    found = func.__globals__.get(steps[0])
    for step in steps[1:]:
        found = getattr(found, step, None)
    return found if isclass(found) else None


# ---------------------------------------------------------------------------
# 6. Frames and stacks, run states, buffer flags

class Traceback(collections.namedtuple(
        "Traceback", "filename lineno function code_context index")):
    """Where a frame or traceback entry stands: file, line, function, a
    few lines of context with the index of the current one, and the
    source positions (positions) of the instruction."""

    def __new__(cls, filename, lineno, function, code_context, index, *, positions=None):
        record = super().__new__(cls, filename, lineno, function, code_context, index)
        record.positions = positions
        return record

    def __repr__(self):
        return (f"Traceback(filename={self.filename!r}, lineno={self.lineno!r},"
                f" function={self.function!r}, code_context={self.code_context!r},"
                f" index={self.index!r}, positions={self.positions!r})")


class FrameInfo(collections.namedtuple(
        "FrameInfo", "frame filename lineno function code_context index")):
    """A frame together with its Traceback fields."""

    def __new__(cls, frame, filename, lineno, function, code_context, index, *,
                positions=None):
        record = super().__new__(cls, frame, filename, lineno, function, code_context, index)
        record.positions = positions
        return record

    def __repr__(self):
        return (f"FrameInfo(frame={self.frame!r}, filename={self.filename!r},"
                f" lineno={self.lineno!r}, function={self.function!r},"
                f" code_context={self.code_context!r}, index={self.index!r},"
                f" positions={self.positions!r})")


def _instruction_positions(code, offset):
    # The (lineno, end_lineno, col_offset, end_col_offset) of the
    # instruction at byte offset in code.
    import dis
    if offset is None or offset < 0:
        return dis.Positions(None, None, None, None)
    for at, where in enumerate(code.co_positions()):
        if at == offset // 2:
            return dis.Positions(*where)
    return dis.Positions(None, None, None, None)


def getframeinfo(frame, context=1):
    """A Traceback record for a frame or traceback object, with context
    lines of source around the current line."""
    if istraceback(frame):
        lineno = frame.tb_lineno
        offset = frame.tb_lasti
        frame = frame.tb_frame
    elif isframe(frame):
        lineno = frame.f_lineno
        offset = frame.f_lasti
    else:
        raise TypeError(f"{frame!r} is not a frame or traceback object")
    positions = _instruction_positions(frame.f_code, offset)
    filename = getsourcefile(frame) or getfile(frame)
    lines = index = None
    if context > 0:
        try:
            source, _ = findsource(frame)
        except OSError:
            pass
        else:
            first = lineno - 1 - context // 2
            first = max(0, min(first, len(source) - context))
            lines = source[first:first + context]
            index = lineno - 1 - first
    return Traceback(filename, lineno, frame.f_code.co_name, lines, index,
                     positions=positions)


def getlineno(frame):
    """The line number frame is at."""
    return frame.f_lineno


def _frame_record(frame, context, where=None):
    info = getframeinfo(frame if where is None else where, context)
    return FrameInfo(frame, *info, positions=info.positions)


def getouterframes(frame, context=1):
    """FrameInfo records from frame out to the outermost caller."""
    records = []
    while frame is not None:
        records.append(_frame_record(frame, context))
        frame = frame.f_back
    return records


def getinnerframes(tb, context=1):
    """FrameInfo records from a traceback's frame in to where the
    exception was raised."""
    records = []
    while tb is not None:
        records.append(_frame_record(tb.tb_frame, context, tb))
        tb = tb.tb_next
    return records


def currentframe():
    """The frame of the caller, or None where frames are not available."""
    getter = getattr(sys, "_getframe", None)
    return getter(1) if getter is not None else None


def stack(context=1):
    """FrameInfo records for the caller's frame and all frames above it."""
    return getouterframes(sys._getframe(1), context)


def trace(context=1):
    """FrameInfo records from the current frame to where the exception
    being handled was raised."""
    error = sys.exception()
    return getinnerframes(error.__traceback__ if error is not None else None, context)


def _run_state(running, suspended, frame, names):
    if running:
        return names[1]
    if frame is None:
        return names[3]
    if suspended:
        return names[2]
    return names[0]


def getgeneratorstate(generator):
    """GEN_CREATED, GEN_RUNNING, GEN_SUSPENDED or GEN_CLOSED."""
    return _run_state(generator.gi_running, generator.gi_suspended, generator.gi_frame,
                      (GEN_CREATED, GEN_RUNNING, GEN_SUSPENDED, GEN_CLOSED))


def getcoroutinestate(coroutine):
    """CORO_CREATED, CORO_RUNNING, CORO_SUSPENDED or CORO_CLOSED."""
    return _run_state(coroutine.cr_running, coroutine.cr_suspended, coroutine.cr_frame,
                      (CORO_CREATED, CORO_RUNNING, CORO_SUSPENDED, CORO_CLOSED))


def getasyncgenstate(agen):
    """AGEN_CREATED, AGEN_RUNNING, AGEN_SUSPENDED or AGEN_CLOSED."""
    return _run_state(agen.ag_running, agen.ag_suspended, agen.ag_frame,
                      (AGEN_CREATED, AGEN_RUNNING, AGEN_SUSPENDED, AGEN_CLOSED))


def _suspended_locals(runner, expected, frame_attr, what):
    # The locals of a generator-like object's frame; {} once it is done.
    if not isinstance(runner, expected):
        raise TypeError(f"{runner!r} is not a Python {what}")
    frame = getattr(runner, frame_attr)
    return {} if frame is None else frame.f_locals


def getgeneratorlocals(generator):
    """The local variables of a generator's frame ({} once it is done)."""
    return _suspended_locals(generator, types.GeneratorType, "gi_frame", "generator")


def getcoroutinelocals(coroutine):
    """The local variables of a coroutine's frame ({} once it is done)."""
    return _suspended_locals(coroutine, types.CoroutineType, "cr_frame", "coroutine")


def getasyncgenlocals(agen):
    """The local variables of an async generator's frame ({} once it is
    done)."""
    return _suspended_locals(agen, types.AsyncGeneratorType, "ag_frame", "async generator")


class BufferFlags(enum.IntFlag):
    """The flags a __buffer__ method receives."""

    SIMPLE = 0x0
    WRITABLE = 0x1
    FORMAT = 0x4
    ND = 0x8
    STRIDES = 0x10 | ND
    C_CONTIGUOUS = 0x20 | STRIDES
    F_CONTIGUOUS = 0x40 | STRIDES
    ANY_CONTIGUOUS = 0x80 | STRIDES
    INDIRECT = 0x100 | STRIDES
    CONTIG = ND | WRITABLE
    CONTIG_RO = ND
    STRIDED = STRIDES | WRITABLE
    STRIDED_RO = STRIDES
    RECORDS = STRIDES | WRITABLE | FORMAT
    RECORDS_RO = STRIDES | FORMAT
    FULL = INDIRECT | WRITABLE | FORMAT
    FULL_RO = INDIRECT | FORMAT
    READ = 0x100
    WRITE = 0x200
