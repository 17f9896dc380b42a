"""Size-limited repr() strings.

`Repr` renders objects the way repr() does but cuts long containers,
strings and numbers short and stops descending into deeply nested data.
`repr` is the method of the shared instance `aRepr`. `recursive_repr`
makes a __repr__ method safe against objects that contain themselves.
"""

# How it is built. Repr.repr1 picks a formatting method by the class name of
# the object: repr_<name>, spaces in the name turned into underscores, and
# repr_instance when there is no such method. The built-in names below only
# count for the class of that name in its home module, so a user class that
# happens to be called "list" is treated as any other object.
#
# Every container method goes through _contents: it renders (at one level
# deeper) at most `limit` elements, adds the fill value when some were left
# out, and lays the pieces out on one line or, when `indent` is set, one per
# line with the nesting depth (maxlevel - level) as the indentation. Text
# that is merely too long (strings, ints, other objects) is shortened by
# _elide, which keeps a head and a tail around the fill value.
#
# recursive_repr keeps, per decorated method, a thread-local set of the ids
# of the objects whose repr is underway in that thread; meeting one of them
# again gives the fill value instead of recursing.

import builtins
from functools import wraps
from itertools import islice
from _thread import _local

__all__ = ["Repr", "repr", "recursive_repr"]


def recursive_repr(fillvalue='...'):
    """Decorator for __repr__ methods: a call for an object whose repr is
    already being computed in the same thread returns fillvalue."""

    def decorate(method):
        busy = _local()

        @wraps(method)
        def guarded(self):
            try:
                underway = busy.ids
            except AttributeError:
                underway = busy.ids = set()
            key = id(self)
            if key in underway:
                return fillvalue
            underway.add(key)
            try:
                return method(self)
            finally:
                underway.discard(key)

        return guarded

    return decorate


# The module each dispatched built-in class name belongs to.
_HOMES = {
    "tuple": "builtins", "list": "builtins", "set": "builtins",
    "frozenset": "builtins", "dict": "builtins", "str": "builtins",
    "int": "builtins", "array": "array", "deque": "collections",
}


def _in_order(items):
    """The items sorted when they can be compared, else as iterated."""
    try:
        return sorted(items)
    except Exception:
        return list(items)


class Repr:
    """repr() with limits; each limit is an attribute that may be changed."""

    def __init__(self, *, maxlevel=6, maxtuple=6, maxlist=6, maxarray=5,
                 maxdict=4, maxset=6, maxfrozenset=6, maxdeque=6,
                 maxstring=30, maxlong=40, maxother=30, fillvalue='...',
                 indent=None):
        self.maxlevel = maxlevel
        self.maxtuple = maxtuple
        self.maxlist = maxlist
        self.maxarray = maxarray
        self.maxdict = maxdict
        self.maxset = maxset
        self.maxfrozenset = maxfrozenset
        self.maxdeque = maxdeque
        self.maxstring = maxstring
        self.maxlong = maxlong
        self.maxother = maxother
        self.fillvalue = fillvalue
        self.indent = indent

    def repr(self, x):
        return self.repr1(x, self.maxlevel)

    def repr1(self, x, level):
        cls = type(x)
        name = '_'.join(cls.__name__.split())
        home = _HOMES.get(name)
        if home is None or cls.__module__ == home:
            method = getattr(self, 'repr_' + name, None)
            if method is not None:
                return method(x, level)
        return self.repr_instance(x, level)

    # ---- containers ---------------------------------------------------

    def _unit(self):
        """The text of one indentation step."""
        step = self.indent
        if isinstance(step, str):
            return step
        if isinstance(step, int):
            if step < 0:
                raise ValueError(f'Repr.indent cannot be negative int (was {step!r})')
            return ' ' * step
        raise TypeError(f'Repr.indent must be a str, int or None, not {type(step).__name__}')

    def _contents(self, items, size, level, limit):
        """The inside of a non-empty container whose elements are `items`
        (an iterable of `size` elements) rendered at level-1."""
        if level <= 0:
            return self.fillvalue
        deeper = level - 1
        pieces = [self.repr1(item, deeper) for item in islice(items, limit)]
        if size > limit:
            pieces.append(self.fillvalue)
        return self._lay_out(pieces, level)

    def _lay_out(self, pieces, level):
        if self.indent is None:
            return ', '.join(pieces)
        unit = self._unit()
        depth = self.maxlevel - level
        lead = '\n' + unit * (depth + 1)
        return ''.join([lead + piece + ',' for piece in pieces]) + '\n' + unit * depth

    def repr_tuple(self, x, level):
        if not x:
            return '()'
        inner = self._contents(x, len(x), level, self.maxtuple)
        if len(x) == 1 and level > 0 and self.indent is None:
            inner += ','
        return '(' + inner + ')'

    def repr_list(self, x, level):
        if not x:
            return '[]'
        return '[' + self._contents(x, len(x), level, self.maxlist) + ']'

    def repr_array(self, x, level):
        if not x:
            return f"array('{x.typecode}')"
        return f"array('{x.typecode}', [" + self._contents(x, len(x), level, self.maxarray) + '])'

    def repr_set(self, x, level):
        if not x:
            return 'set()'
        return '{' + self._contents(_in_order(x), len(x), level, self.maxset) + '}'

    def repr_frozenset(self, x, level):
        if not x:
            return 'frozenset()'
        return 'frozenset({' + self._contents(_in_order(x), len(x), level, self.maxfrozenset) + '})'

    def repr_deque(self, x, level):
        if not x:
            return 'deque([])'
        return 'deque([' + self._contents(x, len(x), level, self.maxdeque) + '])'

    def repr_dict(self, x, level):
        if not x:
            return '{}'
        if level <= 0:
            return '{' + self.fillvalue + '}'
        deeper = level - 1
        shown = _in_order(x)[:self.maxdict]
        pieces = [self.repr1(key, deeper) + ': ' + self.repr1(x[key], deeper) for key in shown]
        if len(x) > len(shown):
            pieces.append(self.fillvalue)
        return '{' + self._lay_out(pieces, level) + '}'

    # ---- text that is only too long -------------------------------------

    def _elide(self, text, limit):
        """text with its middle replaced by the fill value when it is longer
        than limit."""
        if len(text) <= limit:
            return text
        head = max(0, (limit - 3) // 2)
        tail = max(0, limit - 3 - head)
        return text[:head] + self.fillvalue + text[len(text) - tail:]

    def repr_str(self, x, level):
        limit = self.maxstring
        quoted = builtins.repr(x[:limit])
        if len(quoted) <= limit:
            return quoted
        # Quote only the characters that stay, so that the quotes and escapes
        # are those of the shortened text, then cut the quoted form.
        head = max(0, (limit - 3) // 2)
        tail = max(0, limit - 3 - head)
        quoted = builtins.repr(x[:head] + x[len(x) - tail:])
        return quoted[:head] + self.fillvalue + quoted[len(quoted) - tail:]

    def repr_int(self, x, level):
        try:
            text = builtins.repr(x)
        except ValueError:
            # More digits than int-to-str conversion allows: say how many.
            return f'<{type(x).__name__} instance with roughly {_digit_count(x)} digits>'
        return self._elide(text, self.maxlong)

    def repr_instance(self, x, level):
        try:
            text = builtins.repr(x)
        except Exception:
            return f'<{type(x).__name__} instance at {id(x):#x}>'
        return self._elide(text, self.maxother)


def _digit_count(n):
    """The number of decimal digits of the int n, without converting it."""
    n = abs(n)
    # Start from a count that is never too high (1233 / 4096 is just under
    # log10(2)) and step up; this takes at most a couple of steps.
    count = max(1, ((n.bit_length() - 1) * 1233) >> 12)
    bound = 10 ** count
    while n >= bound:
        bound *= 10
        count += 1
    return count


aRepr = Repr()
repr = aRepr.repr
