"""Classes whose special methods are written from their annotated fields.

The decorator dataclass() reads the annotations of a class, describes each
annotated name by a Field, and gives the class __init__, __repr__, the
comparisons and, when asked, hashing, frozen attributes and __slots__.
fields(), asdict(), astuple(), replace() and make_dataclass() work on such
classes and their instances.
"""

# How this module is put together
# -------------------------------
# What a class carries.  A decorated class holds two attributes, read by
# this module and by outside code alike: __dataclass_fields__, an ordered
# dict of name -> Field for every annotated name (real fields and the
# InitVar and ClassVar entries, told apart by the Field's _role), and
# __dataclass_params__, an _Options record of the decorator's arguments.
# Everything else (fields(), replace(), asdict(), the generated methods)
# starts from those two; no other per-class record exists.
#
# Reading a class.  _merged_bases() takes the tables of the dataclasses
# found along the MRO: the nearest one gives a field's definition, the
# farthest its position.  The class's own annotations are then sorted by
# _role_of() (field, ClassVar, InitVar, or the KW_ONLY marker) and each is
# given a Field by _field_for(), replacing an inherited entry in place.
# _role_of() looks at the head of an annotation (ClassVar for
# ClassVar[int]); a string annotation stands for the object its leading
# dotted name reaches from the module's namespace, module by module.
# _field_for() reads what the class says about the name (_class_default():
# a Field, or a value made the default of a new one; the member
# descriptor __slots__ made for that very name is storage, so no default),
# then checks the Field against its role (_role_problem()).  A
# field(default=...) in the class body is replaced by its default; the
# default was told its name when type() made the class, through
# Field.__set_name__, as a bare class-body value would have been.
#
# Deciding before writing.  _choose_methods() settles, from the options
# and the names the class body already defines, which methods the class
# receives (and raises the documented conflicts), so that source text is
# written only for methods that will be installed.
#
# Writing methods.  A _MethodSheet holds the methods of one class as the
# text of a small module and compiles and runs that text once in a
# namespace of its own; install() reads each function back out by name,
# gives it its qualified name and its annotations, and sets it on the
# class.  The objects the text uses are globals of that namespace under
# names with a prefix no field name starts with, so a parameter can never
# hide one.  No method refers to the class by a global: the frozen guards,
# the only ones that pass work on along the MRO, use zero-argument super()
# and are written inside a class statement of the text for the __class__
# cell that needs; install() points the cell at the decorated class, and
# slots=True moves it with the class body's own cells.  The guards refuse
# a field name always and any name on a class itself decorated frozen, as
# its own __dataclass_params__ tells.  The comparisons walk the compared
# fields pairwise as tuple comparison does (same object or equal, else
# that pair decides); __hash__ hashes the tuple of the hashed fields.  A
# generated __repr__ notes its instance in _REPR_TRAIL, a per-thread list
# searched by identity, and shows "..." for one already being shown.
# The generated __init__ is the function one would write by hand.  Its
# defaults are taken on the def line from one tuple indexed by field
# position (assigning __defaults__ afterwards would cost every call its
# specialised form).  A parameter whose field has a default factory
# defaults to the _LATER marker (shown as <factory> in signatures); the
# body calls the factory, kept in a second tuple, while the parameter still
# holds the marker.
#
# __doc__.  A class without a docstring gets a _DocFromSignature, which
# writes the class name and inspect's signature of the class (less the
# return annotation) when first read.
#
# slots=True.  _slotted() builds a second class from a filtered copy of
# the first one's namespace: the field defaults (kept by __init__ by then)
# and the first class's __dict__/__weakref__ descriptors are left out, and
# __slots__ names the fields that no base stores already (a base whose
# class dict holds the slot descriptor made for the name; see
# _stored_by_bases()).  The __class__ cells of the class's functions (the
# generated frozen guards among them) are then pointed at the new class.
# A frozen slotted class whose body does not decide its own pickling gets
# __getstate__/__setstate__ that carry the field values as a list and put
# them back underneath the guards (restoring slot by slot would go through
# them).
#
# Conversion.  asdict() and astuple() share one recursive walker,
# _unfold(), told how to pack a dataclass instance.  Lists and tuples are
# rebuilt from their converted items (a tuple class offering the _make
# constructor of named tuples through it), a dict subclass by emptying and
# refilling a shallow copy, which keeps what the copy carries (such as a
# defaultdict's factory); anything else goes through copy.deepcopy().
# Values of exactly list, tuple, dict or a few scalar types are handled
# after a single lookup in _UNFOLD_EXACT (the scalars returned as they
# are, which deepcopy would do at far greater cost).
#
# make_dataclass() without module= names the module of the nearest frame
# outside this one (_calling_module()).

import copy
import sys
import types
from _thread import get_ident as _thread_ident

__all__ = ['Field', 'FrozenInstanceError', 'InitVar', 'KW_ONLY', 'MISSING',
           'asdict', 'astuple', 'dataclass', 'field', 'fields',
           'is_dataclass', 'make_dataclass', 'replace']


# -- markers ---------------------------------------------------------------

class _Marker:
    """A unique object of this module, copied and pickled as itself."""

    __slots__ = ('_name', '_shown')

    def __init__(self, name, shown=None):
        self._name = name
        self._shown = shown or 'dataclasses.' + name

    def __repr__(self):
        return self._shown

    def __reduce__(self):
        # The module attribute of that name: copies and unpickling give
        # back this very object.
        return self._name


class _MISSING_TYPE:
    """The class of MISSING.

    Programs see its name in the repr MISSING has always had (object's
    default, as in Field reprs), so the class keeps that name and object's
    __repr__; like the other markers it copies and pickles as itself.
    """

    __slots__ = ()

    def __reduce__(self):
        return 'MISSING'


# No default / no default factory given.
MISSING = _MISSING_TYPE()
# Annotation marking the fields after it keyword-only.
KW_ONLY = _Marker('KW_ONLY')
# Default of an __init__ parameter whose field has a default factory.
_LATER = _Marker('_LATER', '<factory>')

# The roles of an entry of __dataclass_fields__.
_AS_FIELD = _Marker('_AS_FIELD', '<field>')
_AS_CLASSVAR = _Marker('_AS_CLASSVAR', '<ClassVar pseudo-field>')
_AS_INITVAR = _Marker('_AS_INITVAR', '<InitVar pseudo-field>')


# -- fields ----------------------------------------------------------------

class Field:
    """How one annotated name of a dataclass behaves.

    Made by field() or from a plain default; name and type are filled in
    when the class is decorated.
    """

    __slots__ = ('name', 'type', 'default', 'default_factory', 'init',
                 'repr', 'hash', 'compare', 'metadata', 'kw_only', 'doc',
                 '_role')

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
        self.metadata = types.MappingProxyType(
            {} if metadata is None else metadata)
        self.kw_only = kw_only
        self.doc = doc
        self._role = _AS_FIELD

    def __repr__(self):
        shown = ', '.join(f'{slot}={getattr(self, slot)!r}'
                          for slot in Field.__slots__[:-1])
        return f'Field({shown})'

    def __set_name__(self, owner, name):
        # type() tells each value of a class body its owner and name while
        # it makes the class, before any decorator runs.  A default written
        # as field(default=...) sits in the body inside this Field, so the
        # Field passes the call on: the default hears of its class at that
        # same moment, exactly as it would had it been assigned bare.
        default = self.default
        if default is MISSING:
            return
        try:
            hook = type(default).__set_name__
        except AttributeError:
            return
        hook(default, owner, name)


def field(*, default=MISSING, default_factory=MISSING, init=True, repr=True,
          hash=None, compare=True, metadata=None, kw_only=MISSING, doc=None):
    """Describe a field beyond its default: see the Field attributes."""
    if default is not MISSING and default_factory is not MISSING:
        raise ValueError('cannot specify both default and default_factory')
    return Field(default, default_factory, init, repr, hash, compare,
                 metadata, kw_only, doc)


# -- public questions --------------------------------------------------------

def fields(class_or_instance):
    """The real fields (no InitVar or ClassVar entries) of a dataclass, in order."""
    try:
        table = class_or_instance.__dataclass_fields__
    except AttributeError:
        raise TypeError('must be called with a dataclass type or instance') from None
    return tuple(f for f in table.values() if f._role is _AS_FIELD)


def is_dataclass(obj):
    """True for a dataclass and for an instance of one."""
    kind = obj if isinstance(obj, type) else type(obj)
    return hasattr(kind, '__dataclass_fields__')


def _is_instance(obj):
    return (not isinstance(obj, type)
            and hasattr(type(obj), '__dataclass_fields__'))


def _made_repr(method):
    """True when method is a __repr__ this module generated."""
    code = getattr(method, '__code__', None)
    return (code is not None and code.co_filename == _ORIGIN
            and code.co_name == '__repr__')


# -- sorting annotations -----------------------------------------------------

class InitVar:
    """Annotation of a pseudo-field passed to __init__ and __post_init__ only."""

    __slots__ = ('type',)

    def __init__(self, type):
        self.type = type

    def __repr__(self):
        inner = self.type
        shown = inner.__name__ if isinstance(inner, type) else repr(inner)
        return f'dataclasses.InitVar[{shown}]'

    def __class_getitem__(cls, inner):
        return cls(inner)


def _named_object(text, scope):
    """What the dotted name at the front of a string annotation stands for.

    Only the part before any subscript counts ("ClassVar[int]" names
    ClassVar), every step but the last must be a module, and the first is
    looked up in scope.  Anything else (a forward reference to a class
    not defined yet, an expression) stands for nothing and gives None.
    """
    steps = text.split('[', 1)[0].strip().split('.')
    if not all(step.isidentifier() for step in steps):
        return None
    found = scope.get(steps[0])
    for step in steps[1:]:
        if not isinstance(found, types.ModuleType):
            return None
        found = getattr(found, step, None)
    return found


def _role_of(annotation, scope):
    """The role an annotation gives its name: _AS_FIELD, _AS_CLASSVAR, _AS_INITVAR or KW_ONLY.

    scope is the namespace of the class's module, used to read annotations
    written as strings (with the annotations future import, say).
    """
    if isinstance(annotation, str):
        annotation = _named_object(annotation, scope)
    if isinstance(annotation, InitVar):
        return _AS_INITVAR
    # A subscripted form (ClassVar[int]) answers for its unsubscripted one.
    head = getattr(annotation, '__origin__', annotation)
    if head is KW_ONLY:
        return KW_ONLY
    if head is InitVar:
        return _AS_INITVAR
    # Only typing's own classes make ClassVar; checking the class's module
    # first keeps plain annotations from importing typing.
    if type(head).__module__ == 'typing':
        import typing
        if head is typing.ClassVar:
            return _AS_CLASSVAR
    return _AS_FIELD


def _own_annotations(cls):
    try:
        return dict(cls.__annotations__)
    except NameError:
        # Some annotation names something not defined yet: read the others
        # and keep those as forward references.
        import annotationlib
        return annotationlib.get_annotations(
            cls, format=annotationlib.Format.FORWARDREF)


def _is_own_slot(value, name):
    """True when value is the member descriptor __slots__ made for name.

    A class whose __slots__ lists a name holds, under that name, the
    descriptor through which instances store their value; reading the name
    from the class gives that descriptor back.  It is storage, not a value
    anyone wrote, so the field has no default.  A descriptor of that kind
    made for another name (copied over from elsewhere) is an ordinary
    value and stays a default.
    """
    return (type(value) is types.MemberDescriptorType
            and getattr(value, '__name__', None) == name)


def _class_default(cls, name):
    """What the class says about name before any role is known: a Field.

    The value is read as attribute access on the class reads it, so a
    descriptor answers through __get__ (an AttributeError there means no
    default).  A Field found there is used as it is; any other value
    becomes the default of a new Field.
    """
    found = getattr(cls, name, MISSING)
    if isinstance(found, Field):
        return found
    if _is_own_slot(found, name):
        found = MISSING
    return field(default=found)


def _role_problem(spec, role):
    """The error a Field's settings make with its role, or None."""
    name = spec.name
    if role is _AS_FIELD:
        value = spec.default
        if value is not MISSING and type(value).__hash__ is None:
            return ValueError(f'mutable default {type(value)} for field '
                              f'{name} is not allowed: use default_factory')
        return None
    if spec.default_factory is not MISSING:
        return TypeError(f'field {name} cannot have a default factory')
    if role is _AS_CLASSVAR and spec.kw_only is not MISSING:
        return TypeError(f'field {name} is a ClassVar but specifies kw_only')
    return None


def _field_for(cls, name, annotation, role, kw_default):
    """The Field of one annotated name of cls, checked for its role."""
    spec = _class_default(cls, name)
    spec.name, spec.type, spec._role = name, annotation, role
    problem = _role_problem(spec, role)
    if problem is not None:
        raise problem
    # Fields and InitVars left unmarked take the class-wide keyword-only
    # setting in force where they were annotated; a ClassVar takes none.
    if role is not _AS_CLASSVAR and spec.kw_only is MISSING:
        spec.kw_only = kw_default
    return spec


def _merged_bases(cls):
    """The inherited fields table of cls and the frozen flags of its dataclass bases."""
    tables = []
    frozen_flags = set()
    for base in cls.__mro__[1:]:
        table = base.__dict__.get('__dataclass_fields__')
        if table is None:
            continue
        tables.append(table)
        params = base.__dict__.get('__dataclass_params__')
        frozen_flags.add(bool(getattr(params, 'frozen', False)))
    merged = {}
    # dict.update keeps the position a name first had: the farthest base
    # places a field, the nearest one defines it.
    while tables:
        merged.update(tables.pop())
    return merged, frozen_flags


# -- what a class receives ---------------------------------------------------

_ORDERINGS = (('__lt__', '<'), ('__le__', '<='), ('__gt__', '>'),
              ('__ge__', '>='))


def _choose_methods(cls, opts):
    """The names of the methods to generate for cls, and what to do with __hash__.

    The hash decision is 'make' (generate), 'none' (set to None) or None
    (leave what the class has).
    """
    body = cls.__dict__
    chosen = []
    if opts.init and '__init__' not in body:
        chosen.append('__init__')
    if opts.repr and '__repr__' not in body:
        chosen.append('__repr__')
    if opts.eq and '__eq__' not in body:
        chosen.append('__eq__')
    if opts.order:
        for name, _ in _ORDERINGS:
            if name in body:
                raise TypeError(f'Cannot overwrite attribute {name} in class '
                                f'{cls.__name__}. Consider using '
                                f'functools.total_ordering')
            chosen.append(name)
    if opts.frozen:
        for name in ('__setattr__', '__delattr__'):
            if name in body:
                raise TypeError(f'Cannot overwrite attribute {name} in class '
                                f'{cls.__name__}')
            chosen.append(name)

    # A class body that defines __eq__ alone gets __hash__ = None from
    # type(); that None was not written by the user.
    written = '__hash__' in body and not (body['__hash__'] is None
                                          and '__eq__' in body)
    hashing = None
    if opts.unsafe_hash:
        if written:
            raise TypeError(f'Cannot overwrite attribute __hash__ in class '
                            f'{cls.__name__}')
        hashing = 'make'
    elif opts.eq and not written:
        hashing = 'make' if opts.frozen else 'none'
    if hashing == 'make':
        chosen.append('__hash__')
    return chosen, hashing


# -- generated source --------------------------------------------------------

_ORIGIN = '<dataclasses generated>'


class _ReprTrail:
    """The instances whose generated __repr__ is running, thread by thread.

    An instance that contains itself, directly or through other objects,
    would be shown forever; met again while its own repr is still being
    built on the same thread, it is shown as "...".  Each thread keeps a
    list of its open instances, searched by identity (== could run user
    code, and equal but distinct instances are no loop); a thread's list
    is dropped when it empties, so idle threads leave nothing behind.
    """

    __slots__ = ('_open',)

    def __init__(self):
        self._open = {}     # thread id -> instances, outermost first

    def enter(self, obj):
        """Note obj as being shown; False if it already is (a loop)."""
        thread = _thread_ident()
        chain = self._open.get(thread)
        if chain is None:
            self._open[thread] = [obj]
            return True
        for shown in chain:
            if shown is obj:
                return False
        chain.append(obj)
        return True

    def leave(self):
        """Close the innermost instance this thread entered."""
        thread = _thread_ident()
        chain = self._open[thread]
        chain.pop()
        if not chain:
            del self._open[thread]


_REPR_TRAIL = _ReprTrail()


class _MethodSheet:
    """The generated methods of one class, as the text of a small module.

    Objects the text needs are globals of the sheet's own namespace, under
    names made by ref().  Most methods are top-level defs of the text.  A
    method that passes work on with zero-argument super() is written
    inside a class statement of the text instead, which gives it the
    __class__ cell super() reads; install() points that cell at the class
    being decorated, just like the cell of a method from the class body.
    """

    def __init__(self, module_name, taken_names):
        stem = '_dcg'
        while any(name.startswith(stem) for name in taken_names):
            stem += '_'
        self._stem = stem
        self._globals = {'__name__': module_name}
        self._methods = {}  # name -> (def text, __annotations__ or None, nested)

    def ref(self, label, value):
        """Make value a global of the text; return the name it has there."""
        name = self._stem + label
        self._globals[name] = value
        return name

    def define(self, name, params, body, notes=None, nested=False):
        head = f'def {name}({", ".join(params)}):'
        text = '\n    '.join([head, *(body or ['pass'])])
        self._methods[name] = (text, notes, nested)

    def install(self, cls):
        """Compile the whole text once and set each method it defines on cls."""
        if not self._methods:
            return
        frame = self._stem + 'frame'
        loose = [text for text, _, nested in self._methods.values()
                 if not nested]
        inner = [text for text, _, nested in self._methods.values() if nested]
        if inner:
            block = '\n'.join(inner).replace('\n', '\n    ')
            loose.append(f'class {frame}:\n    {block}')
        exec(compile('\n'.join(loose) + '\n', _ORIGIN, 'exec'), self._globals)
        for name, (_, notes, nested) in self._methods.items():
            if nested:
                holder = self._globals[frame]
                method = holder.__dict__[name]
                _move_class_cells([method], holder, cls)
            else:
                method = self._globals[name]
            # Compiled at the top level (or in the frame class), each
            # function is named for that place; it is a method of cls.
            method.__qualname__ = cls.__qualname__ + '.' + name
            if notes is not None:
                method.__annotations__ = notes
            setattr(cls, name, method)


def _write_init(sheet, table, opts, has_post_init):
    """Define __init__ from the entries of table that it takes or sets."""
    takes = [f for f in table.values() if f._role is not _AS_CLASSVAR and f.init]
    positional = [f for f in takes if not f.kw_only]
    keyword = [f for f in takes if f.kw_only]

    after_default = None
    for f in positional:
        has_default = (f.default is not MISSING
                       or f.default_factory is not MISSING)
        if has_default:
            after_default = f
        elif after_default is not None:
            raise TypeError(f'non-default argument {f.name!r} follows '
                            f'default argument {after_default.name!r}')

    me = 'self'
    while me in table:
        me = '_' + me
    # Defaults are read from one tuple on the def line, so they are in
    # place when the def runs; assigning __defaults__ afterwards would
    # cost every call its specialised form.
    initial = tuple(_default_of(f) for f in table.values())
    slot_of = {f.name: position for position, f in enumerate(table.values())}

    def param(f):
        if _default_of(f) is MISSING:
            return f.name
        return f'{f.name}={sheet.ref("defaults", initial)}[{slot_of[f.name]}]'

    params = [me] + [param(f) for f in positional]
    if keyword:
        params += ['*'] + [param(f) for f in keyword]

    makers = tuple(f.default_factory for f in table.values())
    if opts.frozen:
        put = sheet.ref('put', object.__setattr__)
        store = lambda name, value: f'{put}({me}, {name!r}, {value})'
    else:
        store = lambda name, value: f'{me}.{name} = {value}'

    body = []
    later = None
    for position, f in enumerate(table.values()):
        if f._role is not _AS_FIELD:
            continue
        if f.default_factory is not MISSING:
            make = f'{sheet.ref("makers", makers)}[{position}]()'
            if f.init:
                later = later or sheet.ref('later', _LATER)
                body.append(f'if {f.name} is {later}: {f.name} = {make}')
                body.append(store(f.name, f.name))
            else:
                body.append(store(f.name, make))
        elif f.init:
            body.append(store(f.name, f.name))
        elif f.default is not MISSING and opts.slots:
            # A field left out of __init__ normally reads its default from
            # the class attribute.  _slotted() takes that attribute away
            # (the slot descriptor needs the name), so the instance has to
            # be given the value here.
            values = sheet.ref('defaults', initial)
            body.append(store(f.name, f'{values}[{position}]'))
    if has_post_init:
        passed = ', '.join(f.name for f in table.values()
                           if f._role is _AS_INITVAR)
        body.append(f'{me}.__post_init__({passed})')
    notes = {f.name: f.type for f in positional + keyword}
    notes['return'] = None
    sheet.define('__init__', params, body, notes)


def _default_of(f):
    return _LATER if f.default_factory is not MISSING else f.default


def _write_repr(sheet, shown):
    enter = sheet.ref('enter', _REPR_TRAIL.enter)
    leave = sheet.ref('leave', _REPR_TRAIL.leave)
    parts = ', '.join(f'{name}={{self.{name}!r}}' for name in shown)
    sheet.define('__repr__', ['self'], [
        f'if not {enter}(self):',
        '    return "..."',
        'try:',
        f"    return f'{{type(self).__qualname__}}({parts})'",
        'finally:',
        f'    {leave}()',
    ])


def _write_comparison(sheet, name, op, compared):
    """Define a comparison that reads the compared fields as a tuple would.

    Fields are taken in order; the first pair that is neither the same
    object nor equal decides (for == by being unequal, for the orderings
    by op on that pair).  When every pair matches, the records are equal,
    which satisfies ==, <= and >= but not < or >.
    """
    decide = 'False' if op == '==' else f'mine {op} theirs'
    body = ['if type(other) is not type(self):',
            '    return NotImplemented']
    for field_name in compared:
        body += [f'mine, theirs = self.{field_name}, other.{field_name}',
                 'if mine is not theirs and not mine == theirs:',
                 f'    return {decide}']
    body.append(f'return {op not in ("<", ">")}')
    sheet.define(name, ['self', 'other'], body)


def _is_hashed(f):
    """Whether f goes into the generated __hash__: its hash setting, or,
    when that is None, its compare setting."""
    if f.hash is None:
        return f.compare
    return f.hash


def _write_hash(sheet, hashed):
    # Equal instances must hash alike, and the tuple of the hashed fields
    # is the value that follows equality; a tuple display of one item
    # needs its comma.
    items = ', '.join(f'self.{name}' for name in hashed)
    if len(hashed) == 1:
        items += ','
    sheet.define('__hash__', ['self'], [f'return hash(({items}))'])


class FrozenInstanceError(AttributeError):
    """A field of a frozen dataclass instance was assigned or deleted."""


def _write_frozen(sheet, sealed):
    """Define __setattr__ and __delattr__ for a frozen class.

    A field name is always refused.  Other names are refused only on
    instances of a class that was itself decorated frozen (its own
    __dataclass_params__ says so); a plain subclass may keep attributes
    of its own, which go on to the next class of its MRO.
    """
    names = sheet.ref('sealed', frozenset(sealed))
    error = sheet.ref('frozen', FrozenInstanceError)
    for method, verb, args in (('__setattr__', 'assign to', 'name, value'),
                               ('__delattr__', 'delete', 'name')):
        sheet.define(method, ['self', args], [
            "own = type(self).__dict__.get('__dataclass_params__')",
            f"if name in {names} or getattr(own, 'frozen', False):",
            f"    raise {error}(f'cannot {verb} field {{name!r}}')",
            f'super().{method}({args})',
        ], nested=True)


# -- __doc__ -----------------------------------------------------------------

class _DocFromSignature:
    """__doc__ of a dataclass without a docstring: its name and signature.

    Worked out when first read, through inspect (which is not imported
    until then); the return annotation of __init__ is left out.
    """

    def __get__(self, instance, owner):
        import inspect
        try:
            found = inspect.signature(owner)
        except (TypeError, ValueError):
            # No signature to show: the name alone.
            return owner.__name__
        return owner.__name__ + str(found.replace(return_annotation=found.empty))


# -- slots -------------------------------------------------------------------

# Names by which a class body decides for itself how its instances pickle.
_PICKLE_HOOKS = frozenset({'__reduce__', '__reduce_ex__', '__getstate__',
                           '__setstate__'})


def _frozen_slots_state(self):
    # Unpickling and copying would put each slot back by assignment, which
    # the frozen guards refuse, so these classes carry their own state
    # pair.  The state is the list of field values in field order, the form
    # such pickles have in other interpreters too, so they travel both
    # ways; MISSING stands for a slot never set.  Attributes a plain
    # subclass keeps in its own __dict__ ride along as a second item.
    values = [getattr(self, f.name, MISSING) for f in fields(self)]
    extra = getattr(self, '__dict__', None)
    return (values, extra) if extra else values


def _frozen_slots_restore(self, state):
    values, extra = state if isinstance(state, tuple) else (state, None)
    for f, value in zip(fields(self), values):
        if value is not MISSING:
            object.__setattr__(self, f.name, value)
    for name, value in (extra or {}).items():
        object.__setattr__(self, name, value)


_frozen_slots_state.__name__ = _frozen_slots_state.__qualname__ = '__getstate__'
_frozen_slots_restore.__name__ = _frozen_slots_restore.__qualname__ = '__setstate__'


def _class_cells(value):
    """The __class__ cells of the functions a class attribute is made of."""
    if isinstance(value, property):
        parts = [value.fget, value.fset, value.fdel]
    elif isinstance(value, (classmethod, staticmethod)):
        parts = [value.__func__]
    else:
        parts = [value]
    for part in parts:
        if isinstance(part, types.FunctionType) and part.__closure__:
            for name, cell in zip(part.__code__.co_freevars, part.__closure__):
                if name == '__class__':
                    yield cell


def _stored_by_bases(cls):
    """The names the instances of cls's bases already have storage for.

    That is every name a base's class dict holds the slot descriptor of
    (see _is_own_slot()), and __weakref__ when some base already offers
    weak references.
    """
    stored = set()
    for base in cls.__mro__[1:]:
        for name, value in base.__dict__.items():
            if name == '__weakref__' or _is_own_slot(value, name):
                stored.add(name)
    return stored


def _move_class_cells(functions, old, new):
    """Point the __class__ cells among functions that hold old at new."""
    for value in functions:
        for cell in _class_cells(value):
            try:
                held = cell.cell_contents
            except ValueError:      # an empty cell holds nothing to move
                continue
            if held is old:
                cell.cell_contents = new


def _slotted(cls, docs, weakref_slot):
    """A copy of cls whose instances keep the fields in slots.

    docs maps each field name to its doc (or None).
    """
    stored = _stored_by_bases(cls)
    slots = {name: doc for name, doc in docs.items() if name not in stored}
    if weakref_slot and '__weakref__' not in stored:
        slots['__weakref__'] = None
    # Left out of the new namespace: the field defaults (__init__ holds
    # them by now, and the names are wanted for slot descriptors), and the
    # first class's own __dict__ and __weakref__ descriptors, which the new
    # class makes afresh when it needs them.
    dropped = {'__dict__', '__weakref__', *docs}
    namespace = {name: value for name, value in cls.__dict__.items()
                 if name not in dropped}
    # A dict for __slots__ hands each doc to its slot descriptor; without
    # docs the plain tuple of names says the same.
    has_docs = any(doc is not None for doc in slots.values())
    namespace['__slots__'] = slots if has_docs else tuple(slots)

    remade = type(cls)(cls.__name__, cls.__bases__, namespace)
    remade.__qualname__ = cls.__qualname__
    # The class's functions that use zero-argument super() (the class
    # body's and the generated frozen guards) still hold the first class.
    _move_class_cells(namespace.values(), cls, remade)
    return remade


# -- the decorator -----------------------------------------------------------

class _Options:
    """The arguments dataclass() was given, kept as __dataclass_params__."""

    __slots__ = ('init', 'repr', 'eq', 'order', 'unsafe_hash', 'frozen',
                 'match_args', 'kw_only', 'slots', 'weakref_slot')

    def __init__(self, **given):
        for name, value in given.items():
            setattr(self, name, value)

    def __repr__(self):
        shown = ', '.join(f'{name}={getattr(self, name)!r}'
                          for name in _Options.__slots__)
        return f'_Options({shown})'


def _replace_hook(self, /, **changes):
    return _renew(self, changes)


_replace_hook.__name__ = _replace_hook.__qualname__ = '__replace__'


def _decorate(cls, opts):
    if opts.order and not opts.eq:
        raise ValueError('eq must be true if order is true')
    if opts.weakref_slot and not opts.slots:
        raise TypeError('weakref_slot is True but slots is False')
    if opts.slots and '__slots__' in cls.__dict__:
        raise TypeError(f'{cls.__name__} already specifies __slots__')

    table, frozen_flags = _merged_bases(cls)
    annotations = _own_annotations(cls)
    module = sys.modules.get(cls.__module__)
    scope = getattr(module, '__dict__', {})
    kw_default = opts.kw_only
    marker_seen = False
    for name, annotation in annotations.items():
        role = _role_of(annotation, scope)
        if role is KW_ONLY:
            if marker_seen:
                raise TypeError(f'{name!r} is KW_ONLY, but KW_ONLY has '
                                f'already been specified')
            marker_seen = True
            kw_default = True
            continue
        table[name] = _field_for(cls, name, annotation, role, kw_default)

    for name, value in cls.__dict__.items():
        if isinstance(value, Field) and name not in annotations:
            raise TypeError(f'{name!r} is a field but has no type annotation')
    # The class attribute of a name given by field(...) becomes the plain
    # default, or goes away when there is none.  (The default already had
    # its __set_name__ call, through the Field, when the class was made.)
    for name in annotations:
        value = cls.__dict__.get(name)
        if isinstance(value, Field):
            if value.default is MISSING:
                delattr(cls, name)
            else:
                setattr(cls, name, value.default)

    if frozen_flags:
        if opts.frozen and False in frozen_flags:
            raise TypeError('cannot inherit frozen dataclass from a non-frozen one')
        if not opts.frozen and True in frozen_flags:
            raise TypeError('cannot inherit non-frozen dataclass from a frozen one')

    cls.__dataclass_fields__ = table
    cls.__dataclass_params__ = opts

    chosen, hashing = _choose_methods(cls, opts)
    real = [f for f in table.values() if f._role is _AS_FIELD]
    sheet = _MethodSheet(cls.__module__, table)
    if '__init__' in chosen:
        _write_init(sheet, table, opts, hasattr(cls, '__post_init__'))
    if '__repr__' in chosen:
        _write_repr(sheet, [f.name for f in real if f.repr])
    compared = [f.name for f in real if f.compare]
    if '__eq__' in chosen:
        _write_comparison(sheet, '__eq__', '==', compared)
    if opts.order:
        for name, op in _ORDERINGS:
            _write_comparison(sheet, name, op, compared)
    if hashing == 'make':
        _write_hash(sheet, [f.name for f in real if _is_hashed(f)])
    if opts.frozen:
        _write_frozen(sheet, [f.name for f in real])
    sheet.install(cls)

    if hashing == 'none':
        cls.__hash__ = None
    if opts.match_args and '__match_args__' not in cls.__dict__:
        cls.__match_args__ = tuple(
            f.name for f in table.values()
            if f._role is not _AS_CLASSVAR and f.init and not f.kw_only)
    if '__replace__' not in cls.__dict__:
        cls.__replace__ = _replace_hook
    if cls.__dict__.get('__doc__') is None:
        cls.__doc__ = _DocFromSignature()

    if opts.slots:
        if opts.frozen and _PICKLE_HOOKS.isdisjoint(cls.__dict__):
            cls.__getstate__ = _frozen_slots_state
            cls.__setstate__ = _frozen_slots_restore
        # The generated frozen guards' __class__ cells move to the new
        # class along with those of the class body's methods.
        cls = _slotted(cls, {f.name: f.doc for f in real}, opts.weakref_slot)

    abc = sys.modules.get('abc')
    if abc is not None:
        abc.update_abstractmethods(cls)
    return cls


def dataclass(cls=None, /, *, init=True, repr=True, eq=True, order=False,
              unsafe_hash=False, frozen=False, match_args=True,
              kw_only=False, slots=False, weakref_slot=False):
    """Give cls the methods its annotated fields call for; see the module doc.

    Used bare (@dataclass) or with options (@dataclass(frozen=True)).
    """
    opts = _Options(init=init, repr=repr, eq=eq, order=order,
                    unsafe_hash=unsafe_hash, frozen=frozen,
                    match_args=match_args, kw_only=kw_only, slots=slots,
                    weakref_slot=weakref_slot)
    if cls is None:
        def apply(cls):
            return _decorate(cls, opts)
        return apply
    return _decorate(cls, opts)


# -- replace -----------------------------------------------------------------

def _renew(obj, changes):
    """A new instance of obj's class: changes, and obj's values for the rest."""
    kind = type(obj)
    table = kind.__dataclass_fields__
    # The changes are checked first: none may name a field __init__ does
    # not take (ClassVar names fall through to __init__, which refuses them).
    for name in changes:
        f = table.get(name)
        if f is not None and not f.init and f._role is not _AS_CLASSVAR:
            raise ValueError(f'field {name} is declared with init=False, '
                             f'it cannot be specified with replace()')
    # Then every other parameter of __init__ is filled in from obj; an
    # InitVar is not kept on the instance, so one without a default must
    # come with the changes.
    given = dict(changes)
    for name, f in table.items():
        if name in given or not f.init or f._role is _AS_CLASSVAR:
            continue
        if f._role is _AS_FIELD:
            given[name] = getattr(obj, name)
        elif f.default is MISSING:
            raise ValueError(f'InitVar {name!r} must be specified with '
                             f'replace()')
    return kind(**given)


def replace(obj, /, **changes):
    """A new instance of obj's class, with changes given to __init__ as well."""
    if not _is_instance(obj):
        raise TypeError('replace() should be called on dataclass instances')
    return _renew(obj, changes)


# -- asdict / astuple --------------------------------------------------------

def _keep(obj, pack):
    return obj


def _unfold_list(obj, pack):
    return [_unfold(item, pack) for item in obj]


def _unfold_tuple(obj, pack):
    return tuple([_unfold(item, pack) for item in obj])


def _unfold_dict(obj, pack):
    return {_unfold(key, pack): _unfold(value, pack)
            for key, value in obj.items()}


# What _unfold() does with a value of exactly one of these types, found
# with one lookup.  The scalar types are handed back as they are: that is
# what deepcopy() would give, without its call and memo dict per value
# (most of the cost of converting a flat record).  Subclasses of the
# containers are not here; they are rebuilt as their own class.
_UNFOLD_EXACT = {
    str: _keep, int: _keep, float: _keep, bool: _keep, type(None): _keep,
    list: _unfold_list, tuple: _unfold_tuple, dict: _unfold_dict,
}


def _unfold(obj, pack):
    kind = type(obj)
    exact = _UNFOLD_EXACT.get(kind)
    if exact is not None:
        return exact(obj, pack)
    if hasattr(kind, '__dataclass_fields__'):
        return pack(obj)
    if isinstance(obj, list):
        return kind(_unfold_list(obj, pack))
    if isinstance(obj, tuple):
        items = _unfold_list(obj, pack)
        # A named tuple takes its items as separate arguments; _make takes
        # them as one iterable, like other tuple classes' constructors.
        make = getattr(kind, '_make', None)
        return make(items) if make is not None else kind(items)
    if isinstance(obj, dict):
        # A shallow copy keeps what the dict carries besides its items
        # (a defaultdict's factory, say); its items are then replaced.
        rebuilt = copy.copy(obj)
        rebuilt.clear()
        rebuilt.update(_unfold_dict(obj, pack))
        return rebuilt
    return copy.deepcopy(obj)


def asdict(obj, *, dict_factory=dict):
    """obj's fields as a dict, dataclasses and containers inside converted too."""
    if not _is_instance(obj):
        raise TypeError('asdict() should be called on dataclass instances')

    def pack(instance):
        return dict_factory([(f.name, _unfold(getattr(instance, f.name), pack))
                             for f in fields(instance)])
    return pack(obj)


def astuple(obj, *, tuple_factory=tuple):
    """obj's field values as a tuple, dataclasses and containers inside converted too."""
    if not _is_instance(obj):
        raise TypeError('astuple() should be called on dataclass instances')

    def pack(instance):
        return tuple_factory([_unfold(getattr(instance, f.name), pack)
                              for f in fields(instance)])
    return pack(obj)


# -- make_dataclass ----------------------------------------------------------

def _calling_module():
    """__name__ of the module whose code called into this one.

    The frames of this module are passed over, so the answer does not
    depend on how many of its own functions lie between.  Without frames
    to walk, or when every frame is this module's, the answer is
    '__main__'.
    """
    own = globals()
    frame = sys._getframe(0) if hasattr(sys, '_getframe') else None
    while frame is not None:
        if frame.f_globals is not own:
            return frame.f_globals.get('__name__', '__main__')
        frame = frame.f_back
    return '__main__'


def make_dataclass(cls_name, fields, *, bases=(), namespace=None, init=True,
                   repr=True, eq=True, order=False, unsafe_hash=False,
                   frozen=False, match_args=True, kw_only=False, slots=False,
                   weakref_slot=False, module=None, decorator=dataclass):
    """Create a dataclass named cls_name from a list of field descriptions.

    Each item is a name, (name, type) or (name, type, Field); a bare name
    has the type typing.Any.
    """
    import keyword
    body = {} if namespace is None else dict(namespace)
    annotations = {}
    for item in fields:
        if isinstance(item, str):
            import typing
            parts = (item, typing.Any)
        else:
            try:
                parts = tuple(item)
            except TypeError:
                parts = ()
            if len(parts) not in (2, 3):
                raise TypeError(f'Invalid field: {item!r}')
        name = parts[0]
        if not isinstance(name, str) or not name.isidentifier():
            raise TypeError(f'Field names must be valid identifiers: {name!r}')
        if keyword.iskeyword(name):
            raise TypeError(f'Field names must not be keywords: {name!r}')
        if name in annotations:
            raise TypeError(f'Field name duplicated: {name!r}')
        annotations[name] = parts[1]
        if len(parts) == 3:
            body[name] = parts[2]

    if module is None:
        module = _calling_module()
    # types.new_class does what a class statement would (bases given by
    # __mro_entries__, the metaclass and its __prepare__); the namespace is
    # filled before the class exists so that __module__ is already right
    # when __init_subclass__ and __set_name__ see the class.
    body['__annotations__'] = annotations
    body['__module__'] = module
    cls = types.new_class(cls_name, bases, None, lambda ns: ns.update(body))
    return decorator(cls, init=init, repr=repr, eq=eq, order=order,
                     unsafe_hash=unsafe_hash, frozen=frozen,
                     match_args=match_args, kw_only=kw_only, slots=slots,
                     weakref_slot=weakref_slot)
