"""Classes whose special methods are written from their annotated fields.

The decorator reads the class's annotations, turns each into a Field, and
adds ``__init__``, ``__repr__``, comparison and hashing methods built from
them.  The helper functions inspect, copy and convert such instances.
"""

import sys
import keyword

__all__ = ["dataclass", "field", "Field", "FrozenInstanceError", "InitVar",
           "KW_ONLY", "MISSING", "fields", "asdict", "astuple",
           "make_dataclass", "replace", "is_dataclass"]


class FrozenInstanceError(AttributeError):
    """Raised when a field of a frozen dataclass is assigned or deleted."""


class _Sentinel:
    __slots__ = ("_label",)

    def __init__(self, label):
        self._label = label

    def __repr__(self):
        return self._label

    def __reduce__(self):
        return self._label.rpartition(".")[2]


# "No value given" for defaults and factories.
MISSING = _Sentinel("dataclasses.MISSING")
# Annotating a pseudo-field with this makes the fields after it keyword-only.
KW_ONLY = _Sentinel("dataclasses.KW_ONLY")
# The default the generated __init__ shows for a field built by a factory.
_FACTORY_MARK = _Sentinel("<factory>")

# What a collected annotation turned out to be.
_KIND_FIELD = "field"
_KIND_CLASSVAR = "classvar"
_KIND_INITVAR = "initvar"

_FIELDS_ATTR = "__dataclass_fields__"
_PARAMS_ATTR = "__dataclass_params__"


class InitVar:
    """Marks an annotation as an argument of __init__ that is not a field."""
    __slots__ = ("type",)

    def __init__(self, type):
        self.type = type

    def __repr__(self):
        tp = self.type
        text = tp.__name__ if isinstance(tp, type) else repr(tp)
        return "dataclasses.InitVar[" + text + "]"

    def __class_getitem__(cls, tp):
        return cls(tp)


class Field:
    """One field of a dataclass, as made by field() or from a plain default."""
    __slots__ = ("name", "type", "default", "default_factory", "init", "repr",
                 "hash", "compare", "metadata", "kw_only", "doc", "_kind")

    def __init__(self, default, default_factory, init, repr, hash, compare,
                 metadata, kw_only, doc=None):
        self.name = None
        self.type = None
        self.default = default
        self.default_factory = default_factory
        self.init = init
        self.repr = repr
        self.hash = hash
        self.compare = compare
        if metadata is None or len(metadata) == 0:
            metadata = _EMPTY_METADATA
        else:
            import types
            metadata = types.MappingProxyType(metadata)
        self.metadata = metadata
        self.kw_only = kw_only
        self.doc = doc
        self._kind = None

    def __repr__(self):
        return ("Field(name=%r,type=%r,default=%r,default_factory=%r,init=%r,"
                "repr=%r,hash=%r,compare=%r,metadata=%r,kw_only=%r,doc=%r)"
                % (self.name, self.type, self.default, self.default_factory,
                   self.init, self.repr, self.hash, self.compare,
                   self.metadata, self.kw_only, self.doc))

    def __set_name__(self, owner, name):
        # A default that is itself a descriptor learns its name too.
        hook = getattr(type(self.default), "__set_name__", None)
        if hook is not None:
            hook(self.default, owner, name)

    @classmethod
    def __class_getitem__(cls, item):
        import types
        return types.GenericAlias(cls, item)


def _empty_mapping():
    import types
    return types.MappingProxyType({})


_EMPTY_METADATA = _empty_mapping()


def field(*, default=MISSING, default_factory=MISSING, init=True, repr=True,
          hash=None, compare=True, metadata=None, kw_only=MISSING, doc=None):
    """Describe a field beyond its annotation and default."""
    if default is not MISSING and default_factory is not MISSING:
        raise ValueError("cannot specify both default and default_factory")
    return Field(default, default_factory, init, repr, hash, compare,
                 metadata, kw_only, doc)


class _Settings:
    """The decorator arguments a dataclass was made with."""
    __slots__ = ("init", "repr", "eq", "order", "unsafe_hash", "frozen",
                 "match_args", "kw_only", "slots", "weakref_slot")

    def __init__(self, **options):
        for key, value in options.items():
            setattr(self, key, value)

    def __repr__(self):
        inner = ",".join("%s=%r" % (k, getattr(self, k)) for k in self.__slots__)
        return "_Settings(" + inner + ")"


# ---------------------------------------------------------------- annotations

def _class_annotations(cls):
    own = cls.__dict__.get("__annotations__")
    if isinstance(own, dict):
        return own
    if "__annotate_func__" not in cls.__dict__ and "__annotate__" not in cls.__dict__:
        return {}
    import annotationlib
    return annotationlib.get_annotations(cls, format=annotationlib.Format.FORWARDREF)


def _text_names(text, module_name, bare):
    """True if a string annotation names bare or module_name.bare."""
    head = text.strip().split("[", 1)[0].strip()
    return head == bare or head.endswith("." + bare) and head.split(".")[0] in (module_name, "typing", "dataclasses")


def _classify(tp):
    if isinstance(tp, str):
        if _text_names(tp, "typing", "ClassVar"):
            return _KIND_CLASSVAR
        if _text_names(tp, "dataclasses", "InitVar"):
            return _KIND_INITVAR
        return _KIND_FIELD
    if tp is InitVar or type(tp) is InitVar:
        return _KIND_INITVAR
    typing = sys.modules.get("typing")
    if typing is not None:
        if tp is typing.ClassVar or getattr(tp, "__origin__", None) is typing.ClassVar:
            return _KIND_CLASSVAR
    return _KIND_FIELD


def _is_kw_only_marker(tp):
    if tp is KW_ONLY:
        return True
    return isinstance(tp, str) and _text_names(tp, "dataclasses", "KW_ONLY")


def _own_fields(cls, kw_only_default):
    """Fields from the class's own annotations, in order; fixes class attributes."""
    found = {}
    kw_only = kw_only_default
    marker_seen = False
    class_dict = cls.__dict__
    for name, tp in _class_annotations(cls).items():
        if _is_kw_only_marker(tp):
            if marker_seen:
                raise TypeError("%r is KW_ONLY, but KW_ONLY has already been specified" % name)
            marker_seen = True
            kw_only = True
            continue
        default = getattr(cls, name, MISSING)
        if isinstance(default, Field):
            spec = default
        else:
            if type(default).__name__ == "member_descriptor":
                default = MISSING
            spec = field(default=default)
        spec.name = name
        spec.type = tp
        kind = _classify(tp)
        spec._kind = kind
        if kind == _KIND_FIELD:
            if spec.kw_only is MISSING:
                spec.kw_only = kw_only
            value = spec.default
            if value is not MISSING and type(value).__hash__ is None:
                raise ValueError("mutable default %r for field %s is not allowed: "
                                 "use default_factory" % (type(value), name))
        else:
            if spec.default_factory is not MISSING:
                raise TypeError("field %s cannot have a default factory" % name)
            if kind == _KIND_CLASSVAR:
                spec.kw_only = MISSING
            elif spec.kw_only is MISSING:
                spec.kw_only = kw_only
        found[name] = spec
        # The class attribute becomes the plain default, or goes away.
        if isinstance(class_dict.get(name), Field):
            if spec.default is MISSING:
                delattr(cls, name)
            else:
                setattr(cls, name, spec.default)
    for name, value in class_dict.items():
        if isinstance(value, Field) and name not in found:
            raise TypeError("%r is a field but has no type annotation" % name)
    return found


# ------------------------------------------------------------ method building

def _attach(cls, name, func, overwrite=False):
    """Put func on cls unless the class defines name itself; True if added."""
    if name in cls.__dict__ and not overwrite:
        return False
    func.__qualname__ = cls.__qualname__ + "." + func.__name__
    setattr(cls, name, func)
    return True


def _compile_function(name, params, body, namespace, module):
    source = "def %s(%s):\n%s\n" % (name, ", ".join(params),
                                   "\n".join("    " + line for line in body) or "    pass")
    namespace["__name__"] = module
    exec(source, namespace)
    return namespace[name]


def _init_method(cls, every, frozen, post_init, module):
    names_in_use = {f.name for f in every}
    self_name = "self" if "self" not in names_in_use else "__dc_self"
    ns = {"__dc_FACTORY": _FACTORY_MARK, "__dc_set": object.__setattr__}
    positional, keyword_only, body, post_args = [], [], [], []
    seen_default = None
    for f in every:
        n = f.name
        if f._kind == _KIND_CLASSVAR:
            continue
        has_factory = f.default_factory is not MISSING
        if f._kind == _KIND_FIELD:
            if has_factory:
                ns["__dc_f_" + n] = f.default_factory
                if f.init:
                    value = "__dc_f_%s() if %s is __dc_FACTORY else %s" % (n, n, n)
                else:
                    value = "__dc_f_%s()" % n
            elif f.init:
                value = n
            elif f.default is not MISSING:
                ns["__dc_d_" + n] = f.default
                value = "__dc_d_" + n
            else:
                value = None
            if value is not None:
                if frozen:
                    body.append("__dc_set(%s, %r, %s)" % (self_name, n, value))
                else:
                    body.append("%s.%s = %s" % (self_name, n, value))
        else:
            post_args.append(n)
        if not f.init:
            continue
        ns["__dc_t_" + n] = f.type
        param = "%s: __dc_t_%s" % (n, n)
        if has_factory:
            param += " = __dc_FACTORY"
        elif f.default is not MISSING:
            ns["__dc_d_" + n] = f.default
            param += " = __dc_d_" + n
        if f.kw_only:
            keyword_only.append(param)
            continue
        if "=" in param:
            seen_default = n
        elif seen_default is not None:
            raise TypeError("non-default argument %r follows default argument %r"
                            % (n, seen_default))
        positional.append(param)
    if post_init:
        body.append("%s.__post_init__(%s)" % (self_name, ", ".join(post_args)))
    params = [self_name] + positional
    if keyword_only:
        params += ["*"] + keyword_only
    func = _compile_function("__init__", params, body, ns, module)
    func.__annotations__["return"] = None
    return func


def _make_repr(names):
    guard = set()

    def __repr__(self):
        key = (id(self), _get_ident())
        if key in guard:
            return "..."
        guard.add(key)
        try:
            parts = [n + "=" + repr(getattr(self, n)) for n in names]
        finally:
            guard.discard(key)
        return self.__class__.__qualname__ + "(" + ", ".join(parts) + ")"
    return __repr__


def _get_ident():
    import _thread
    global _get_ident
    _get_ident = _thread.get_ident
    return _get_ident()


# Every generated __repr__ shares this code; pprint asks through _made_repr.
_REPR_CODE = _make_repr(()).__code__


def _made_repr(func):
    """True if func is a __repr__ written by the dataclass decorator."""
    return getattr(func, "__code__", None) is _REPR_CODE


def _tuple_source(prefix, names):
    if not names:
        return "()"
    return "(" + "".join("%s.%s, " % (prefix, n) for n in names) + ")"


def _comparison(name, op, names, module):
    body = ["if other.__class__ is self.__class__:",
            "    return %s %s %s" % (_tuple_source("self", names), op,
                                     _tuple_source("other", names)),
            "return NotImplemented"]
    return _compile_function(name, ["self", "other"], body, {}, module)


def _hash_method(names, module):
    return _compile_function("__hash__", ["self"],
                             ["return hash(%s)" % _tuple_source("self", names)],
                             {}, module)


def _frozen_methods(owner, names):
    names = frozenset(names)

    def __setattr__(self, name, value):
        if type(self) is owner or name in names:
            raise FrozenInstanceError("cannot assign to field %r" % name)
        super(owner, self).__setattr__(name, value)

    def __delattr__(self, name):
        if type(self) is owner or name in names:
            raise FrozenInstanceError("cannot delete field %r" % name)
        super(owner, self).__delattr__(name)
    return __setattr__, __delattr__


def _slot_state_methods(names):
    def __getstate__(self):
        return [getattr(self, n) for n in names]

    def __setstate__(self, state):
        for n, v in zip(names, state):
            object.__setattr__(self, n, v)
    return __getstate__, __setstate__


def _signature_text(cls, every):
    """The class name followed by the parameters of the generated __init__."""
    positional, keyword_only = [], []
    for f in every:
        if f._kind == _KIND_CLASSVAR or not f.init:
            continue
        tp = f.type
        if isinstance(tp, type):
            tp_text = tp.__qualname__ if tp.__module__ == "builtins" else tp.__module__ + "." + tp.__qualname__
        elif isinstance(tp, str):
            tp_text = tp
        else:
            tp_text = repr(tp).replace("typing.", "")
        text = f.name + ": " + tp_text
        if f.default_factory is not MISSING:
            text += " = <factory>"
        elif f.default is not MISSING:
            text += " = " + repr(f.default)
        (keyword_only if f.kw_only else positional).append(text)
    if keyword_only:
        positional += ["*"] + keyword_only
    return cls.__name__ + "(" + ", ".join(positional) + ")"


# ------------------------------------------------------------------- slots

def _rebuild_with_slots(cls, names, weakref_slot, docs):
    taken = set()
    for base in cls.__mro__[1:-1]:
        declared = base.__dict__.get("__slots__", ())
        if isinstance(declared, str):
            declared = (declared,)
        taken.update(declared)
        if "__weakref__" in base.__dict__:
            taken.add("__weakref__")
    own = tuple(n for n in names if n not in taken)
    if weakref_slot and "__weakref__" not in taken:
        own += ("__weakref__",)
    namespace = dict(cls.__dict__)
    if any(docs.get(n) is not None for n in own):
        namespace["__slots__"] = {n: docs.get(n) for n in own}
    else:
        namespace["__slots__"] = own
    for n in own:
        namespace.pop(n, None)
    namespace.pop("__dict__", None)
    namespace.pop("__weakref__", None)
    qualname = cls.__qualname__
    rebuilt = type(cls)(cls.__name__, cls.__bases__, namespace)
    rebuilt.__qualname__ = qualname
    # Methods that use __class__ (zero-argument super()) must see the new class.
    for value in namespace.values():
        for func in _functions_in(value):
            for cell in func.__closure__ or ():
                try:
                    if cell.cell_contents is cls:
                        cell.cell_contents = rebuilt
                except ValueError:
                    pass
    return rebuilt


def _functions_in(value):
    if isinstance(value, (classmethod, staticmethod)):
        value = value.__func__
    if isinstance(value, property):
        return [f for f in (value.fget, value.fset, value.fdel) if f is not None]
    if hasattr(value, "__closure__") and hasattr(value, "__code__"):
        return [value]
    return []


# ---------------------------------------------------------------- decorator

def _has_own_hash(cls):
    if "__hash__" not in cls.__dict__:
        return False
    # A class that defines only __eq__ gets __hash__ = None implicitly.
    return not (cls.__dict__["__hash__"] is None and "__eq__" in cls.__dict__)


def _decorate(cls, settings):
    every = {}
    any_frozen_base = any_thawed_base = False
    for base in cls.__mro__[-1:0:-1]:
        base_fields = base.__dict__.get(_FIELDS_ATTR)
        if base_fields is None:
            continue
        every.update(base_fields)
        if base.__dict__[_PARAMS_ATTR].frozen:
            any_frozen_base = True
        else:
            any_thawed_base = True
    own = _own_fields(cls, settings.kw_only)
    every.update(own)
    if settings.frozen and any_thawed_base:
        raise TypeError("cannot inherit frozen dataclass from a non-frozen one")
    if not settings.frozen and any_frozen_base:
        raise TypeError("cannot inherit non-frozen dataclass from a frozen one")

    setattr(cls, _FIELDS_ATTR, every)
    setattr(cls, _PARAMS_ATTR, settings)
    module = cls.__module__
    ordered = list(every.values())
    real = [f for f in ordered if f._kind == _KIND_FIELD]

    if settings.init:
        post_init = hasattr(cls, "__post_init__")
        _attach(cls, "__init__", _init_method(cls, ordered, settings.frozen, post_init, module))
    if settings.repr:
        _attach(cls, "__repr__", _make_repr(tuple(f.name for f in real if f.repr)))
    compared = [f.name for f in real if f.compare]
    if settings.eq:
        _attach(cls, "__eq__", _comparison("__eq__", "==", compared, module))
    if settings.order:
        if not settings.eq:
            raise ValueError("eq must be true if order is true")
        for name, op in (("__lt__", "<"), ("__le__", "<="), ("__gt__", ">"), ("__ge__", ">=")):
            if name in cls.__dict__:
                raise TypeError("Cannot overwrite attribute %s in class %s. Consider "
                                "using functools.total_ordering" % (name, cls.__name__))
            _attach(cls, name, _comparison(name, op, compared, module))
    if settings.frozen:
        for name in ("__setattr__", "__delattr__"):
            if name in cls.__dict__:
                raise TypeError("Cannot overwrite attribute %s in class %s" % (name, cls.__name__))

    hashed = [f.name for f in real if (f.compare if f.hash is None else f.hash)]
    own_hash = _has_own_hash(cls)
    if settings.unsafe_hash:
        if own_hash:
            raise TypeError("Cannot overwrite attribute __hash__ in class %s" % cls.__name__)
        _attach(cls, "__hash__", _hash_method(hashed, module), overwrite=True)
    elif settings.eq and not own_hash:
        if settings.frozen:
            _attach(cls, "__hash__", _hash_method(hashed, module), overwrite=True)
        else:
            cls.__hash__ = None

    if cls.__doc__ is None:
        try:
            cls.__doc__ = _signature_text(cls, ordered)
        except Exception:
            cls.__doc__ = ""
    if settings.match_args and "__match_args__" not in cls.__dict__:
        cls.__match_args__ = tuple(f.name for f in ordered
                                   if f._kind != _KIND_CLASSVAR and f.init and not f.kw_only)
    _attach(cls, "__replace__", _replace_method)

    if settings.weakref_slot and not settings.slots:
        raise TypeError("weakref_slot is True but slots is False")
    if settings.slots:
        if "__slots__" in cls.__dict__:
            raise TypeError("%s already specifies __slots__" % cls.__name__)
        names = tuple(f.name for f in real)
        cls = _rebuild_with_slots(cls, names, settings.weakref_slot,
                                  {f.name: f.doc for f in real})
        if settings.frozen:
            getstate, setstate = _slot_state_methods(names)
            _attach(cls, "__getstate__", getstate)
            _attach(cls, "__setstate__", setstate)
    if settings.frozen:
        setter, deleter = _frozen_methods(cls, [f.name for f in real])
        _attach(cls, "__setattr__", setter, overwrite=True)
        _attach(cls, "__delattr__", deleter, overwrite=True)
    if hasattr(cls, "__abstractmethods__"):
        import abc
        abc.update_abstractmethods(cls)
    return cls


def dataclass(cls=None, /, *, init=True, repr=True, eq=True, order=False,
              unsafe_hash=False, frozen=False, match_args=True, kw_only=False,
              slots=False, weakref_slot=False):
    """Add generated special methods to a class from its annotated fields."""
    def apply(target):
        settings = _Settings(init=init, repr=repr, eq=eq, order=order,
                             unsafe_hash=unsafe_hash, frozen=frozen,
                             match_args=match_args, kw_only=kw_only,
                             slots=slots, weakref_slot=weakref_slot)
        return _decorate(target, settings)
    if cls is None:
        return apply
    return apply(cls)


# ----------------------------------------------------------------- helpers

def fields(class_or_instance):
    """The fields of a dataclass or instance, as a tuple of Field objects."""
    try:
        every = getattr(class_or_instance, _FIELDS_ATTR)
    except AttributeError:
        raise TypeError("must be called with a dataclass type or instance") from None
    return tuple(f for f in every.values() if f._kind == _KIND_FIELD)


def is_dataclass(obj):
    """True if obj is a dataclass or an instance of one."""
    cls = obj if isinstance(obj, type) else type(obj)
    return hasattr(cls, _FIELDS_ATTR)


def _is_instance(obj):
    return hasattr(type(obj), _FIELDS_ATTR)


_PLAIN_VALUES = frozenset((type(None), bool, int, float, complex, str, bytes))


def _convert(obj, make_dict, make_tuple):
    kind = type(obj)
    if kind in _PLAIN_VALUES:
        return obj
    if hasattr(kind, _FIELDS_ATTR):
        values = [(f.name, _convert(getattr(obj, f.name), make_dict, make_tuple))
                  for f in fields(obj)]
        if make_dict is not None:
            return make_dict(values)
        return make_tuple([v for _, v in values])
    if isinstance(obj, tuple) and hasattr(obj, "_fields"):
        return kind(*[_convert(v, make_dict, make_tuple) for v in obj])
    if isinstance(obj, (list, tuple)):
        return kind(_convert(v, make_dict, make_tuple) for v in obj)
    if isinstance(obj, dict):
        pairs = ((_convert(k, make_dict, make_tuple), _convert(v, make_dict, make_tuple))
                 for k, v in obj.items())
        if hasattr(kind, "default_factory"):
            result = kind(obj.default_factory)
            for k, v in pairs:
                result[k] = v
            return result
        return kind(pairs)
    import copy
    return copy.deepcopy(obj)


def asdict(obj, *, dict_factory=dict):
    """Convert a dataclass instance, recursively, to a dict of its fields."""
    if not _is_instance(obj):
        raise TypeError("asdict() should be called on dataclass instances")
    return _convert(obj, dict_factory, None)


def astuple(obj, *, tuple_factory=tuple):
    """Convert a dataclass instance, recursively, to a tuple of its fields."""
    if not _is_instance(obj):
        raise TypeError("astuple() should be called on dataclass instances")
    return _convert(obj, None, tuple_factory)


def _replace_method(self, /, **changes):
    for f in getattr(self, _FIELDS_ATTR).values():
        if f._kind == _KIND_CLASSVAR:
            continue
        if not f.init:
            if f.name in changes:
                raise ValueError("field %s is declared with init=False, it cannot "
                                "be specified with replace()" % f.name)
            continue
        if f.name not in changes:
            if f._kind == _KIND_INITVAR and f.default is MISSING:
                raise TypeError("InitVar %r must be specified with replace()" % f.name)
            changes[f.name] = getattr(self, f.name)
    return self.__class__(**changes)


_replace_method.__name__ = "__replace__"


def replace(obj, /, **changes):
    """A new instance of obj's class with the given fields changed."""
    if not _is_instance(obj):
        raise TypeError("replace() should be called on dataclass instances")
    return _replace_method(obj, **changes)


def make_dataclass(cls_name, fields, *, bases=(), namespace=None, init=True,
                   repr=True, eq=True, order=False, unsafe_hash=False,
                   frozen=False, match_args=True, kw_only=False, slots=False,
                   weakref_slot=False, module=None, decorator=dataclass):
    """Create a dataclass named cls_name from a list of field descriptions."""
    body = dict(namespace) if namespace is not None else {}
    annotations = {}
    for item in fields:
        if isinstance(item, str):
            name = item
            import typing
            tp = typing.Any
        elif len(item) == 2:
            name, tp = item
        elif len(item) == 3:
            name, tp, spec = item
            body[name] = spec
        else:
            raise TypeError("Invalid field: %r" % (item,))
        if not isinstance(name, str) or not name.isidentifier():
            raise TypeError("Field names must be valid identifiers: %r" % (name,))
        if keyword.iskeyword(name):
            raise TypeError("Field names must not be keywords: %r" % (name,))
        if name in annotations:
            raise TypeError("Field name duplicated: %r" % (name,))
        annotations[name] = tp

    def fill(ns):
        ns.update(body)
        ns["__annotations__"] = annotations

    import types
    cls = types.new_class(cls_name, bases, {}, fill)
    if module is None:
        try:
            module = sys._getframemodulename(1) or "__main__"
        except (AttributeError, ValueError):
            module = "__main__"
    cls.__module__ = module
    return decorator(cls, init=init, repr=repr, eq=eq, order=order,
                     unsafe_hash=unsafe_hash, frozen=frozen,
                     match_args=match_args, kw_only=kw_only, slots=slots,
                     weakref_slot=weakref_slot)
