"""Container types beyond the builtin ones: namedtuple, deque, defaultdict,
OrderedDict, Counter, ChainMap and the UserDict, UserList and UserString
wrappers."""

# How this package is built
#
# * deque and defaultdict are the native classes of _collections, which also
#   gives the reordering step of OrderedDict.move_to_end (_odict_move_to_end).
#   Counter counts an iterable in Python (_tally).
# * namedtuple makes each class from closures over its field names; the
#   constructor alone is compiled (by _constructor_for) so that it has one
#   real parameter per field.  _name_problem is the one place that judges a
#   name.
# * Counter and OrderedDict are dict subclasses.  The dict keeps insertion
#   order itself, so an OrderedDict stores nothing of its own: it adds the
#   order-aware methods and equality, and leaves reads, writes, pop and
#   setdefault to dict, whose operations each happen as one step even when
#   threads share the object.  Counter's multiset operators all go through
#   _merge_counts with a rule per operator.
# * ChainMap keeps its list of mappings in `maps`; UserDict, UserList and
#   UserString keep the wrapped object in `data`.  They take their mixin
#   methods from the abstract classes of _collections_abc.  UserString's
#   copies of the str methods are made from the name tables _WRAPPING,
#   _UNWRAPPING and _VERBATIM at the end of the module, its conversions from
#   _CONVERSIONS.
# * _repr_once guards the reprs that can meet their own object again: each
#   thread keeps, in _repr_stack, the objects whose repr it is making.

import sys as _sys
from _thread import _local
from _operator import itemgetter as _itemgetter
from keyword import iskeyword as _iskeyword
from _collections_abc import (Mapping as _Mapping, MutableMapping as _MutableMapping,
                              MutableSequence as _MutableSequence, Sequence as _Sequence)
from _collections import deque, defaultdict, _odict_move_to_end

# The native deque supports the whole mutable-sequence interface.
_MutableSequence.register(deque)

__all__ = ['ChainMap', 'Counter', 'OrderedDict', 'UserDict', 'UserList', 'UserString',
           'defaultdict', 'deque', 'namedtuple']

_NOTHING = object()


# ---- reprs of containers that may hold themselves ---------------------------

_repr_stack = _local()


def _repr_once(make_repr):
    """Decorate a __repr__: an object met again inside its own repr, on the
    same thread, shows as '...'."""
    def guarded(self):
        try:
            started = _repr_stack.objects
        except AttributeError:
            started = _repr_stack.objects = []
        for obj in started:
            if obj is self:
                return '...'
        started.append(self)
        try:
            return make_repr(self)
        finally:
            started.pop()
    guarded.__name__ = make_repr.__name__
    guarded.__qualname__ = make_repr.__qualname__
    return guarded


def _mapping_repr(obj, pairs):
    """'Name({key: value, ...})' for the given pairs, or 'Name()' for none."""
    name = type(obj).__name__
    if not pairs:
        return name + '()'
    return name + '({' + ', '.join([f'{key!r}: {value!r}' for key, value in pairs]) + '})'


# ---- namedtuple -------------------------------------------------------------
#
# Every class gets its own small set of closures over `fields` (the field
# names in order) and `positions` (name -> index).  The constructor is the
# one piece that is compiled: _constructor_for builds, as a syntax tree, a
# factory whose inner function has one real parameter per field and hands
# the values to the `assemble` closure; the interpreter's call machinery then
# gives argument errors, defaults and introspection for free.

def _name_problem(name, is_field, taken=()):
    """Why `name` cannot name a class (or, with is_field, a field beside
    the names in `taken`); None when it can."""
    if not name.isidentifier():
        return f'Type names and field names must be valid identifiers: {name!r}'
    if _iskeyword(name):
        return f'Type names and field names cannot be a keyword: {name!r}'
    if is_field and name.startswith('_'):
        return f'Field names cannot start with an underscore: {name!r}'
    if is_field and name in taken:
        return f'Encountered duplicate field name: {name!r}'
    return None


def _unused_name(wanted, taken):
    """wanted, with trailing underscores added until it is not in taken."""
    while wanted in taken:
        wanted += '_'
    return wanted


def _constructor_for(fields, assemble):
    """A function (cls, <one parameter per field>) that returns
    assemble(cls, <the field values>)."""
    import _ast as tree

    def at_start(node):
        node.lineno = node.end_lineno = 1
        node.col_offset = node.end_col_offset = 0
        return node

    def param(name):
        return at_start(tree.arg(arg=name, annotation=None, type_comment=None))

    def read(name):
        return at_start(tree.Name(id=name, ctx=tree.Load()))

    def function(name, params, body):
        arguments = tree.arguments(posonlyargs=[], args=[param(p) for p in params], vararg=None,
                                   kwonlyargs=[], kw_defaults=[], kwarg=None, defaults=[])
        return at_start(tree.FunctionDef(name=name, args=arguments, body=body, decorator_list=[],
                                         returns=None, type_comment=None, type_params=[]))

    # The class and the closure get names no field can shadow.
    kind = _unused_name('cls', fields)
    helper = _unused_name('assemble', fields)
    call = at_start(tree.Call(func=read(helper), args=[read(kind)] + [read(f) for f in fields],
                              keywords=[]))
    inner = function('__new__', [kind, *fields], [at_start(tree.Return(value=call))])
    outer = function('bind', [helper], [inner, at_start(tree.Return(value=read('__new__')))])
    scope = {}
    exec(compile(tree.Module(body=[outer], type_ignores=[]), '<namedtuple>', 'exec'), scope)
    return scope['bind'](assemble)


def namedtuple(typename, field_names, *, rename=False, defaults=None, module=None):
    """Return a new tuple subclass whose items can also be read by name."""
    typename = str(typename)
    problem = _name_problem(typename, False)
    if problem:
        raise ValueError(problem)
    if isinstance(field_names, str):
        field_names = field_names.replace(',', ' ').split()
    positions = {}
    for position, name in enumerate(field_names):
        name = str(name)
        problem = _name_problem(name, True, positions)
        if problem and rename:
            name = f'_{position}'
        elif problem:
            raise ValueError(problem)
        positions[name] = position
    fields = tuple(positions)
    size = len(fields)
    defaults = () if defaults is None else tuple(defaults)
    if len(defaults) > size:
        raise TypeError('Got more default values than field names')
    if module is None:
        module = _sys._getframemodulename(1) or '__main__'
    # The fields as the docstrings spell them: as inside a tuple display,
    # with the comma of a 1-tuple.
    spelled = ', '.join(fields) + (',' if size == 1 else '')

    def member(function):
        # Methods carry the class's names, as if written in its body.
        function.__qualname__ = f'{typename}.{function.__name__}'
        function.__module__ = module
        return function

    # Construction: every instance is made by assemble.

    def assemble(cls, *values):
        return tuple.__new__(cls, values)

    create = member(_constructor_for(fields, assemble))
    create.__defaults__ = defaults or None
    create.__doc__ = f'Create new instance of {typename}({spelled})'

    @member
    def _make(cls, iterable):
        values = tuple(iterable)
        if len(values) != size:
            raise TypeError(f'Expected {size} arguments, got {len(values)}')
        return assemble(cls, *values)
    _make.__doc__ = f'Make a new {typename} object from a sequence or iterable'

    @member
    def _replace(self, /, **changes):
        """A new instance like this one, with the fields named in the keywords changed."""
        unknown = [name for name in changes if name not in positions]
        if unknown:
            raise TypeError(f'Got unexpected field names: {unknown!r}')
        return assemble(type(self), *[changes.get(name, value) for name, value in zip(fields, self)])

    # Looking at an instance.

    @member
    def _asdict(self):
        """The fields and their values as a new dict."""
        return dict(zip(fields, self))

    @member
    def __repr__(self):
        shown = ', '.join([f'{name}={value!r}' for name, value in zip(fields, self)])
        return f'{type(self).__name__}({shown})'

    @member
    def __getnewargs__(self):
        """Arguments that rebuild this instance (used when copying and pickling)."""
        return tuple(self)

    body = {'__doc__': f'{typename}({spelled})', '__module__': module, '__slots__': (),
            '_fields': fields, '__match_args__': fields,
            '_field_defaults': dict(zip(fields[size - len(defaults):], defaults)),
            '__new__': create, '_make': classmethod(_make),
            '_replace': _replace, '__replace__': _replace,
            '_asdict': _asdict, '__repr__': __repr__, '__getnewargs__': __getnewargs__}
    for index, name in enumerate(fields):
        body[name] = property(_itemgetter(index), doc=f'Alias for field number {index}')
    return type(typename, (tuple,), body)


# ---- Counter ----------------------------------------------------------------
#
# A Counter is a dict from element to count.  Three module-level pieces do
# the work and the class only wires them up:
#   _tally          adds (or takes away) counts from a mapping or an iterable;
#   _merge_counts   builds a new Counter from two mappings and a rule per
#                   element, keeping the positive results;
#   _within         judges one of the set-like comparisons over the union of
#                   the keys, where a missing element counts zero.
# The comparison and multiset operator methods are made after the class
# from the tables _RELATIONS and _OPERATORS.

def _tally(counter, source, sign):
    """Add sign * count for each (element, count) of a mapping, or sign for
    each element of an iterable.  None adds nothing."""
    if source is None:
        return
    if isinstance(source, _Mapping):
        for element, count in source.items():
            if sign < 0:
                count = -count
            present = counter.get(element, _NOTHING)
            counter[element] = count if present is _NOTHING else present + count
    else:
        # Through the counter's own get and item assignment, so a subclass
        # that overrides either sees every step.
        get = counter.get
        for element in source:
            counter[element] = get(element, 0) + sign


def _merge_counts(left, right, rule):
    """A new Counter holding rule(left count, right count) for every element
    of either mapping (a missing one counts zero), where that is positive.
    Elements keep the order of left, then the new ones of right."""
    merged = Counter()
    for key in left:
        count = rule(left[key], right.get(key, 0))
        if count > 0:
            merged[key] = count
    for key in right:
        if key not in left:
            count = rule(0, right[key])
            if count > 0:
                merged[key] = count
    return merged


def _within(mine, theirs, holds, strict):
    """True when holds(a, b) for the counts of every element of either
    Counter; with strict, at least one pair must also differ."""
    differ = False
    for key in mine.keys() | theirs.keys():
        a, b = mine[key], theirs[key]
        if not holds(a, b):
            return False
        if a != b:
            differ = True
    return differ or not strict


class Counter(dict):
    """A dict that maps hashable elements to their counts (a multiset)."""

    # Absent elements: reading one gives 0 without storing it, and deleting
    # one is no error.

    def __missing__(self, key):
        return 0

    def __delitem__(self, element):
        """Remove an element; one that is not there is no error."""
        dict.pop(self, element, None)

    # Counting.

    def __init__(self, iterable=None, /, **kwds):
        """Count the elements of an iterable, or take counts from a mapping."""
        _tally(self, iterable, 1)
        _tally(self, kwds, 1)

    def update(self, iterable=None, /, **kwds):
        """Add counts: from a mapping of counts, or one per element of an
        iterable, then from the keyword arguments.  A new element takes the
        given count as it is."""
        _tally(self, iterable, 1)
        _tally(self, kwds, 1)

    def subtract(self, iterable=None, /, **kwds):
        """Take counts away, the same way update adds them; counts may fall
        to zero or below."""
        _tally(self, iterable, -1)
        _tally(self, kwds, -1)

    @classmethod
    def fromkeys(cls, iterable, value=None):
        raise NotImplementedError(
            'Counter.fromkeys() is undefined.  Use Counter(iterable) instead.')

    # Reading the counts.

    def total(self):
        """Add up all the counts."""
        return sum(self.values())

    def elements(self):
        """Yield every element as many times as its count says (counts below
        one give nothing)."""
        for element, count in self.items():
            for _ in range(count):
                yield element

    def most_common(self, n=None):
        """Pairs (element, count) sorted by count, highest first; equal
        counts keep the order in which the elements were first met.  With n,
        only the first n pairs."""
        # sorted() is stable, so ties stay in insertion order.
        ranked = sorted(self.items(), key=lambda pair: pair[1], reverse=True)
        return ranked if n is None else ranked[:max(n, 0)]

    @_repr_once
    def __repr__(self):
        try:
            pairs = self.most_common()
        except TypeError:
            # Counts that cannot be ordered: show them as they are stored.
            pairs = list(self.items())
        return _mapping_repr(self, pairs)

    # Copies and pickles carry the class, the instance attributes and the
    # counts, which are stored back one by one.

    def copy(self):
        """A new counter of the same class with the same counts."""
        return type(self)(self)

    def __reduce__(self):
        return type(self), (), vars(self) or None, None, iter(self.items())

    # The signed parts of the counts.

    def __pos__(self):
        """Only the positive counts."""
        return _merge_counts(self, {}, _first)

    def __neg__(self):
        """The negative counts, made positive; the others left out."""
        return _merge_counts(self, {}, _first_negated)


def _first(a, b):
    return a


def _first_negated(a, b):
    return -a


# name: (test on each pair of counts, whether some pair must differ, negate)
_RELATIONS = {
    '__eq__': (lambda a, b: a == b, False, False),
    '__ne__': (lambda a, b: a == b, False, True),
    '__le__': (lambda a, b: a <= b, False, False),
    '__lt__': (lambda a, b: a <= b, True, False),
    '__ge__': (lambda a, b: a >= b, False, False),
    '__gt__': (lambda a, b: a >= b, True, False),
}


def _relation(name, holds, strict, negate):
    def compare(self, other):
        if not isinstance(other, Counter):
            return NotImplemented
        return _within(self, other, holds, strict) is not negate
    compare.__name__ = name
    compare.__qualname__ = f'Counter.{name}'
    return compare


# binary name, in-place name, rule on a pair of counts, docstring.  The
# binary forms take two Counters; the in-place forms take any mapping of
# counts and refill self from the merged counts.  Either keeps only the
# positive results.
_OPERATORS = (
    ('__add__', '__iadd__', lambda a, b: a + b, 'Counts added.'),
    ('__sub__', '__isub__', lambda a, b: a - b, 'Counts subtracted.'),
    ('__or__', '__ior__', max, 'The larger count of each element.'),
    ('__and__', '__iand__', min, 'The smaller count of each element.'),
)


def _operator_pair(name, in_place_name, rule, doc):
    def combine(self, other):
        if not isinstance(other, Counter):
            return NotImplemented
        return _merge_counts(self, other, rule)

    def combine_into(self, other):
        if not isinstance(other, _Mapping):
            return NotImplemented
        merged = _merge_counts(self, other, rule)
        self.clear()
        dict.update(self, merged)
        return self

    for method, method_name in ((combine, name), (combine_into, in_place_name)):
        method.__name__ = method_name
        method.__qualname__ = f'Counter.{method_name}'
        method.__doc__ = doc
    return combine, combine_into


for _name, _rule in _RELATIONS.items():
    setattr(Counter, _name, _relation(_name, *_rule))
for _name, _in_place_name, _rule, _doc in _OPERATORS:
    _combine, _combine_into = _operator_pair(_name, _in_place_name, _rule, _doc)
    setattr(Counter, _name, _combine)
    setattr(Counter, _in_place_name, _combine_into)
del _name, _in_place_name, _rule, _doc, _combine, _combine_into

# ---- OrderedDict ------------------------------------------------------------

class OrderedDict(dict):
    """A dict that can also reorder its entries; equality between two
    OrderedDicts depends on the order."""

    # pop, setdefault, item access and deletion are dict's own: each is one
    # step of the dict, so threads that share an OrderedDict never see a
    # half-done pop.

    def __init__(self, other=(), /, **kwds):
        """Start with the entries of other, then of the keywords."""
        self.update(other, **kwds)

    def update(self, other=(), /, **kwds):
        """Store the entries of other, then of the keywords.  A subclass
        that overrides __setitem__ has each of them stored through it."""
        if type(self).__setitem__ is dict.__setitem__:
            dict.update(self, other, **kwds)
        else:
            _MutableMapping.update(self, other, **kwds)

    def __ior__(self, other):
        self.update(other)
        return self

    def move_to_end(self, key, last=True):
        """Reorder so that key comes at the end, or at the start when last
        is false.  KeyError if key is absent."""
        _odict_move_to_end(self, key, last)

    def popitem(self, last=True):
        """Take out the newest entry (the oldest when last is false) and
        return it as a (key, value) pair."""
        if last:
            try:
                return dict.popitem(self)
            except KeyError:
                raise KeyError('dictionary is empty') from None
        while True:
            try:
                key = next(dict.__iter__(self))
            except StopIteration:
                raise KeyError('dictionary is empty') from None
            except RuntimeError:
                # Another thread changed the dict under the fresh iterator.
                continue
            # Another thread may take the key first; then look again.
            value = dict.pop(self, key, _NOTHING)
            if value is not _NOTHING:
                return key, value

    def __eq__(self, other):
        if isinstance(other, OrderedDict):
            return len(self) == len(other) and list(self.items()) == list(other.items())
        return dict.__eq__(self, other)

    def __ne__(self, other):
        same = self.__eq__(other)
        return same if same is NotImplemented else not same

    @_repr_once
    def __repr__(self):
        return _mapping_repr(self, list(self.items()))

    def __reduce__(self):
        return self.__class__, (), self.__getstate__(), None, iter(self.items())

    def copy(self):
        """A new instance of the same class with the same entries in the same order."""
        return self.__class__(self)

    def __or__(self, other):
        if not isinstance(other, dict):
            return NotImplemented
        merged = self.copy()
        merged |= other
        return merged

    def __ror__(self, other):
        if not isinstance(other, dict):
            return NotImplemented
        merged = self.__class__(other)
        merged |= self
        return merged


# ---- ChainMap ---------------------------------------------------------------
#
# The chain is the list `maps`, searched front to back; only maps[0] is ever
# changed.  _holder finds the first mapping that has a key and serves every
# lookup; _front runs one edit on maps[0] and turns its KeyError into the
# chain's own message; _with_front makes a chain of the same class that
# shares all but a new front mapping.

class ChainMap(_MutableMapping):
    """A view of several mappings as one: lookups search them in order, and
    changes go to the first."""

    def __init__(self, *maps):
        """Chain the given mappings, or one new dict when none are given."""
        self.maps = list(maps)
        if not self.maps:
            self.maps.append({})

    # Making chains.

    @classmethod
    def fromkeys(cls, iterable, value=None):
        return cls(dict.fromkeys(iterable, value))

    def _with_front(self, front):
        return type(self)(front, *self.maps[1:])

    def copy(self):
        """Copy the front mapping; the mappings behind it are shared with the copy."""
        return self._with_front(self.maps[0].copy())

    __copy__ = copy

    def new_child(self, m=None, **kwargs):
        """A longer chain: m (a new dict when None) in front of these
        mappings, with the keyword arguments stored into it."""
        if m is None:
            front = dict(kwargs)
        else:
            front = m
            if kwargs:
                front.update(kwargs)
        return type(self)(front, *self.maps)

    @property
    def parents(self):
        """A new chain of every mapping but the first."""
        return type(self)(*self.maps[1:])

    # Lookups.

    def _holder(self, key):
        for mapping in self.maps:
            if key in mapping:
                return mapping
        return None

    def __missing__(self, key):
        """Called by chain[key] when no mapping has the key."""
        raise KeyError(key)

    def __getitem__(self, key):
        # Each mapping is indexed itself, so one that has __missing__ (a
        # defaultdict, a Counter) answers with its default.
        for mapping in self.maps:
            try:
                return mapping[key]
            except KeyError:
                pass
        return self.__missing__(key)

    def get(self, key, default=None):
        """The value of key in the first mapping that has it, else default."""
        holder = self._holder(key)
        return default if holder is None else holder[key]

    def __contains__(self, key):
        return self._holder(key) is not None

    def _distinct_keys(self):
        # Keys in the order met when the mappings are read last to first.
        ordered = {}
        for mapping in reversed(self.maps):
            ordered.update(dict.fromkeys(mapping))
        return ordered

    def __iter__(self):
        return iter(self._distinct_keys())

    def __len__(self):
        return len(self._distinct_keys())

    def __bool__(self):
        for mapping in self.maps:
            for _ in mapping:
                return True
        return False

    # Edits, all made to the front mapping.

    def _front(self, edit, *args):
        try:
            return edit(self.maps[0], *args)
        except KeyError:
            if args:
                raise KeyError(f'Key not found in the first mapping: {args[0]!r}') from None
            raise KeyError('No keys found in the first mapping.') from None

    def __setitem__(self, key, value):
        self.maps[0][key] = value

    def __delitem__(self, key):
        self._front(_delete_key, key)

    def pop(self, key, *default):
        return self._front(lambda front, *args: front.pop(*args), key, *default)

    def popitem(self):
        return self._front(lambda front: front.popitem())

    def clear(self):
        self.maps[0].clear()

    def __ior__(self, other):
        self.maps[0].update(other)
        return self

    # Merging with another mapping gives a new chain.

    def __or__(self, other):
        if not isinstance(other, _Mapping):
            return NotImplemented
        front = self.maps[0].copy()
        front.update(other)
        return self._with_front(front)

    def __ror__(self, other):
        if not isinstance(other, _Mapping):
            return NotImplemented
        flat = dict(other)
        flat.update(self)
        return type(self)(flat)

    @_repr_once
    def __repr__(self):
        shown = ', '.join([repr(mapping) for mapping in self.maps])
        return f'{type(self).__name__}({shown})'


def _delete_key(mapping, key):
    del mapping[key]


# ---- the wrapper classes ----------------------------------------------------

def _unwrapped(value):
    """The wrapped object of a UserDict, UserList or UserString; anything
    else as it is."""
    if isinstance(value, (UserDict, UserList, UserString)):
        return value.data
    return value


def _rebuilt(wrapper, with_attributes):
    """A new wrapper of the same class, made by calling the class on the
    wrapped object, so that it gets a container of its own.  With
    with_attributes (for copy.copy) the other instance attributes follow."""
    rebuilt = type(wrapper)(wrapper.data)
    if with_attributes:
        extra = {name: value for name, value in vars(wrapper).items() if name != 'data'}
        vars(rebuilt).update(extra)
    return rebuilt


class UserDict(_MutableMapping):
    """A mapping that keeps its items in a real dict, the attribute `data`;
    a base for dict-like classes."""

    def __init__(self, source=None, /, **kwargs):
        """Start empty, then store the items of source and of the keywords."""
        self.data = {}
        self.update(() if source is None else source, **kwargs)

    # The abstract methods of MutableMapping.

    def __getitem__(self, key):
        try:
            return self.data[key]
        except KeyError:
            pass
        fallback = getattr(type(self), '__missing__', None)
        if fallback is None:
            raise KeyError(key)
        return fallback(self, key)

    def __setitem__(self, key, item):
        self.data[key] = item

    def __delitem__(self, key):
        del self.data[key]

    def __iter__(self):
        return iter(self.data)

    def __len__(self):
        return len(self.data)

    # Faster than the mixins, or different from them.

    def __contains__(self, key):
        return key in self.data

    def get(self, key, default=None):
        """self[key] when the key is present, else default (__missing__ is
        not consulted)."""
        return self[key] if key in self else default

    def copy(self):
        """A shallow copy with a dict of its own."""
        return _rebuilt(self, False)

    def __copy__(self):
        return _rebuilt(self, True)

    @classmethod
    def fromkeys(cls, iterable, value=None):
        """A new instance with the keys of iterable, all set to value."""
        return cls(dict.fromkeys(iterable, value))

    def __or__(self, other):
        if isinstance(other, (UserDict, dict)):
            return self.__class__(self.data | _unwrapped(other))
        return NotImplemented

    def __ror__(self, other):
        if isinstance(other, (UserDict, dict)):
            return self.__class__(_unwrapped(other) | self.data)
        return NotImplemented

    def __ior__(self, other):
        self.data |= _unwrapped(other)
        return self

    def __repr__(self):
        return repr(self.data)


class UserList(_MutableSequence):
    """A sequence that keeps its items in a real list, the attribute `data`;
    a base for list-like classes."""

    def __init__(self, initlist=None):
        """Start with a new list of the items of initlist (empty when None)."""
        self.data = [] if initlist is None else list(_unwrapped(initlist))

    # The abstract methods of MutableSequence.

    def __getitem__(self, index):
        if isinstance(index, slice):
            return self.__class__(self.data[index])
        return self.data[index]

    def __setitem__(self, index, item):
        self.data[index] = item

    def __delitem__(self, index):
        del self.data[index]

    def __len__(self):
        return len(self.data)

    def insert(self, index, item):
        self.data.insert(index, item)

    # The list methods, passed to the list.

    def append(self, item):
        self.data.append(item)

    def clear(self):
        self.data.clear()

    def copy(self):
        """A shallow copy with a list of its own."""
        return _rebuilt(self, False)

    def count(self, item):
        return self.data.count(item)

    def extend(self, other):
        self.data.extend(_unwrapped(other))

    def index(self, item, start=0, stop=_sys.maxsize):
        return self.data.index(item, start, stop)

    def pop(self, index=-1):
        return self.data.pop(index)

    def remove(self, item):
        self.data.remove(item)

    def reverse(self):
        self.data.reverse()

    def sort(self, /, *, key=None, reverse=False):
        self.data.sort(key=key, reverse=reverse)

    def __copy__(self):
        return _rebuilt(self, True)

    def __contains__(self, item):
        return item in self.data

    # Operators: the results are new instances of the same class.

    def __add__(self, other):
        other = _unwrapped(other)
        return self.__class__(self.data + (other if isinstance(other, list) else list(other)))

    def __radd__(self, other):
        other = _unwrapped(other)
        return self.__class__((other if isinstance(other, list) else list(other)) + self.data)

    def __iadd__(self, other):
        self.data += _unwrapped(other)
        return self

    def __mul__(self, n):
        return self.__class__(self.data * n)

    __rmul__ = __mul__

    def __imul__(self, n):
        self.data *= n
        return self

    # Comparisons with lists and other UserLists.

    def __eq__(self, other):
        return self.data == _unwrapped(other)

    def __lt__(self, other):
        return list.__lt__(self.data, _unwrapped(other))

    def __le__(self, other):
        return list.__le__(self.data, _unwrapped(other))

    def __gt__(self, other):
        return list.__gt__(self.data, _unwrapped(other))

    def __ge__(self, other):
        return list.__ge__(self.data, _unwrapped(other))

    def __repr__(self):
        return repr(self.data)


class UserString(_Sequence):
    """A string-like object that keeps its text in a real str, the
    attribute `data`; a base for str-like classes."""

    def __init__(self, seq):
        """Take the text of a str or UserString, or str() of anything else."""
        text = _unwrapped(seq)
        self.data = text if isinstance(text, str) else str(text)

    # The abstract methods of Sequence.

    def __getitem__(self, index):
        return self.__class__(self.data[index])

    def __len__(self):
        return len(self.data)

    def __contains__(self, char):
        return _unwrapped(char) in self.data

    # Operators that make new text of the same class.

    def __add__(self, other):
        other = _unwrapped(other)
        return self.__class__(self.data + (other if isinstance(other, str) else str(other)))

    def __radd__(self, other):
        other = _unwrapped(other)
        return self.__class__((other if isinstance(other, str) else str(other)) + self.data)

    def __mul__(self, n):
        return self.__class__(self.data * n)

    __rmul__ = __mul__

    # Formatting: the wrapper's text is the template on the left of %, and
    # the single value when on the right (reached only when the left
    # operand is not a str, which formats anything itself).

    def __mod__(self, values):
        return self.__class__(self.data % values)

    def __rmod__(self, left):
        return self.__class__(str(left) % (self.data,))

    # Comparisons and hashing follow the text.

    def __eq__(self, other):
        return str.__eq__(self.data, _unwrapped(other))

    def __lt__(self, other):
        return str.__lt__(self.data, _unwrapped(other))

    def __le__(self, other):
        return str.__le__(self.data, _unwrapped(other))

    def __gt__(self, other):
        return str.__gt__(self.data, _unwrapped(other))

    def __ge__(self, other):
        return str.__ge__(self.data, _unwrapped(other))

    def __hash__(self):
        return hash(self.data)

    # The conversions (__str__, __int__ and the like) are made from the
    # table _CONVERSIONS after the class.  Copies and pickles need nothing
    # of their own: the instance dict, `data` included, is carried over.

    maketrans = staticmethod(str.maketrans)


# The str methods of UserString, made from three tables: the methods whose
# result is a whole new text and comes back as the wrapper's class, those
# whose result is returned as str gives it, and those that also take their
# arguments exactly as given (no UserString argument is unwrapped).
_WRAPPING = ('capitalize casefold center expandtabs ljust lower lstrip removeprefix '
             'removesuffix replace rjust rstrip strip swapcase title translate upper zfill')
_UNWRAPPING = ('count encode endswith find index isalnum isalpha isascii isdecimal isdigit '
               'isidentifier islower isnumeric isprintable isspace istitle isupper partition '
               'rfind rindex rpartition rsplit split splitlines startswith')
_VERBATIM = 'format format_map join'

# Each conversion applies the builtin to the text.
_CONVERSIONS = (('__str__', str), ('__repr__', repr), ('__int__', int),
                ('__float__', float), ('__complex__', complex))


def _conversion(name, convert):
    def method(self):
        return convert(self.data)
    method.__name__ = name
    method.__qualname__ = f'UserString.{name}'
    return method


def _str_method(name, rewrap, unwrap):
    original = getattr(str, name)
    if unwrap:
        def method(self, /, *args, **kwargs):
            result = original(self.data, *map(_unwrapped, args), **kwargs)
            return self.__class__(result) if rewrap else result
    else:
        def method(self, /, *args, **kwargs):
            return original(self.data, *args, **kwargs)
    method.__name__ = name
    method.__qualname__ = f'UserString.{name}'
    method.__doc__ = original.__doc__
    return method


for _name in _WRAPPING.split():
    setattr(UserString, _name, _str_method(_name, True, True))
for _name in _UNWRAPPING.split():
    setattr(UserString, _name, _str_method(_name, False, True))
for _name in _VERBATIM.split():
    setattr(UserString, _name, _str_method(_name, False, False))
for _name, _convert in _CONVERSIONS:
    setattr(UserString, _name, _conversion(_name, _convert))
del _name, _convert

from . import abc
