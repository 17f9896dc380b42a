"""Entry points: named references to objects that distributions advertise
in their entry_points.txt, grouped by purpose."""

# Design
# ------
# entry_points.txt is an INI-style file: `[group]` lines open a group and
# `name = module:attr [extra, ...]` lines inside it declare entry points.
# `parse_groups(text)` yields (group, name, value) triples in file order,
# and `points_of(text, dist)` turns a whole file into an `EntryPoints` whose
# members already know the distribution that declared them.
#
# An `EntryPoint` keeps its public identity as one tuple, `_record`, in the
# order name, value, group: equality, ordering, hashing and pickling all use
# that tuple as it stands, and the `name`, `value` and `group` attributes
# read from it.  The distribution sits in a slot of its own, outside that
# identity.  The value is split into module, attribute path and extras by
# `_split_value` (string partitioning, no regex) the first time any of them
# is asked for; the result is kept in `_split`.

__all__ = ['EntryPoint', 'EntryPoints', 'parse_groups', 'points_of']

_BAD_VALUE = ("{!r} is not a valid entry point reference "
              "(expected 'module', 'module:attr' or 'module:attr [extra, ...]')")


def parse_groups(text):
    """(group, name, value) for every entry of an entry_points.txt text."""
    group = None
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line[0] in '#;':
            continue
        if line[0] == '[' and line[-1] == ']':
            group = line[1:-1].strip()
            continue
        name, equals, value = line.partition('=')
        if equals and group is not None:
            yield group, name.strip(), value.strip()


def _dotted(word):
    """True for a non-empty run of word characters and dots."""
    return bool(word) and all(ch == '.' or ch == '_' or ch.isalnum() for ch in word)


def _split_value(value):
    """(module, attribute path or None, extras list) for a value written
    `module`, `module:attr` or either of them followed by `[extra, ...]`.
    Blanks may stand around ':' and before '[' but not before the module."""
    rest = value.rstrip()
    extras = []
    if rest.endswith(']'):
        rest, opened, inside = rest[:-1].partition('[')
        if not opened or ']' in inside:
            raise ValueError(_BAD_VALUE.format(value))
        extras = [item.strip() for item in inside.split(',') if item.strip()]
        rest = rest.rstrip()
    module, colon, attr = rest.partition(':')
    module = module.rstrip()
    attr = attr.strip() if colon else None
    if not _dotted(module) or (colon and not _dotted(attr)):
        raise ValueError(_BAD_VALUE.format(value))
    return module, attr, extras


def _settle(point, record, dist):
    # The only writer of an EntryPoint's slots; __setattr__ refuses.
    put = object.__setattr__
    put(point, '_record', record)
    put(point, 'dist', dist)
    put(point, '_split', None)


class EntryPoint:
    """A named object reference `module:attr [extras]` offered by a
    distribution under a group. Entry points are immutable."""

    __slots__ = ('_record', 'dist', '_split')

    def __init__(self, name, value, group):
        _settle(self, (name, value, group), None)

    name = property(lambda self: self._record[0], doc='The entry point\'s name.')
    value = property(lambda self: self._record[1], doc='The reference, as written.')
    group = property(lambda self: self._record[2], doc='The group it is declared in.')

    def _parts(self):
        split = self._split
        if split is None:
            split = _split_value(self.value)
            object.__setattr__(self, '_split', split)
        return split

    @property
    def module(self):
        """The module part of the value."""
        return self._parts()[0]

    @property
    def attr(self):
        """The dotted attribute path after ':' in the value, or None."""
        return self._parts()[1]

    @property
    def extras(self):
        """The extras named in brackets at the end of the value."""
        return list(self._parts()[2])

    def load(self):
        """Import the module and return the object the value refers to."""
        module_name, path, _ = self._parts()
        import importlib
        target = importlib.import_module(module_name)
        for step in path.split('.') if path else ():
            target = getattr(target, step)
        return target

    def matches(self, **params):
        """True when every given attribute (name, value, group, module,
        attr, extras, dist) equals the given value."""
        return all(getattr(self, key) == wanted for key, wanted in params.items())

    def __setattr__(self, key, value):
        raise AttributeError('EntryPoint objects are immutable.')

    def __delattr__(self, key):
        raise AttributeError('EntryPoint objects are immutable.')

    def __eq__(self, other):
        if isinstance(other, EntryPoint):
            return self._record == other._record
        return NotImplemented

    def __lt__(self, other):
        if isinstance(other, EntryPoint):
            return self._record < other._record
        return NotImplemented

    def __hash__(self):
        return hash(self._record)

    def __repr__(self):
        name, value, group = self._record
        return f'EntryPoint(name={name!r}, value={value!r}, group={group!r})'

    def __reduce__(self):
        return (type(self), self._record)


class EntryPoints(tuple):
    """An immutable sequence of entry points, indexable by name."""

    __slots__ = ()

    def __getitem__(self, name):
        """The entry point called `name` (the first, if several are)."""
        if isinstance(name, str):
            for point in self:
                if point.name == name:
                    return point
        raise KeyError(name)

    def select(self, **params):
        """The entry points matching every given attribute."""
        if not params:
            return self
        return EntryPoints(point for point in self if point.matches(**params))

    @property
    def names(self):
        """The set of the entry points' names."""
        return {point.name for point in self}

    @property
    def groups(self):
        """The set of the entry points' groups."""
        return {point.group for point in self}

    def __repr__(self):
        return f'{type(self).__name__}({tuple(self)!r})'

    def __reduce__(self):
        return (type(self), (tuple(self),))


def points_of(text, dist):
    """The entry points declared by entry_points.txt `text` (which may be
    None or empty), each with `dist` as its distribution."""
    found = []
    for group, name, value in parse_groups(text or ''):
        point = object.__new__(EntryPoint)
        _settle(point, (name, value, group), dist)
        found.append(point)
    return EntryPoints(found)
