"""Data classes: the dataclass decorator writes __init__, __repr__, __eq__,
ordering, hashing and frozen-ness from a class's annotated fields.

The generated methods are built as source text and run through exec, so
they are ordinary functions with real signatures.
"""

import builtins
import copy
import keyword
import sys
import _thread

__all__ = ["dataclass", "field", "Field", "FrozenInstanceError", "InitVar", "KW_ONLY", "MISSING",
           "fields", "asdict", "astuple", "make_dataclass", "replace", "is_dataclass"]


class FrozenInstanceError(AttributeError):
    """Raised when a field of a frozen dataclass is assigned or deleted."""


class _MISSING_TYPE:
    def __repr__(self):
        return "MISSING"


MISSING = _MISSING_TYPE()


class _KW_ONLY_TYPE:
    def __repr__(self):
        return "KW_ONLY"


KW_ONLY = _KW_ONLY_TYPE()


class _HAS_DEFAULT_FACTORY_CLASS:
    def __repr__(self):
        return "<factory>"


_HAS_DEFAULT_FACTORY = _HAS_DEFAULT_FACTORY_CLASS()

_mappingproxy = type(type.__dict__)
_EMPTY_METADATA = _mappingproxy({})


class _FIELD_BASE:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


_FIELD = _FIELD_BASE("_FIELD")
_FIELD_CLASSVAR = _FIELD_BASE("_FIELD_CLASSVAR")
_FIELD_INITVAR = _FIELD_BASE("_FIELD_INITVAR")

_FIELDS = "__dataclass_fields__"
_PARAMS = "__dataclass_params__"
_POST_INIT_NAME = "__post_init__"


class InitVar:
    """Marks a pseudo-field passed to __init__ and __post_init__ but not stored."""

    __slots__ = ("type",)

    def __init__(self, type):
        self.type = type

    def __repr__(self):
        if isinstance(self.type, type):
            name = self.type.__name__
        else:
            name = repr(self.type)
        return "dataclasses.InitVar[%s]" % name

    def __class_getitem__(cls, type):
        return InitVar(type)


class Field:
    """What the dataclass decorator knows of one field."""

    __slots__ = ("name", "type", "default", "default_factory", "repr", "hash", "init", "compare",
                 "metadata", "kw_only", "doc", "_field_type")

    def __init__(self, default, default_factory, init, repr, hash, compare, metadata, kw_only, doc=None):
        self.name = None
        self.type = None
        self.default = default
        self.default_factory = default_factory
        self.init = init
        self.repr = repr
        self.hash = hash
        self.compare = compare
        self.metadata = _EMPTY_METADATA if metadata is None else _mappingproxy(metadata)
        self.kw_only = kw_only
        self.doc = doc
        self._field_type = None

    def __repr__(self):
        return ("Field(name=%r,type=%r,default=%r,default_factory=%r,init=%r,repr=%r,hash=%r,"
                "compare=%r,metadata=%r,kw_only=%r,doc=%r,_field_type=%s)"
                % (self.name, self.type, self.default, self.default_factory, self.init, self.repr,
                   self.hash, self.compare, self.metadata, self.kw_only, self.doc, self._field_type))

    def __set_name__(self, owner, name):
        func = getattr(type(self.default), "__set_name__", None)
        if func is not None:
            func(self.default, owner, name)


class _DataclassParams:
    __slots__ = ("init", "repr", "eq", "order", "unsafe_hash", "frozen", "match_args", "kw_only",
                 "slots", "weakref_slot")

    def __init__(self, init, repr, eq, order, unsafe_hash, frozen, match_args, kw_only, slots,
                 weakref_slot):
        self.init = init
        self.repr = repr
        self.eq = eq
        self.order = order
        self.unsafe_hash = unsafe_hash
        self.frozen = frozen
        self.match_args = match_args
        self.kw_only = kw_only
        self.slots = slots
        self.weakref_slot = weakref_slot

    def __repr__(self):
        return ("_DataclassParams(init=%r,repr=%r,eq=%r,order=%r,unsafe_hash=%r,frozen=%r,"
                "match_args=%r,kw_only=%r,slots=%r,weakref_slot=%r)"
                % (self.init, self.repr, self.eq, self.order, self.unsafe_hash, self.frozen,
                   self.match_args, self.kw_only, self.slots, self.weakref_slot))


def field(*, default=MISSING, default_factory=MISSING, init=True, repr=True, hash=None, compare=True,
          metadata=None, kw_only=MISSING, doc=None):
    """Describes one field: its default or default factory and what it takes part in."""
    if default is not MISSING and default_factory is not MISSING:
        raise ValueError("cannot specify both default and default_factory")
    return Field(default, default_factory, init, repr, hash, compare, metadata, kw_only, doc)


def _own_annotations(cls):
    ann = cls.__dict__.get("__annotations__")
    if isinstance(ann, dict):
        return ann
    try:
        import annotationlib
    except ImportError:
        return getattr(cls, "__annotations__", {}) or {}
    try:
        return annotationlib.get_annotations(cls, format=annotationlib.Format.FORWARDREF)
    except NameError:
        return annotationlib.get_annotations(cls, format=annotationlib.Format.STRING)


def _is_classvar(a_type):
    typing = sys.modules.get("typing")
    if typing is not None:
        if a_type is typing.ClassVar or getattr(a_type, "__origin__", None) is typing.ClassVar:
            return True
    if isinstance(a_type, str):
        text = a_type.strip()
        return text in ("ClassVar", "typing.ClassVar") or text.startswith(("ClassVar[", "typing.ClassVar["))
    return False


def _is_initvar(a_type):
    if a_type is InitVar or isinstance(a_type, InitVar):
        return True
    if isinstance(a_type, str):
        text = a_type.strip()
        return text in ("InitVar", "dataclasses.InitVar") or text.startswith(("InitVar[", "dataclasses.InitVar["))
    return False


def _is_kw_only(a_type):
    if a_type is KW_ONLY:
        return True
    return isinstance(a_type, str) and a_type.strip() in ("KW_ONLY", "dataclasses.KW_ONLY")



def _get_field(cls, a_name, a_type, default_kw_only):
    default = cls.__dict__.get(a_name, MISSING)
    if default is MISSING:
        default = getattr(cls, a_name, MISSING)
    if isinstance(default, Field):
        f = default
    else:
        if type(default).__name__ == "member_descriptor":
            default = MISSING
        f = field(default=default)
    f.name = a_name
    f.type = a_type
    f._field_type = _FIELD
    if _is_classvar(a_type):
        f._field_type = _FIELD_CLASSVAR
    elif _is_initvar(a_type):
        f._field_type = _FIELD_INITVAR
    if f._field_type in (_FIELD_CLASSVAR, _FIELD_INITVAR) and f.default_factory is not MISSING:
        raise TypeError("field %s cannot have a default factory" % f.name)
    if f._field_type in (_FIELD, _FIELD_INITVAR):
        if f.kw_only is MISSING:
            f.kw_only = default_kw_only
    elif f.kw_only is not MISSING:
        raise TypeError("field %s is a ClassVar but specifies kw_only" % f.name)
    if f._field_type is _FIELD and type(f.default).__hash__ is None:
        raise ValueError("mutable default %s for field %s is not allowed: use default_factory"
                         % (type(f.default), f.name))
    return f


def _set_new_attribute(cls, name, value):
    if name in cls.__dict__:
        return True
    _set_qualname(cls, value)
    setattr(cls, name, value)
    return False


def _set_qualname(cls, value):
    if isinstance(value, type(_set_qualname)) and value.__qualname__ == value.__name__:
        value.__qualname__ = "%s.%s" % (cls.__qualname__, value.__name__)
    return value


def _make_function(name, args, body, namespace, return_type=MISSING):
    lines = "\n".join("    " + line for line in (body or ["pass"]))
    src = "def %s(%s):\n%s\n" % (name, ", ".join(args), lines)
    ns = dict(namespace)
    ns["__builtins__"] = builtins
    builtins.exec(src, ns)
    return ns[name]


def _type_text(tp):
    if isinstance(tp, type) and tp.__module__ == "builtins":
        return tp.__qualname__
    if isinstance(tp, type):
        return "%s.%s" % (tp.__module__, tp.__qualname__)
    if isinstance(tp, str):
        return tp
    return repr(tp)


def _init_fn(cls, fields, std_fields, kw_only_fields, frozen, has_post_init):
    seen_default = None
    for f in std_fields:
        if f.init:
            if not (f.default is MISSING and f.default_factory is MISSING):
                seen_default = f
            elif seen_default is not None:
                raise TypeError("non-default argument %r follows default argument %r"
                                % (f.name, seen_default.name))
    ns = {"__dataclass_MISSING__": MISSING, "__dataclass_HAS_DEFAULT_FACTORY__": _HAS_DEFAULT_FACTORY,
          "__dataclass_object__": object}

    def param(f):
        if f.default is MISSING and f.default_factory is MISSING:
            return f.name
        if f.default_factory is not MISSING:
            return "%s=__dataclass_HAS_DEFAULT_FACTORY__" % f.name
        return "%s=__dataclass_dflt_%s__" % (f.name, f.name)

    body = []
    for f in fields:
        if f.default is not MISSING:
            ns["__dataclass_dflt_%s__" % f.name] = f.default
        if f.default_factory is not MISSING:
            ns["__dataclass_dflt_%s__" % f.name] = f.default_factory
        if f._field_type is not _FIELD:
            continue
        if f.default_factory is not MISSING:
            if f.init:
                value = ("__dataclass_dflt_%s__() if %s is __dataclass_HAS_DEFAULT_FACTORY__ else %s"
                         % (f.name, f.name, f.name))
            else:
                value = "__dataclass_dflt_%s__()" % f.name
        elif f.init:
            value = f.name
        elif f.default is not MISSING:
            value = "__dataclass_dflt_%s__" % f.name
        else:
            continue
        if frozen:
            body.append("__dataclass_object__.__setattr__(self, %r, %s)" % (f.name, value))
        else:
            body.append("self.%s = %s" % (f.name, value))
    if has_post_init:
        initvars = ", ".join(f.name for f in fields if f._field_type is _FIELD_INITVAR)
        body.append("self.%s(%s)" % (_POST_INIT_NAME, initvars))
    args = ["self"] + [param(f) for f in std_fields]
    if kw_only_fields:
        args += ["*"] + [param(f) for f in kw_only_fields]
    fn = _make_function("__init__", args, body, ns)
    ann = {f.name: f.type for f in std_fields + kw_only_fields}
    ann["return"] = None
    fn.__annotations__ = ann
    return fn


_repr_running = set()


def _repr_fn(fields):
    names = tuple(f.name for f in fields)

    def __repr__(self):
        key = (id(self), _thread.get_ident())
        if key in _repr_running:
            return "..."
        _repr_running.add(key)
        try:
            parts = ", ".join("%s=%r" % (name, getattr(self, name)) for name in names)
        finally:
            _repr_running.discard(key)
        return "%s(%s)" % (type(self).__qualname__, parts)

    return __repr__


def _field_tuple(var, names):
    # Source text of the tuple of the named attributes of `var`: generated
    # methods read them directly instead of looping over getattr calls.
    if all(name.isidentifier() and not keyword.iskeyword(name) for name in names):
        return "(%s)" % "".join("%s.%s, " % (var, name) for name in names)
    return "tuple(__dataclass_getattr__(%s, name) for name in %r)" % (var, tuple(names))


def _compare_fn(name, op, names, identity_result=None):
    body = []
    if identity_result is not None:
        body += ["if self is other:", "    return %r" % identity_result]
    body += ["if other.__class__ is self.__class__:",
             "    return %s %s %s" % (_field_tuple("self", names), op, _field_tuple("other", names)),
             "return NotImplemented"]
    return _make_function(name, ["self", "other"], body, {"__dataclass_getattr__": getattr})


def _eq_fn(names):
    return _compare_fn("__eq__", "==", names, identity_result=True)


def _order_fns(names):
    return [(name, _compare_fn(name, op, names))
            for name, op in (("__lt__", "<"), ("__le__", "<="), ("__gt__", ">"), ("__ge__", ">="))]


def _hash_fn(names):
    return _make_function("__hash__", ["self"], ["return hash(%s)" % _field_tuple("self", names)],
                          {"__dataclass_getattr__": getattr})


def _frozen_fns(owner, field_names):
    def __setattr__(self, name, value):
        if type(self) is owner[0] or name in field_names:
            raise FrozenInstanceError("cannot assign to field %r" % (name,))
        super(owner[0], self).__setattr__(name, value)

    def __delattr__(self, name):
        if type(self) is owner[0] or name in field_names:
            raise FrozenInstanceError("cannot delete field %r" % (name,))
        super(owner[0], self).__delattr__(name)

    return [("__setattr__", __setattr__), ("__delattr__", __delattr__)]


def _replace(self, /, **changes):
    for f in getattr(self, _FIELDS).values():
        if f._field_type is _FIELD_CLASSVAR:
            continue
        if not f.init:
            if f.name in changes:
                raise TypeError("field %s is declared with init=False, it cannot be specified with replace()"
                                % f.name)
            continue
        if f.name not in changes:
            if f._field_type is _FIELD_INITVAR and f.default is MISSING:
                raise TypeError("InitVar %r must be specified with replace()" % (f.name,))
            changes[f.name] = getattr(self, f.name)
    return self.__class__(**changes)


def _slot_names(cls):
    slots = cls.__dict__.get("__slots__")
    if slots is None:
        return ()
    if isinstance(slots, str):
        return (slots,)
    return tuple(slots)


def _update_class_cell(obj, old, new):
    # Methods using super() or __class__ hold the class in a cell: point it at the new class.
    if isinstance(obj, (classmethod, staticmethod)):
        obj = obj.__func__
    if isinstance(obj, property):
        for func in (obj.fget, obj.fset, obj.fdel):
            _update_class_cell(func, old, new)
        return
    code = getattr(obj, "__code__", None)
    closure = getattr(obj, "__closure__", None)
    if code is None or not closure:
        return
    for name, cell in zip(code.co_freevars, closure):
        if name == "__class__":
            try:
                contents = cell.cell_contents
            except ValueError:
                continue
            if contents is old:
                cell.cell_contents = new


def _add_slots(cls, field_names, frozen, weakref_slot, owner):
    cls_dict = dict(cls.__dict__)
    if "__slots__" in cls_dict:
        raise TypeError("%s already specifies __slots__" % cls.__name__)
    inherited = set()
    for base in cls.__mro__[1:-1]:
        inherited.update(_slot_names(base))
    slots = [name for name in field_names if name not in inherited]
    if weakref_slot and "__weakref__" not in inherited:
        slots.append("__weakref__")
    cls_dict["__slots__"] = tuple(slots)
    for name in field_names:
        cls_dict.pop(name, None)
    cls_dict.pop("__dict__", None)
    cls_dict.pop("__weakref__", None)
    qualname = cls.__qualname__
    newcls = type(cls)(cls.__name__, cls.__bases__, cls_dict)
    newcls.__qualname__ = qualname
    owner[0] = newcls
    for value in newcls.__dict__.values():
        _update_class_cell(value, cls, newcls)
    if frozen:
        if "__getstate__" not in cls_dict:
            def __getstate__(self):
                return [getattr(self, name) for name in field_names]
            newcls.__getstate__ = _set_qualname(newcls, __getstate__)
        if "__setstate__" not in cls_dict:
            def __setstate__(self, state):
                for name, value in zip(field_names, state):
                    object.__setattr__(self, name, value)
            newcls.__setstate__ = _set_qualname(newcls, __setstate__)
    return newcls


def _process_class(cls, init, repr, eq, order, unsafe_hash, frozen, match_args, kw_only, slots,
                   weakref_slot):
    all_fields = {}
    setattr(cls, _PARAMS, _DataclassParams(init, repr, eq, order, unsafe_hash, frozen, match_args,
                                           kw_only, slots, weakref_slot))
    any_frozen_base = False
    has_dataclass_bases = False
    for base in cls.__mro__[-1:0:-1]:
        base_fields = base.__dict__.get(_FIELDS)
        if base_fields is not None:
            has_dataclass_bases = True
            for f in base_fields.values():
                all_fields[f.name] = f
            if base.__dict__[_PARAMS].frozen:
                any_frozen_base = True
    cls_annotations = _own_annotations(cls)
    cls_fields = []
    kw_only_seen = False
    for name, a_type in cls_annotations.items():
        if _is_kw_only(a_type):
            if kw_only_seen:
                raise TypeError("%r is KW_ONLY, but KW_ONLY has already been specified" % (name,))
            kw_only_seen = True
            kw_only = True
        else:
            cls_fields.append(_get_field(cls, name, a_type, kw_only))
    for f in cls_fields:
        all_fields[f.name] = f
        if isinstance(cls.__dict__.get(f.name), Field):
            if f.default is MISSING:
                delattr(cls, f.name)
            else:
                setattr(cls, f.name, f.default)
    for name, value in cls.__dict__.items():
        if isinstance(value, Field) and name not in cls_annotations:
            raise TypeError("%r is a field but has no type annotation" % (name,))
    if has_dataclass_bases:
        if any_frozen_base and not frozen:
            raise TypeError("cannot inherit non-frozen dataclass from a frozen one")
        if not any_frozen_base and frozen:
            raise TypeError("cannot inherit frozen dataclass from a non-frozen one")
    setattr(cls, _FIELDS, all_fields)
    class_hash = cls.__dict__.get("__hash__", MISSING)
    has_explicit_hash = not (class_hash is MISSING or (class_hash is None and "__eq__" in cls.__dict__))
    if order and not eq:
        raise ValueError("eq must be true if order is true")

    init_fields = [f for f in all_fields.values() if f._field_type in (_FIELD, _FIELD_INITVAR)]
    std_fields = [f for f in init_fields if f.init and not f.kw_only]
    kw_only_fields = [f for f in init_fields if f.init and f.kw_only]
    field_list = [f for f in all_fields.values() if f._field_type is _FIELD]
    field_names = tuple(f.name for f in field_list)
    owner = [cls]

    if init:
        has_post_init = hasattr(cls, _POST_INIT_NAME)
        _set_new_attribute(cls, "__init__", _init_fn(cls, init_fields, std_fields, kw_only_fields,
                                                     frozen or any_frozen_base, has_post_init))
    if repr:
        _set_new_attribute(cls, "__repr__", _repr_fn([f for f in field_list if f.repr]))
    if eq:
        _set_new_attribute(cls, "__eq__", _eq_fn(tuple(f.name for f in field_list if f.compare)))
    if order:
        for name, fn in _order_fns(tuple(f.name for f in field_list if f.compare)):
            if _set_new_attribute(cls, name, fn):
                raise TypeError("Cannot overwrite attribute %s in class %s. Consider using functools.total_ordering"
                                % (name, cls.__name__))
    if frozen:
        for name, fn in _frozen_fns(owner, field_names):
            if _set_new_attribute(cls, name, fn):
                raise TypeError("Cannot overwrite attribute %s in class %s" % (name, cls.__name__))
    hash_names = tuple(f.name for f in field_list if (f.compare if f.hash is None else f.hash))
    if unsafe_hash:
        if has_explicit_hash:
            raise TypeError("Cannot overwrite attribute __hash__ in class %s" % cls.__name__)
        cls.__hash__ = _set_qualname(cls, _hash_fn(hash_names))
    elif eq and not has_explicit_hash:
        if frozen:
            cls.__hash__ = _set_qualname(cls, _hash_fn(hash_names))
        else:
            cls.__hash__ = None
    if not getattr(cls, "__doc__", None):
        params = []
        for f in std_fields + kw_only_fields:
            text = "%s: %s" % (f.name, _type_text(f.type))
            if f.default is not MISSING:
                text += " = %r" % (f.default,)
            elif f.default_factory is not MISSING:
                text += " = <factory>"
            params.append(text)
        if kw_only_fields:
            params.insert(len(std_fields), "*")
        cls.__doc__ = "%s(%s)" % (cls.__name__, ", ".join(params))
    if match_args:
        _set_new_attribute(cls, "__match_args__", tuple(f.name for f in std_fields))
    if weakref_slot and not slots:
        raise TypeError("weakref_slot is True but slots is False")
    _set_new_attribute(cls, "__replace__", _replace)
    if slots:
        cls = _add_slots(cls, field_names, frozen, weakref_slot, owner)
    abc = sys.modules.get("abc")
    update = getattr(abc, "update_abstractmethods", None)
    if update is not None:
        update(cls)
    return cls


def dataclass(cls=None, /, *, init=True, repr=True, eq=True, order=False, unsafe_hash=False,
              frozen=False, match_args=True, kw_only=False, slots=False, weakref_slot=False):
    """Adds the generated special methods to a class with annotated fields."""

    def wrap(cls):
        return _process_class(cls, init, repr, eq, order, unsafe_hash, frozen, match_args, kw_only,
                              slots, weakref_slot)

    if cls is None:
        return wrap
    return wrap(cls)


def fields(class_or_instance):
    """The fields of a dataclass or an instance of one, as a tuple of Field."""
    try:
        all_fields = getattr(class_or_instance, _FIELDS)
    except AttributeError:
        raise TypeError("must be called with a dataclass type or instance") from None
    return tuple(f for f in all_fields.values() if f._field_type is _FIELD)


def _is_dataclass_instance(obj):
    return hasattr(type(obj), _FIELDS)


def is_dataclass(obj):
    """True for a dataclass or an instance of one."""
    cls = obj if isinstance(obj, type) else type(obj)
    return hasattr(cls, _FIELDS)


def _convert(obj, dict_factory, tuple_factory):
    if _is_dataclass_instance(obj):
        pairs = [(f.name, _convert(getattr(obj, f.name), dict_factory, tuple_factory)) for f in fields(obj)]
        if dict_factory is not None:
            return dict_factory(pairs)
        return tuple_factory([value for _, value in pairs])
    if isinstance(obj, tuple) and hasattr(obj, "_fields"):
        return type(obj)(*[_convert(v, dict_factory, tuple_factory) for v in obj])
    if isinstance(obj, (list, tuple)):
        return type(obj)(_convert(v, dict_factory, tuple_factory) for v in obj)
    if isinstance(obj, dict):
        if hasattr(type(obj), "default_factory"):
            result = type(obj)(obj.default_factory)
            for k, v in obj.items():
                result[_convert(k, dict_factory, tuple_factory)] = _convert(v, dict_factory, tuple_factory)
            return result
        return type(obj)((_convert(k, dict_factory, tuple_factory), _convert(v, dict_factory, tuple_factory))
                         for k, v in obj.items())
    return copy.deepcopy(obj)


def asdict(obj, *, dict_factory=dict):
    """The fields of a dataclass instance as a dict, recursing into dataclasses and containers."""
    if not _is_dataclass_instance(obj):
        raise TypeError("asdict() should be called on dataclass instances")
    return _convert(obj, dict_factory, None)


def astuple(obj, *, tuple_factory=tuple):
    """The field values of a dataclass instance as a tuple, recursing like asdict()."""
    if not _is_dataclass_instance(obj):
        raise TypeError("astuple() should be called on dataclass instances")
    return _convert(obj, None, tuple_factory)


def replace(obj, /, **changes):
    """A new instance of obj's dataclass with the given fields changed."""
    if not _is_dataclass_instance(obj):
        raise TypeError("replace() should be called on dataclass instances")
    return _replace(obj, **changes)


def make_dataclass(cls_name, fields, *, bases=(), namespace=None, init=True, repr=True, eq=True,
                   order=False, unsafe_hash=False, frozen=False, match_args=True, kw_only=False,
                   slots=False, weakref_slot=False, module=None, decorator=dataclass):
    """Makes a dataclass named cls_name from (name[, type[, Field]]) items."""
    namespace = dict(namespace or {})
    seen = set()
    annotations = {}
    defaults = {}
    for item in fields:
        if isinstance(item, str):
            name, tp = item, "typing.Any"
        elif len(item) == 2:
            name, tp = item
        elif len(item) == 3:
            name, tp, spec = item
            defaults[name] = spec
        else:
            raise TypeError("Invalid field: %r" % (item,))
        if not isinstance(name, str) or not name.isidentifier():
            raise TypeError("Field names must be valid identifiers: %r" % (name,))
        if keyword.iskeyword(name):
            raise TypeError("Field names must not be keywords: %r" % (name,))
        if name in seen:
            raise TypeError("Field name duplicated: %r" % (name,))
        seen.add(name)
        annotations[name] = tp
    namespace["__annotations__"] = annotations
    namespace.update(defaults)
    if module is None:
        try:
            module = sys._getframe(1).f_globals.get("__name__", "__main__")
        except (AttributeError, ValueError):
            module = "__main__"
    namespace["__module__"] = module
    cls = type(cls_name, tuple(bases), namespace)
    return decorator(cls, init=init, repr=repr, eq=eq, order=order, unsafe_hash=unsafe_hash,
                     frozen=frozen, match_args=match_args, kw_only=kw_only, slots=slots,
                     weakref_slot=weakref_slot)
