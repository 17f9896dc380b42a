"""Entry points: named references to objects that distributions advertise
in their entry_points.txt, grouped by purpose."""

# Design
# ------
# entry_points.txt is an INI-style file: `[group]` lines open a group and
# `name = module:attr [extra, ...]` lines inside it declare entry points.
# `parse_groups(text)` yields (group, name, value) triples in file order.
#
# An `EntryPoint` is a frozen record of name, value and group, plus the
# distribution it came from (kept outside equality and hashing).  The
# module, attribute path and extras are read from the value with one regex
# the first time any of them is asked for and kept in a slot.  `EntryPoints`
# is a tuple of them that can be looked up by name and narrowed by
# `select()`.

import re

__all__ = ['EntryPoint', 'EntryPoints', 'parse_groups']

# module[:attr.path] [extra1, extra2] -- spaces allowed around each part.
_REFERENCE = re.compile(
    r'(?P<module>[\w.]+)\s*'
    r'(?::\s*(?P<attr>[\w.]+)\s*)?'
    r'(?:\[(?P<extras>[^\]]*)\]\s*)?')

_FIELDS = ('name', 'value', 'group')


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


class EntryPoint:
    """A named object reference `module:attr [extras]` offered by a
    distribution under a group. Entry points are immutable."""

    __slots__ = ('name', 'value', 'group', 'dist', '_parts')

    def __init__(self, name, value, group):
        setter = object.__setattr__
        setter(self, 'name', name)
        setter(self, 'value', value)
        setter(self, 'group', group)
        setter(self, 'dist', None)
        setter(self, '_parts', None)

    def _pieces(self):
        parts = self._parts
        if parts is None:
            found = _REFERENCE.fullmatch(self.value)
            if found is None:
                raise ValueError(f'{self.value!r} is not a valid entry point reference '
                                 "(expected 'module', 'module:attr' or "
                                 "'module:attr [extra, ...]')")
            extras = found.group('extras')
            extras = [item.strip() for item in extras.split(',') if item.strip()] if extras else []
            parts = (found.group('module'), found.group('attr'), extras)
            object.__setattr__(self, '_parts', parts)
        return parts

    @property
    def module(self):
        """The module part of the value."""
        return self._pieces()[0]

    @property
    def attr(self):
        """The dotted attribute path after ':' in the value, or None."""
        return self._pieces()[1]

    @property
    def extras(self):
        """The extras named in brackets at the end of the value."""
        return list(self._pieces()[2])

    def load(self):
        """Import the module and return the object the value refers to."""
        module_name, path, _ = self._pieces()
        import importlib
        target = importlib.import_module(module_name)
        if path:
            for step in path.split('.'):
                target = getattr(target, step)
        return target

    def matches(self, **params):
        """True when every given attribute (name, value, group, module,
        attr, extras, dist) equals the given value."""
        for key, wanted in params.items():
            if getattr(self, key) != wanted:
                return False
        return True

    def _with_dist(self, dist):
        object.__setattr__(self, 'dist', dist)
        return self

    def _key(self):
        return (self.name, self.value, self.group)

    def __setattr__(self, key, value):
        raise AttributeError('EntryPoint objects are immutable.')

    def __delattr__(self, key):
        raise AttributeError('EntryPoint objects are immutable.')

    def __eq__(self, other):
        if not isinstance(other, EntryPoint):
            return NotImplemented
        return self._key() == other._key()

    def __lt__(self, other):
        if not isinstance(other, EntryPoint):
            return NotImplemented
        return self._key() < other._key()

    def __hash__(self):
        return hash(self._key())

    def __repr__(self):
        return (f'EntryPoint(name={self.name!r}, value={self.value!r}, '
                f'group={self.group!r})')

    def __reduce__(self):
        return (type(self), self._key())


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
