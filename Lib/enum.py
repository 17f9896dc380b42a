"""Enumerations: sets of symbolic names bound to constant values.

Subclass Enum (or IntEnum, StrEnum, Flag, IntFlag) and list the members in
the class body, or call one of them with a class name and the members.
"""

# How this module is put together
# -------------------------------
# * A class body runs in an EnumDict.  The dict decides, key by key, what is
#   a member (plain values, auto(), member()) and what is ordinary class
#   content (descriptors, dunders, nonmember(), nested classes), resolving
#   auto() on the spot from the class's _generate_next_value_.
# * EnumType.__new__ builds the class from the non-member part of that dict,
#   then makes the members one by one (data type's or the body's __new__,
#   then __init__), filing each under its name and its value.  That work
#   runs from the ledger's __set_name__, i.e. inside type.__new__, so the
#   members exist before __init_subclass__ is called.
# * Per-class facts that are not documented attributes live on one record,
#   a _Ledger stored as the class attribute `_enum_ledger_`: the mixed-in
#   data type, how to make a raw member, the values that cannot be hashed,
#   and for flags the bit mask, the boundary and the single-bit members.
#   The ledger's traits (flag, plain str) pass from an enum base to its
#   subclasses, which is how Flag and ReprEnum behaviour is inherited.
# * Three tables stay plain class attributes, outside the ledger, because
#   widely used code outside the standard library reads them directly:
#   _member_names_ (canonical names, definition order), _member_map_ (every
#   name, aliases included) and _value2member_map_ (value -> member, for
#   hashable values; flag combinations made on demand are cached there too).
# * A member is a class attribute too, except where an enum.property of the
#   class or a base answers for its name (Enum's `name` and `value`, say):
#   read on the class, that property looks the name up in _member_map_.
# * Lookup by value is _by_value(): the tables, then the class's _missing_,
#   then a check of its answer.  Flags go their own way (_flag_by_value):
#   Flag._missing_ composes members from bits under the class's boundary.
# * The functional API builds a plain dict and calls the metaclass; a class
#   whose module is unknown is marked unpicklable on its ledger.

import sys

__all__ = [
    'EnumType', 'EnumMeta', 'EnumDict',
    'Enum', 'ReprEnum', 'IntEnum', 'StrEnum', 'Flag', 'IntFlag',
    'auto', 'member', 'nonmember', 'property', 'unique', 'verify',
    'global_enum', 'global_enum_repr', 'global_flag_repr', 'global_str',
    'pickle_by_enum_name', 'pickle_by_global_name', 'show_flag_values',
    'EnumCheck', 'CONTINUOUS', 'NAMED_FLAGS', 'UNIQUE',
    'FlagBoundary', 'STRICT', 'CONFORM', 'EJECT', 'KEEP',
]

_builtin_property = property
_mappingproxy = type(type.__dict__)

# Marks "no argument given" where None is a meaningful value.
_UNSET = object()

# The sunder names a class body may define.
_BODY_SUNDERS = frozenset((
    '_order_', '_ignore_', '_generate_next_value_', '_missing_',
    '_numeric_repr_', '_add_alias_', '_add_value_alias_',
))


def _kind_of_name(key, owner):
    """Classify a class-body key: 'dunder', 'sunder', 'private' or ''.

    A name wrapped in underscores is special by how many wrap it: exactly
    two on each side make a dunder (__x__), exactly one a sunder (_x_). A
    name made only of underscores is neither. A private name is one the
    compiler mangled inside the class `owner`: '__x' (not ending in '__')
    written as '_Owner__x'.
    """
    core = key.strip('_')
    if core:
        wrap = (len(key) - len(key.lstrip('_')), len(key) - len(key.rstrip('_')))
        if wrap == (2, 2):
            return 'dunder'
        if wrap == (1, 1):
            return 'sunder'
    stem = owner.lstrip('_') if owner else ''
    if stem and key.startswith('_' + stem):
        written = key[len(stem) + 1:]
        if written.startswith('__') and written.strip('_') and not written.endswith('__'):
            return 'private'
    return ''


# What makes an object a descriptor: one of these hooks on its type.  The
# descriptor protocol looks them up in the dicts of the type and its bases;
# a hook that only the type's metaclass has makes the type a descriptor,
# not the type's instances, so the metaclass is not consulted.
_DESCRIPTOR_HOOKS = ('__get__', '__set__', '__delete__')


def _has_descriptor_hooks(value):
    return any(hook in klass.__dict__
               for klass in type(value).__mro__ for hook in _DESCRIPTOR_HOOKS)


def _strict_refusal(cls, value, mask):
    """The ValueError a STRICT flag class raises for a value with bits that
    none of its members has.  The layout is the one the enum documentation
    shows: the value and the allowed bits in two's complement, written as
    a sign digit, a space, then as many bits as the wider of the two
    needs."""
    width = max(mask.bit_length(), value.bit_length())
    low_bits = (1 << width) - 1
    given, allowed = (f'0b{int(n < 0)} {n & low_bits:0{width}b}' for n in (value, mask))
    return ValueError(f'{cls!r} invalid value {value!r}\n    given {given}\n  allowed {allowed}')


def _join_names(names):
    if len(names) == 1:
        return names[0]
    return '%s and %s' % (', '.join(names[:-1]), names[-1])


# dir() of an enum class and of a member: the fixed names are the ones the
# enum documentation lists for EnumType.__dir__ and Enum.__dir__.
_CLASS_LISTING = frozenset((
    '__class__', '__contains__', '__doc__', '__getitem__', '__init_subclass__',
    '__iter__', '__len__', '__members__', '__module__', '__name__', '__qualname__',
))
_MEMBER_LISTING = frozenset((
    '__class__', '__doc__', '__eq__', '__hash__', '__module__', 'name', 'value',
))


def _listing(cls, fixed, extra, hidden):
    """Sorted names for dir(): `fixed` and `extra`, the public names that
    enum classes written outside this module define along cls's MRO (less
    those in `hidden`), and all the mixed-in data type lists."""
    names = set(fixed)
    names.update(extra)
    for klass in cls.__mro__:
        if isinstance(klass, EnumType) and klass.__module__ != __name__:
            names.update(k for k in vars(klass) if not k.startswith('_') and k not in hidden)
    data_type = _ledger_of(cls).data_type
    if data_type is not object:
        names.update(dir(data_type))
    return sorted(names)


# ---- markers usable in a class body -------------------------------------------

class auto:
    """Stands for a member value that _generate_next_value_ supplies."""

    def __init__(self, value=_UNSET):
        self.value = value

    def __repr__(self):
        if self.value is _UNSET:
            return 'auto()'
        return 'auto(%r)' % (self.value,)


class member:
    """Wraps a value so that it becomes a member even if it is a descriptor."""

    def __init__(self, value):
        self.value = value


class nonmember:
    """Wraps a value so that it stays a plain class attribute."""

    def __init__(self, value):
        self.value = value


class property:
    """A property for enum classes.

    Read on a member it calls its getter.  Read on the class it answers with
    the class's member of the same name, if there is one: a member whose name
    a base's property already answers for is not stored as a class attribute
    at all, so members may be named like Enum's own `name` and `value`.
    """

    def __init__(self, fget=None, fset=None, fdel=None, doc=None):
        self.fget = fget
        self.fset = fset
        self.fdel = fdel
        if doc is None and fget is not None:
            doc = getattr(fget, '__doc__', None)
        self.__doc__ = doc
        self.name = next((f.__name__ for f in (fget, fset, fdel)
                          if getattr(f, '__name__', None) is not None), None)

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, instance, owner=None):
        if instance is not None:
            if self.fget is None:
                raise AttributeError('%r member has no attribute %r' % (type(instance).__name__, self.name))
            return self.fget(instance)
        found = getattr(owner, '_member_map_', {}).get(self.name)
        if found is None:
            raise AttributeError('%r has no attribute %r' % (owner, self.name))
        return found

    def __set__(self, instance, value):
        if self.fset is None:
            raise AttributeError("cannot set %r on %r member %r"
                                 % (self.name, type(instance).__name__, instance._name_))
        self.fset(instance, value)

    def __delete__(self, instance):
        if self.fdel is None:
            raise AttributeError("cannot delete %r from %r member %r"
                                 % (self.name, type(instance).__name__, instance._name_))
        self.fdel(instance)

    def getter(self, fget):
        return type(self)(fget, self.fset, self.fdel, self.__doc__)

    def setter(self, fset):
        return type(self)(self.fget, fset, self.fdel, self.__doc__)

    def deleter(self, fdel):
        return type(self)(self.fget, self.fset, fdel, self.__doc__)


# ---- the class-body namespace ---------------------------------------------------

def _most_derived(bases, attr):
    """attr as the MRO of a class with these bases would find it among them.

    The class does not exist yet, so take the definer that no other definer
    derives from (first in base order on a tie)."""
    definers = []
    for base in bases:
        for klass in base.__mro__:
            if attr in klass.__dict__ and klass not in definers:
                definers.append(klass)
    for klass in definers:
        if not any(other is not klass and issubclass(other, klass) for other in definers):
            return klass.__dict__[attr]
    return None


def _plain_function(value):
    if isinstance(value, (staticmethod, classmethod)):
        return value.__func__
    return value


def _listed_names(spec):
    """Names given either as an iterable or as one str.  A str is read by
    the rule the functional API documents for member names: names
    separated by commas, whitespace, or both.  _ignore_ uses it too."""
    if not isinstance(spec, str):
        return list(spec)
    return [name for piece in spec.split(',') for name in piece.split()]


class EnumDict(dict):
    """The namespace an enum class body runs in.

    Setting a key decides whether the value becomes a member; member_names
    lists the members in the order the body defined them.
    """

    def __init__(self, cls_name=None):
        super().__init__()
        self._owner = cls_name
        self.member_names = []
        self._member_set = set()
        # What _generate_next_value_ gets as last_values: one entry per
        # member so far.  A member written as a tuple with auto() parts is
        # entered as the latest value generated for it, so that
        # `A = auto(), 'a'` counts on from the generated part.
        self._history = []
        self._given = {}            # auto() marker -> the value it stood for
        self._skip_names = frozenset()
        self._declared_order = None  # what the body gave as _order_
        self._auto_source = None    # the _generate_next_value_ in force
        self._bases = ()
        self._auto_seen = False

    def __setitem__(self, key, value):
        kind = _kind_of_name(key, self._owner)
        if kind == 'sunder':
            self._enum_setting(key, value)
        elif not kind and key not in self._skip_names:
            # An ordinary name: decide first whether the value makes a
            # member, then check it against what the body already holds. A
            # member's name can be given only once, and a member cannot
            # take a name the body already used for something else.
            value, makes_member = self._unwrap(value)
            if key in self._member_set or (makes_member and key in self):
                raise TypeError('%r already defined as %r' % (key, self[key]))
            if makes_member:
                value = self._claim(key, value)
        dict.__setitem__(self, key, value)

    def _unwrap(self, value):
        """(value to store, whether it becomes a member). member() and
        nonmember() decide outright; otherwise descriptors (methods,
        properties, ...) and classes nested in this body stay class
        content and everything else is a member."""
        if isinstance(value, member):
            return value.value, True
        if isinstance(value, nonmember):
            return value.value, False
        return value, not (_has_descriptor_hooks(value) or self._nested_here(value))

    def _enum_setting(self, key, value):
        """A sunder name the body sets: only Enum's own settings exist."""
        if key not in _BODY_SUNDERS:
            raise ValueError('_sunder_ names, such as %r, are reserved for future Enum use' % (key,))
        if key == '_generate_next_value_':
            # auto() values already handed out came from the previous rule.
            if self._auto_seen:
                raise TypeError('_generate_next_value_ must be defined before members')
            self._auto_source = _plain_function(value)
        elif key == '_order_':
            self._declared_order = value
        elif key == '_ignore_':
            names = _listed_names(value)
            clash = [n for n in names if n in self._member_set]
            if clash:
                raise ValueError('_ignore_ cannot specify already set names: %r' % (clash,))
            self._skip_names = frozenset(names)

    def _nested_here(self, value):
        """True for a class statement inside this body (it stays a class)."""
        if not isinstance(value, type):
            return False
        outer = dict.get(self, '__qualname__')
        return outer is not None and value.__qualname__ == '%s.%s' % (outer, value.__name__)

    def _claim(self, key, value):
        """Record key as a member; return its value with auto() resolved."""
        if isinstance(value, auto):
            value = self._auto_value(key, value, self._history)
            entry = value
        elif type(value) is tuple and any(isinstance(part, auto) for part in value):
            parts = list(value)
            entry = _UNSET
            for at, part in enumerate(parts):
                if isinstance(part, auto):
                    seen = self._history if entry is _UNSET else self._history + [entry]
                    entry = parts[at] = self._auto_value(key, part, seen)
            value = tuple(parts)
        else:
            entry = value
        self._history.append(entry)
        self.member_names.append(key)
        self._member_set.add(key)
        return value

    def _auto_value(self, key, marker, seen):
        if marker.value is not _UNSET:
            return marker.value
        if marker in self._given:
            # `A = B = auto()`: the second name gets the same value.
            return self._given[marker]
        self._auto_seen = True
        make = self._auto_source
        if make is None:
            make = _plain_function(_most_derived(self._bases, '_generate_next_value_'))
            self._auto_source = make
        value = self._given[marker] = make(key, 1, len(self.member_names), list(seen))
        return value

    def update(self, other=(), /, **more):
        if hasattr(other, 'keys'):
            for key in other.keys():
                self[key] = other[key]
        else:
            for key, value in other:
                self[key] = value
        for key, value in more.items():
            self[key] = value


# ---- per-class record -------------------------------------------------------------

class _Ledger:
    """What EnumType keeps about one enum class besides documented attributes."""

    __slots__ = ('data_type', 'maker', 'own_maker', 'flag', 'plain_str', 'boundary',
                 'unhashable', 'mask', 'singles', 'multis', 'pending', 'unpicklable')

    def __init__(self, data_type, maker, own_maker, flag, plain_str, boundary):
        self.data_type = data_type     # mixed-in type, or object
        self.maker = maker             # makes a raw member; None: object.__new__
        self.own_maker = own_maker     # maker came from a class body's __new__
        self.flag = flag               # Flag semantics (bits, boundary)
        self.plain_str = plain_str     # str()/format() of the data type (ReprEnum)
        self.boundary = boundary
        self.unhashable = []           # (value, member) for unhashable values
        self.mask = 0                  # flags: union of every member's bits
        self.singles = ()              # flags: (bit, member), definition order
        self.multis = ()               # flags: members worth several bits
        self.pending = None            # (body, names, values) until the class exists
        self.unpicklable = False       # functional API without a known module

    def __set_name__(self, enum_class, attr):
        # type.__new__ attaches the ledger before it runs __init_subclass__,
        # so the members made here are already there when that hook runs.
        body, names, values = self.pending
        self.pending = None
        if self.data_type is not object or self.plain_str:
            _install_enum_behaviour(enum_class, body, self)
        for name in names:
            _make_member(enum_class, self, name, values[name])
        if self.flag:
            _index_bits(enum_class, self)


def _ledger_of(cls):
    return cls._enum_ledger_


def _first_owner(mro, attr):
    for klass in mro:
        if attr in klass.__dict__:
            return klass
    return None


def _publish(cls, name, target):
    """Enter target in cls's member table under name.  It becomes a class
    attribute too, unless an enum property (cls's own or a base's) already
    answers for that name: that property finds it in the table."""
    cls._member_map_[name] = target
    owner = _first_owner(cls.__mro__, name)
    if owner is None or not isinstance(owner.__dict__[name], property):
        type.__setattr__(cls, name, target)


def _rebind_text(name, held):
    return '%r is already bound: %r' % (name, held)


def _stored_member(cls, value):
    """The member filed under value in cls's tables, or None."""
    try:
        return cls._value2member_map_.get(value)
    except TypeError:
        for known, found in _ledger_of(cls).unhashable:
            if known == value:
                return found
        return None


def _odd_answer(cls, answer):
    return ('error in %s._missing_: returned %r instead of None or a valid member'
            % (cls.__name__, answer))


def _by_value(cls, value):
    """cls(value): the member whose value is value.

    Flags take _flag_by_value.  Other enums look in their tables, then ask
    _missing_, then check its answer.  _missing_ runs while the "not a valid"
    ValueError is being handled, so an error it raises has that ValueError
    as its context.
    """
    if isinstance(value, cls):
        return value
    if _ledger_of(cls).flag:
        return _flag_by_value(cls, value)
    found = _stored_member(cls, value)
    if found is not None:
        return found
    try:
        raise ValueError('%r is not a valid %s' % (value, cls.__qualname__))
    except ValueError:
        answer = cls._missing_(value)
        if isinstance(answer, cls):
            return answer
        if answer is None:
            raise
        raise TypeError(_odd_answer(cls, answer))


def _flag_by_value(cls, value):
    """Flag lookup: a stored member, else what _missing_ composes from the
    bits under the class's boundary.  The boundary may refuse outright (its
    own ValueError, unchained) or, for EJECT, give back a plain int."""
    try:
        found = cls._value2member_map_.get(value)
    except TypeError:
        found = None
    if found is not None:
        return found
    answer = cls._missing_(value)
    if isinstance(answer, cls):
        return answer
    if type(answer) is int and _ledger_of(cls).boundary is EJECT:
        return answer
    try:
        raise ValueError('%r is not a valid %s' % (value, cls.__qualname__))
    except ValueError:
        if answer is None:
            raise
        raise TypeError(_odd_answer(cls, answer))


# ---- the metaclass ----------------------------------------------------------------

class EnumType(type):
    """Metaclass of every enum: builds members and serves lookups."""

    @classmethod
    def __prepare__(metacls, cls, bases, **kwds):
        for base in bases:
            _refuse_extension(cls, base)
        namespace = EnumDict(cls)
        namespace._bases = bases
        return namespace

    def __new__(metacls, cls, bases, classdict, *, boundary=None, **kwds):
        if not isinstance(classdict, EnumDict):
            for base in bases:
                _refuse_extension(cls, base)
            converted = EnumDict(cls)
            converted._bases = bases
            converted.update(classdict)
            classdict = converted

        names = classdict.member_names
        values = {}
        body = {}
        ignored = classdict._skip_names
        for key, value in dict.items(classdict):
            if key in ignored or key in ('_ignore_', '_order_'):
                continue
            if key in classdict._member_set:
                values[key] = value
            else:
                body[key] = value
        # Traits and data type come from the enum bases.
        enum_bases = [b for b in bases if isinstance(b, EnumType)]
        flag = plain_str = False
        inherited_maker = None
        inherited_boundary = None
        for base in enum_bases:
            for klass in base.__mro__:
                led = klass.__dict__.get('_enum_ledger_')
                if led is None:
                    continue
                flag = flag or led.flag
                plain_str = plain_str or led.plain_str
                if inherited_maker is None and led.own_maker:
                    inherited_maker = led.maker
                if inherited_boundary is None:
                    inherited_boundary = led.boundary
        data_type = _data_type_of(cls, bases)

        own_new = body.get('__new__')
        if own_new is not None and _plain_function(own_new) is _by_value:
            own_new = None
        if own_new is not None:
            maker = _plain_function(own_new)
            own_maker = True
            body['__new__'] = staticmethod(_by_value)
        elif inherited_maker is not None:
            maker, own_maker = inherited_maker, True
        else:
            maker = None if data_type is object else data_type.__new__
            own_maker = False

        ledger = _Ledger(data_type, maker, own_maker, flag, plain_str,
                         boundary if boundary is not None else inherited_boundary)
        ledger.pending = (body, names, values)
        body['_enum_ledger_'] = ledger
        body['_member_names_'] = []
        body['_member_map_'] = {}
        body['_value2member_map_'] = {}

        # Members are made by the ledger's __set_name__ (see _Ledger).
        enum_class = type.__new__(metacls, cls, bases, body, **kwds)

        if classdict._declared_order is not None:
            _check_order(enum_class, classdict._declared_order)
        return enum_class

    def __call__(cls, value, names=_UNSET, *values, module=None, qualname=None,
                 type=None, start=1, boundary=None):
        if cls._member_map_:
            if names is not _UNSET:
                value = (value, names) + values
            return _by_value(cls, value)
        if names is _UNSET and type is None:
            raise TypeError('%r has no members; specify `names=()` if you meant to create '
                            'a new, empty, enum' % (cls,))
        if module is None:
            module = _calling_module()
        return _from_names(cls, value, () if names is _UNSET else names, module,
                           qualname, type, start, boundary)

    def __bool__(cls):
        return True

    def __contains__(cls, value):
        if isinstance(value, cls):
            return True
        ledger = _ledger_of(cls)
        if ledger.flag and isinstance(value, int):
            return value >= 0 and not value & ~ledger.mask
        try:
            return value in cls._value2member_map_
        except TypeError:
            return any(known == value for known, _ in ledger.unhashable)

    def __delattr__(cls, name):
        if name in cls.__dict__.get('_member_map_', ()):
            raise AttributeError('cannot delete member %r' % (name,))
        super().__delattr__(name)

    def __setattr__(cls, name, value):
        if name in cls.__dict__.get('_member_map_', ()):
            raise AttributeError('cannot reassign member %r' % (name,))
        super().__setattr__(name, value)

    def __dir__(cls):
        return _listing(cls, _CLASS_LISTING, cls._member_map_, ())

    def __getitem__(cls, name):
        return cls._member_map_[name]

    def __iter__(cls):
        table = cls._member_map_
        return (table[name] for name in cls._member_names_)

    def __reversed__(cls):
        table = cls._member_map_
        return (table[name] for name in reversed(cls._member_names_))

    def __len__(cls):
        return len(cls._member_names_)

    @_builtin_property
    def __members__(cls):
        """Every member by name, aliases included (read-only)."""
        return _mappingproxy(cls._member_map_)

    def __repr__(cls):
        return "<%s %r>" % ('flag' if _ledger_of(cls).flag else 'enum', cls.__name__)


EnumMeta = EnumType


def _calling_module():
    """Module of the code that called the enum class, or None if unknown."""
    try:
        return sys._getframemodulename(2)
    except (AttributeError, ValueError):
        return None


def _check_order(enum_class, declared):
    """Hold the canonical members to the order that _order_ declares.

    Every declared name goes through the member table, so a name that is no
    member fails straight away.  An alias stands for its member; a member
    already met, or one that is not canonical (a flag worth several bits),
    adds nothing to the sequence compared with the definition order.
    """
    if isinstance(declared, str):
        declared = [word for chunk in declared.split() for word in chunk.split(',') if word]
    else:
        declared = list(declared)
    canonical = list(enum_class)
    wanted = {id(found) for found in canonical}
    table = enum_class._member_map_
    sequence = []
    for name in declared:
        found = table.get(name)
        if found is None:
            break
        if id(found) in wanted:
            wanted.discard(id(found))
            sequence.append(found)
    else:
        if not wanted and all(a is b for a, b in zip(sequence, canonical)):
            return
    raise TypeError('member order does not match _order_:\n  %r\n  %r'
                    % ([found._name_ for found in canonical], declared))


def _refuse_extension(cls_name, base):
    if isinstance(base, EnumType) and base._member_map_:
        raise TypeError('<enum %r> cannot extend %r' % (cls_name, base))


def _data_type_of(cls_name, bases):
    """The non-enum type whose instances the members are, or object."""
    found = object
    for base in bases:
        candidate = None
        for klass in base.__mro__:
            if klass is object:
                continue
            if isinstance(klass, EnumType):
                led = klass.__dict__.get('_enum_ledger_')
                if led is not None and led.data_type is not object:
                    candidate = led.data_type
                    break
            elif '__new__' in klass.__dict__:
                candidate = klass
                break
        if candidate is None or candidate is found:
            continue
        if found is object or issubclass(candidate, found):
            found = candidate
        elif not issubclass(found, candidate):
            raise TypeError('too many data types for %r: %r' % (cls_name, (found, candidate)))
    return found


def _install_enum_behaviour(enum_class, body, ledger):
    """Choose the __repr__, __str__, __format__ and __reduce_ex__ that the
    members of an enum with a data type use, and its __new__.

    In `class Weekday(int, Enum)` the MRO finds int before Enum, so left
    alone a member would print, format and pickle as a bare int.  The enum
    documentation asks instead that
      * repr() and pickling show the enum;
      * str() and format() be the enum's too, except under ReprEnum, which
        keeps the data type's (an override written on an enum class stays);
      * format() follow a __str__ the class body writes;
      * whatever the class body defines itself stay as it is.
    The functions chosen are set on the class itself.
    """
    mro = enum_class.__mro__
    data_type = ledger.data_type

    def from_enum_side(name):
        """The definition of name on the nearest enum class in the MRO."""
        return next((klass.__dict__[name] for klass in mro
                     if isinstance(klass, EnumType) and name in klass.__dict__), None)

    plan = {}
    for name in ('__repr__', '__reduce_ex__'):
        if not isinstance(_first_owner(mro, name), EnumType):
            plan[name] = from_enum_side(name)
    data_text = ledger.plain_str and data_type is not object
    for name in ('__str__', '__format__'):
        owner = _first_owner(mro, name)
        if data_text:
            # This module's classes carry stock text methods (Enum's and
            # Flag's, or a data type's set here): those give way.
            if not isinstance(owner, EnumType) or owner.__module__ == __name__:
                plan[name] = _data_type_text(data_type, name)
        elif not isinstance(owner, EnumType):
            plan[name] = from_enum_side(name)
    if '__str__' in body and data_type is not object:
        plan['__format__'] = Enum.__format__
    for name, function in plan.items():
        if function is not None and name not in body:
            type.__setattr__(enum_class, name, function)
    # Calling the class looks a member up, unless an enum class has a
    # __new__ of its own.
    if not isinstance(_first_owner(mro, '__new__'), EnumType):
        type.__setattr__(enum_class, '__new__', staticmethod(_by_value))


def _data_type_text(data_type, name):
    """The data type's __str__ or __format__, for a ReprEnum member."""
    function = getattr(data_type, name)
    if function is object.__str__:
        # object's __str__ calls the member's __repr__, which is the enum's
        # here; str() of a plain value of the data type is its repr().
        return data_type.__repr__
    return function


def _make_member(enum_class, ledger, name, value):
    args = value if isinstance(value, tuple) else (value,)
    data_type = ledger.data_type
    if ledger.own_maker:
        made = ledger.maker(enum_class, *args)
        if '_value_' not in made.__dict__:
            if data_type is object:
                made._value_ = value
            else:
                try:
                    made._value_ = data_type(*args)
                except Exception:
                    made._value_ = value
    elif data_type is object:
        made = object.__new__(enum_class)
        made._value_ = value
    else:
        made = ledger.maker(enum_class, *args)
        made._value_ = value if type(value) is data_type else data_type(*args)
    made._name_ = name
    init = enum_class.__init__
    if init is not Enum.__init__ and init is not object.__init__:
        made.__init__(*args)

    own = made._value_
    try:
        earlier = enum_class._value2member_map_.get(own)
    except TypeError:
        earlier = None
        for known, found in ledger.unhashable:
            if known == own and found is not made:
                earlier = found
                break
        if earlier is None:
            ledger.unhashable.append((own, made))
    else:
        if earlier is made:
            earlier = None
        elif earlier is None:
            enum_class._value2member_map_[own] = made
    # With the same value as an earlier member, name is an alias of it.
    target = made if earlier is None else earlier
    held = enum_class._member_map_.get(name)
    if held is not None:
        # An earlier member's __init__ took this name with _add_alias_.
        if held is not target:
            raise NameError(_rebind_text(name, held))
        return
    if earlier is None and (not ledger.flag or (type(own) is not bool and isinstance(own, int)
                                                and own > 0 and not own & (own - 1))):
        enum_class._member_names_.append(name)
    _publish(enum_class, name, target)


def _index_bits(enum_class, ledger):
    table = enum_class._member_map_
    singles = tuple((table[name]._value_, table[name]) for name in enum_class._member_names_)
    mask = 0
    multis = []
    seen = set()
    for found in table.values():
        bits = found._value_
        if id(found) in seen or not isinstance(bits, int) or bits < 0:
            continue
        seen.add(id(found))
        mask |= bits
        if bits > 0 and bits & (bits - 1):
            multis.append((bits, found))
    multis.sort(key=lambda pair: -pair[0])
    ledger.mask = mask
    ledger.singles = singles
    ledger.multis = tuple(multis)


def _from_names(cls, class_name, names, module, qualname, data_type, start, boundary):
    """The functional API: a new enum class made from names (and values).

    The members go into a plain dict that the metaclass is called with, as
    for a class statement.  A name given alone, or with a bare auto(), gets
    its value from the base's _generate_next_value_ here, counting from
    start, with the member values before it as the previous values.
    """
    if isinstance(names, str):
        names = _listed_names(names)
    if names is None:
        entries = []
    elif hasattr(names, 'keys'):
        entries = [(key, names[key]) for key in names.keys()]
    else:
        entries = list(names)
    bases = (cls,) if data_type is None else (data_type, cls)
    body = {}
    earlier = []            # member values so far
    generate = None
    for entry in entries:
        name, value = (entry, auto()) if isinstance(entry, str) else entry
        if name in body:
            raise TypeError('%r already defined as %r' % (name, body[name]))
        if isinstance(value, auto) and value.value is _UNSET:
            if generate is None:
                generate = _plain_function(_most_derived(bases, '_generate_next_value_'))
            value = generate(name, start, len(earlier), earlier[:])
        if not _kind_of_name(name, class_name):
            earlier.append(value)
        body[name] = value
    body['__module__'] = module
    if qualname is not None:
        body['__qualname__'] = qualname
    made = type(cls)(class_name, bases, body, boundary=boundary)
    if module is None:
        # Members could not be found again by unpickling; refuse up front.
        _ledger_of(made).unpicklable = True
    return made


# ---- the base classes -------------------------------------------------------------

class Enum(metaclass=EnumType):
    """Base class of enumerations: subclass it and list the members.

    Members are looked up by value with Color(1) and by name with
    Color['RED']; iterating over the class gives the canonical members.
    """

    __new__ = staticmethod(_by_value)

    def __init__(self, *args, **kwds):
        pass

    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        """auto(): one more than the previous value, start for the first."""
        if not last_values:
            return start
        previous = last_values[-1]
        try:
            return previous + 1
        except TypeError:
            raise TypeError('unable to increment %r' % (previous,)) from None

    @classmethod
    def _missing_(cls, value):
        """Called when no member has value; may return a member or None."""
        return None

    def __repr__(self):
        return '<%s.%s: %r>' % (self.__class__.__name__, self._name_, self._value_)

    def __str__(self):
        return '%s.%s' % (self.__class__.__name__, self._name_)

    def __format__(self, format_spec):
        return format(str(self), format_spec)

    def __dir__(self):
        cls = self.__class__
        own = [k for k in self.__dict__ if not k.startswith('_')]
        return _listing(cls, _MEMBER_LISTING, own, cls._member_map_)

    def __hash__(self):
        return hash((self.__class__.__name__, self._name_))

    def __reduce_ex__(self, proto):
        cls = self.__class__
        if _ledger_of(cls).unpicklable:
            raise TypeError('%r cannot be pickled' % (self,))
        return cls, (self._value_,)

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    @property
    def name(self):
        """The member's name."""
        return self._name_

    @property
    def value(self):
        """The member's value."""
        return self._value_

    def _add_alias_(self, name):
        """Make name one more name of this member."""
        cls = self.__class__
        held = cls._member_map_.get(name)
        if held is None:
            _publish(cls, name, self)
        elif held is not self:
            raise NameError(_rebind_text(name, held))

    def _add_value_alias_(self, value):
        """Make value one more value that looks this member up."""
        cls = self.__class__
        try:
            holder = cls._value2member_map_.get(value)
        except TypeError:
            unhashable = _ledger_of(cls).unhashable
            holder = next((found for known, found in unhashable if known == value), None)
            if holder is None:
                unhashable.append((value, self))
                return
        else:
            if holder is None:
                cls._value2member_map_[value] = self
                return
        if holder is not self:
            raise ValueError('%r is already bound: %r' % (value, holder))


class ReprEnum(Enum):
    """An enum whose str() and format() are those of its data type; only
    repr() shows the enum."""


_ledger_of(ReprEnum).plain_str = True


class IntEnum(int, ReprEnum):
    """Members are ints: they compare and compute like their values."""


class StrEnum(str, ReprEnum):
    """Members are strings; auto() gives the lower-cased member name."""

    def __new__(cls, *values):
        # A member's value is text: given alone it must already be a str
        # (a StrEnum does not stringify arbitrary objects). With more than
        # one argument the arguments are str()'s own (bytes, encoding,
        # errors), and str() reports whatever is wrong with them.
        if len(values) == 1 and not isinstance(values[0], str):
            raise TypeError('%r is not a string' % (values[0],))
        text = str(*values)
        made = str.__new__(cls, text)
        made._value_ = text
        return made

    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        return name.lower()


class FlagBoundary(StrEnum):
    """What a Flag does with a value that has bits no member defines."""
    STRICT = 'strict'     # refuse it: ValueError
    CONFORM = 'conform'   # drop the unknown bits
    EJECT = 'eject'       # give back a plain int
    KEEP = 'keep'         # keep the unknown bits in the flag


# The boundaries are also module-level names, as in `boundary=enum.KEEP`.
STRICT = FlagBoundary.STRICT
CONFORM = FlagBoundary.CONFORM
EJECT = FlagBoundary.EJECT
KEEP = FlagBoundary.KEEP


def _flag_result(cls, bits):
    found = cls._value2member_map_.get(bits)
    return found if found is not None else _by_value(cls, bits)


def _flag_other(self, other):
    """The int to combine with, or None when other is not a partner."""
    if isinstance(other, self.__class__):
        return other._value_
    data_type = _ledger_of(self.__class__).data_type
    if data_type is not object and isinstance(other, data_type):
        return other
    return None


class Flag(Enum):
    """Members are bit flags: combine them with |, & and ^, invert with ~."""

    _numeric_repr_ = repr

    @staticmethod
    def _generate_next_value_(name, start, count, last_values):
        """auto(): start for the first member, then the lowest power of two
        above every bit the earlier values use."""
        if not last_values:
            return start
        odd = [value for value in last_values if not isinstance(value, int)]
        if odd:
            raise TypeError('invalid flag value %r' % (odd[0],))
        used = 0
        for value in last_values:
            if value > 0:
                used |= value
        return 1 << used.bit_length()

    @classmethod
    def _missing_(cls, value):
        """Make the flag for a combination of bits, following the boundary."""
        if not isinstance(value, int):
            return None
        ledger = _ledger_of(cls)
        mask = ledger.mask
        bits = value
        if bits < 0:
            bits += 1 << max(mask.bit_length(), bits.bit_length())
        stray = bits & ~mask
        if stray:
            boundary = ledger.boundary
            if boundary is STRICT or boundary is None:
                raise _strict_refusal(cls, value, mask)
            if boundary is CONFORM:
                bits &= mask
                stray = 0
            elif boundary is EJECT:
                return int(value)
        table = cls._value2member_map_
        found = table.get(bits)
        if found is not None:
            return found
        parts = []
        left = bits & ~stray
        for bit, single in ledger.singles:
            if left & bit:
                parts.append(single._name_)
                left &= ~bit
        for several, alias in ledger.multis:
            if several & left == several:
                parts.append(alias._name_)
                left &= ~several
        left |= stray
        if left and parts:
            parts.append(cls._numeric_repr_(left))
        data_type = ledger.data_type
        made = object.__new__(cls) if data_type is object else data_type.__new__(cls, bits)
        made._value_ = bits
        made._name_ = '|'.join(parts) if parts else None
        return table.setdefault(bits, made)

    def __repr__(self):
        cls = self.__class__
        shown = cls._numeric_repr_(self._value_)
        if self._name_ is None:
            return '<%s: %s>' % (cls.__name__, shown)
        return '<%s.%s: %s>' % (cls.__name__, self._name_, shown)

    def __str__(self):
        cls = self.__class__
        if self._name_ is None:
            return '%s(%s)' % (cls.__name__, cls._numeric_repr_(self._value_))
        return '%s.%s' % (cls.__name__, self._name_)

    def __bool__(self):
        return bool(self._value_)

    def __contains__(self, other):
        if not isinstance(other, self.__class__):
            raise TypeError("unsupported operand type(s) for 'in': %r and %r"
                            % (type(other).__qualname__, self.__class__.__qualname__))
        return other._value_ & self._value_ == other._value_

    def __iter__(self):
        bits = self._value_
        return (single for bit, single in _ledger_of(self.__class__).singles if bits & bit)

    def __len__(self):
        bits = self._value_
        return sum(1 for bit, _ in _ledger_of(self.__class__).singles if bits & bit)

    def __or__(self, other):
        bits = _flag_other(self, other)
        if bits is None:
            return NotImplemented
        return _flag_result(self.__class__, self._value_ | bits)

    def __and__(self, other):
        bits = _flag_other(self, other)
        if bits is None:
            return NotImplemented
        return _flag_result(self.__class__, self._value_ & bits)

    def __xor__(self, other):
        bits = _flag_other(self, other)
        if bits is None:
            return NotImplemented
        return _flag_result(self.__class__, self._value_ ^ bits)

    __ror__ = __or__
    __rand__ = __and__
    __rxor__ = __xor__

    def __invert__(self):
        cls = self.__class__
        ledger = _ledger_of(cls)
        bits = self._value_
        if ledger.boundary is KEEP or ledger.boundary is EJECT:
            width = max(ledger.mask.bit_length(), bits.bit_length())
            return cls(((1 << width) - 1) ^ bits)
        return cls(ledger.mask & ~bits)


_flag_ledger = _ledger_of(Flag)
_flag_ledger.flag = True
_flag_ledger.boundary = STRICT
del _flag_ledger


class IntFlag(int, ReprEnum, Flag, boundary=KEEP):
    """Flags that are ints; unknown bits are kept, | with an int works."""

    __or__ = Flag.__or__
    __and__ = Flag.__and__
    __xor__ = Flag.__xor__
    __ror__ = Flag.__ror__
    __rand__ = Flag.__rand__
    __rxor__ = Flag.__rxor__
    __invert__ = Flag.__invert__


# ---- decorators and helpers ---------------------------------------------------------

def _alias_text(enumeration):
    """'ALIAS -> NAME, ...' for every alias of the enum ('' when none)."""
    return ', '.join('%s -> %s' % (name, found._name_)
                     for name, found in enumeration.__members__.items() if name != found._name_)


def unique(enumeration):
    """Class decorator: refuse aliases (two names for one value)."""
    aliases = _alias_text(enumeration)
    if aliases:
        raise ValueError('duplicate values found in %r: %s' % (enumeration, aliases))
    return enumeration


class EnumCheck(StrEnum):
    """The constraints verify() can check."""
    CONTINUOUS = 'no skipped integer values'
    NAMED_FLAGS = 'multi-flag aliases may not contain unnamed flags'
    UNIQUE = 'one name per value'


CONTINUOUS = EnumCheck.CONTINUOUS
NAMED_FLAGS = EnumCheck.NAMED_FLAGS
UNIQUE = EnumCheck.UNIQUE


def show_flag_values(value):
    """The powers of two whose bits are set in value, smallest first."""
    found = []
    bit = 1
    while bit <= value:
        if value & bit:
            found.append(bit)
        bit <<= 1
    return found


def _check_unique(enumeration):
    aliases = _alias_text(enumeration)
    if aliases:
        raise ValueError('aliases found in %r: %s' % (enumeration, aliases))


def _check_continuous(enumeration):
    flag = _ledger_of(enumeration).flag
    values = {found._value_ for found in enumeration.__members__.values()}
    if flag:
        values = {v for v in values if isinstance(v, int) and v > 0 and not v & (v - 1)}
        if not values:
            return
        wanted = [1 << i for i in range(min(values).bit_length() - 1, max(values).bit_length())]
    else:
        if not values:
            return
        wanted = range(min(values), max(values) + 1)
    missing = [str(v) for v in wanted if v not in values]
    if missing:
        raise ValueError('invalid %s %r: missing values %s'
                         % ('flag' if flag else 'enum', enumeration.__name__, ', '.join(missing)))


def _check_named_flags(enumeration):
    if not _ledger_of(enumeration).flag:
        return
    named = 0
    several = []
    for found in enumeration.__members__.values():
        bits = found._value_
        if bits > 0 and not bits & (bits - 1):
            named |= bits
    lacking = 0
    for name, found in enumeration.__members__.items():
        bits = found._value_
        if name == found._name_ and bits & (bits - 1) and bits & ~named:
            several.append(name)
            lacking |= bits & ~named
    if not several:
        return
    who = ('alias %s is' if len(several) == 1 else 'aliases %s are') % _join_names(several)
    what = ('value 0x%x' if not lacking & (lacking - 1) else 'combined values of 0x%x') % lacking
    what = '%s missing %s' % (who, what)
    raise ValueError('invalid Flag %r: %s [use enum.show_flag_values(value) for details]'
                     % (enumeration.__name__, what))


_checkers = {
    'one name per value': _check_unique,
    'no skipped integer values': _check_continuous,
    'multi-flag aliases may not contain unnamed flags': _check_named_flags,
}


def verify(*checks):
    """Class decorator factory: check the enum against each EnumCheck given."""
    def apply(enumeration):
        for check in checks:
            _checkers[EnumCheck(check)._value_](enumeration)
        return enumeration
    return apply


def _module_tag(cls):
    return cls.__module__.rpartition('.')[2]


def global_enum_repr(self):
    """repr() of a member exported to its module: module.NAME."""
    return '%s.%s' % (_module_tag(self.__class__), self._name_)


def global_flag_repr(self):
    """repr() of a flag exported to its module: module.A|module.B."""
    cls = self.__class__
    tag = _module_tag(cls)
    if self._name_ is None:
        return '%s.%s(%s)' % (tag, cls.__name__, cls._numeric_repr_(self._value_))
    return '|'.join(part if part[:1].isdigit() else '%s.%s' % (tag, part)
                    for part in self._name_.split('|'))


def global_str(self):
    """str() of a member exported to its module: just its name."""
    if self._name_ is None:
        cls = self.__class__
        return '%s(%r)' % (cls.__name__, self._value_)
    return self._name_


def pickle_by_global_name(self, proto):
    """__reduce_ex__ that pickles a member as a global of its module."""
    name = self._name_
    if name is None or '|' in name:
        return self.__class__, (self._value_,)
    return name


def pickle_by_enum_name(self, proto):
    """__reduce_ex__ that pickles a member as getattr(its class, its name)."""
    return getattr, (self.__class__, self._name_)


def global_enum(cls):
    """Class decorator for enums whose members are also module globals.

    Puts the members into the module's namespace and makes repr() (and,
    unless the data type's str() is kept, str()) show them as module names.
    """
    ledger = _ledger_of(cls)
    type.__setattr__(cls, '__repr__', global_flag_repr if ledger.flag else global_enum_repr)
    if not ledger.plain_str:
        type.__setattr__(cls, '__str__', global_str)
    type.__setattr__(cls, '__reduce_ex__', pickle_by_global_name)
    module = sys.modules.get(cls.__module__)
    if module is not None:
        module.__dict__.update(cls.__members__)
    return cls
