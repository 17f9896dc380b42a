"""Pretty-printing of Python data structures.

pformat() and pprint() break nested containers across lines so that lines
stay within a chosen width; saferepr(), isreadable() and isrecursive()
report on the one-line text of a value.  PrettyPrinter carries the
options, and its format() method may be overridden to change how any value
is turned into text.
"""

# How the module is put together
# ------------------------------
# Text is made in two stages.
#
# One line.  format() gives a value's single-line text with two flags: can
# eval() read it back, and does the value contain itself.  Dicts, lists and
# tuples that keep the builtin repr are taken apart (_SHAPES): dict keys
# sorted, cycles shown as '<Recursion on ...>', the depth limit shown as
# '[...]'; any other value is its repr().  The base format() (_oneline)
# formats elements by calling format() again, so an override sees them all.
#
# Drafts.  A layout only needs the text of a value that may fit on a line,
# which no text longer than the width does.  _draft() therefore walks a
# value once, as the base format() would, and gives its text when that is
# at most the width, or else a pair (length, parts): the length the text
# would have, and what laying the value out needs from its elements.  No
# long text is ever built, and no element is walked twice.
#
# Layout.  A _Layout object serves one pformat() call.  It places a value at
# a column, knowing how many characters must still follow it on its last
# line (the "tail": closing brackets, a comma).  A value whose text fits is
# written as it is; otherwise a method chosen by the type's __repr__
# (_BREAKERS) writes it over several lines and places each element in
# turn.  _Layout.open holds the ids of the containers being laid out, which
# is the context the format() hook is given.  When format() is overridden,
# every text comes from calling it.

import collections as _collections
import operator as _operator
import re as _re
import sys as _sys
import types as _types

__all__ = ["pprint", "pformat", "isreadable", "isrecursive", "saferepr",
           "PrettyPrinter", "pp"]


# Types whose repr() is always used unchanged, and always readable.
_PLAIN = frozenset({str, bytes, bytearray, float, complex, bool, type(None)})

# A line of a string splits into leading blanks, then words each carrying
# the blanks that follow them.
_WORDS = _re.compile(r'\s+|\S+\s*')


def _recursion_text(obj):
    return '<Recursion on %s with id=%s>' % (type(obj).__name__, id(obj))


# The containers whose one-line text is built from their elements' texts,
# keyed by their repr: the type to check, the brackets, and the text shown
# past the depth limit.  A one-element tuple closes with ',)'.
_SHAPES = {
    dict.__repr__: (dict, '{', '}', '{...}'),
    list.__repr__: (list, '[', ']', '[...]'),
    tuple.__repr__: (tuple, '(', ')', '(...)'),
}


def _unwalked(obj, shape, context, maxlevels, level):
    """(text, readable, recursive) for a walked container whose elements
    are not looked at: an empty one, one past the depth limit or one that
    encloses itself."""
    if not obj:
        return shape[1] + shape[2], True, False
    if maxlevels and level >= maxlevels:
        return shape[3], False, id(obj) in context
    return _recursion_text(obj), False, True


def _size(draft):
    # A draft is a text, or a (length, parts) pair for a long container.
    return draft[0] if type(draft) is tuple else len(draft)


class _SortKey:
    """Orders values with <, falling back to their type's text and their id
    for values that cannot be compared, so any dict or set can be sorted."""

    __slots__ = ('value',)

    def __init__(self, value):
        self.value = value

    def __lt__(self, other):
        a = self.value
        b = other.value
        try:
            less = a < b
        except TypeError:
            less = (str(type(a)), id(a)) < (str(type(b)), id(b))
        return less


def _sorted(values, key=None):
    """values sorted by key (or themselves); values that cannot be compared
    with < are ordered by their type's text and their id instead."""
    try:
        return sorted(values, key=key)
    except TypeError:
        # When no comparison fails both sorts give the same order; the
        # plain one is much quicker.
        if key is None:
            return sorted(values, key=_SortKey)
        return sorted(values, key=lambda value: _SortKey(key(value)))


_first = _operator.itemgetter(0)


def _fill(pieces, room, last_room, empty):
    """Join consecutive pieces of a str or bytes while the repr of the join
    fits in room columns (last_room once the final piece is in); return the
    reprs of the joins."""
    chunks = []
    current = empty
    last = len(pieces) - 1
    for i, piece in enumerate(pieces):
        joined = current + piece
        if len(repr(joined)) > (last_room if i == last else room):
            if current:
                chunks.append(repr(current))
            current = piece
        else:
            current = joined
    if current:
        chunks.append(repr(current))
    return chunks


class PrettyPrinter:
    """Formats values as text within a width, with the given indent per
    nesting level and an optional depth limit."""

    def __init__(self, indent=1, width=80, depth=None, stream=None, *,
                 compact=False, sort_dicts=True, underscore_numbers=False):
        indent = int(indent)
        width = int(width)
        if indent < 0:
            raise ValueError('indent must be >= 0')
        if depth is not None and depth <= 0:
            raise ValueError('depth must be > 0')
        if not width:
            raise ValueError('width must be != 0')
        self._step = indent
        self._columns = width
        self._max_depth = depth
        self._packed = compact
        self._sorting = sort_dicts
        self._underscores = underscore_numbers
        # The types whose text is always their repr(), and readable.
        self._verbatim = _PLAIN if underscore_numbers else _PLAIN | {int}
        # None means whatever sys.stdout is when printing.
        self._out = stream

    # -- public methods ----------------------------------------------------

    def pformat(self, object):
        """Return the laid-out text of object."""
        job = _Layout(self)
        job.place(object, 0, 0, 0, None)
        return job.result()

    def pprint(self, object):
        """Write the laid-out text of object and a newline to the stream."""
        stream = self._out if self._out is not None else _sys.stdout
        if stream is not None:
            stream.write(self.pformat(object) + '\n')

    def isreadable(self, object):
        """True if the text of object can be read back by eval()."""
        text, readable, recursive = self.format(object, {}, 0, 0)
        return readable and not recursive

    def isrecursive(self, object):
        """True if object contains itself."""
        return self.format(object, {}, 0, 0)[2]

    def format(self, object, context, maxlevels, level):
        """Return (text, readable, recursive) for object on one line.

        context maps the ids of the containers that enclose object; an
        object found there is shown as a recursion marker.  maxlevels is the
        depth limit (0 or None for none) and level the nesting level of
        object.  Subclasses may override this; nested values are formatted
        by calling it again.
        """
        return self._oneline(object, context, maxlevels, level)

    # -- one-line text -----------------------------------------------------

    def _scalar(self, obj):
        """(text, readable, False) for a value that is not walked."""
        if type(obj) in self._verbatim:
            return repr(obj), True, False
        if type(obj).__repr__ is int.__repr__ and isinstance(obj, int):
            if self._underscores:
                return format(obj, '_d'), True, False
            return repr(obj), True, False
        text = repr(obj)
        return text, bool(text) and not text.startswith('<'), False

    def _oneline(self, obj, context, maxlevels, level):
        """The result of the base format(): elements go through format(),
        except, when it is not overridden, those whose text is their
        repr()."""
        verbatim = self._verbatim
        if type(obj) in verbatim:
            return repr(obj), True, False
        shape = _SHAPES.get(type(obj).__repr__)
        if shape is None or not isinstance(obj, shape[0]):
            return self._scalar(obj)
        key = id(obj)
        if not obj or key in context or (maxlevels and level >= maxlevels):
            return _unwalked(obj, shape, context, maxlevels, level)
        hook = self.format
        if getattr(hook, '__func__', None) is not PrettyPrinter.format:
            verbatim = ()
        context[key] = 1
        level += 1
        readable = True
        recursive = False
        texts = []
        if shape[0] is dict:
            for k, v in self._dict_items(obj):
                if type(k) in verbatim:
                    ktext = repr(k)
                else:
                    ktext, kreadable, krecursive = hook(
                        k, context, maxlevels, level)
                    readable = readable and kreadable
                    recursive = recursive or krecursive
                if type(v) in verbatim:
                    vtext = repr(v)
                else:
                    vtext, vreadable, vrecursive = hook(
                        v, context, maxlevels, level)
                    readable = readable and vreadable
                    recursive = recursive or vrecursive
                texts.append(ktext + ': ' + vtext)
        else:
            for item in obj:
                if type(item) in verbatim:
                    texts.append(repr(item))
                    continue
                text, item_readable, item_recursive = hook(
                    item, context, maxlevels, level)
                texts.append(text)
                readable = readable and item_readable
                recursive = recursive or item_recursive
        del context[key]
        closer = ',)' if len(texts) == 1 and shape[0] is tuple else shape[2]
        return shape[1] + ', '.join(texts) + closer, readable, recursive

    def _draft(self, obj, context, maxlevels, level):
        """The draft of obj: its one-line text as the base format() gives
        it, when that is no longer than the width; else (length, parts).

        parts holds what laying obj out needs: for a list or tuple the
        drafts of its elements, for a dict the flat list _Layout.pairs()
        takes.  Elements whose text is their repr() have None there, as
        repr() again is cheaper than keeping the text.
        """
        if type(obj) in self._verbatim:
            return repr(obj)
        shape = _SHAPES.get(type(obj).__repr__)
        if shape is None or not isinstance(obj, shape[0]):
            return self._scalar(obj)[0]
        key = id(obj)
        if not obj or key in context or (maxlevels and level >= maxlevels):
            return _unwalked(obj, shape, context, maxlevels, level)[0]
        context[key] = 1
        level += 1
        limit = self._columns
        verbatim = self._verbatim
        # length counts the brackets and, for each element, its text and
        # the two columns of a separator (one too many, taken off here).
        length = len(shape[1]) + len(shape[2]) - 2
        texts = []          # None once the text is known to be too long
        parts = []
        if shape[0] is dict:
            for k, v in self._dict_items(obj):
                if type(k) in verbatim:
                    ktext = repr(k)
                else:
                    ktext = self._oneline(k, context, maxlevels, level)[0]
                if type(v) in verbatim:
                    vdraft = None
                    vtext = repr(v)
                    vsize = len(vtext)
                else:
                    vtext = vdraft = self._draft(v, context, maxlevels, level)
                    vsize = _size(vdraft)
                length += len(ktext) + vsize + 4
                if texts is not None:
                    if length > limit:
                        texts = None
                    else:
                        texts.append(ktext + ': ' + vtext)
                parts += (k, v, vdraft)
        else:
            for item in obj:
                if type(item) in verbatim:
                    draft = None
                    text = repr(item)
                    size = len(text)
                else:
                    text = draft = self._draft(item, context, maxlevels,
                                               level)
                    size = _size(draft)
                length += size + 2
                if texts is not None:
                    if length > limit:
                        texts = None
                    else:
                        texts.append(text)
                parts.append(draft)
        del context[key]
        closer = shape[2]
        if len(parts) == 1 and shape[0] is tuple:
            closer = ',)'
            length += 1
        if texts is None or length > limit:
            return length, parts
        return shape[1] + ', '.join(texts) + closer

    def _dict_items(self, mapping):
        if self._sorting:
            return _sorted(mapping.items(), _first)
        return mapping.items()


class _Layout:
    """The output of one pformat() call and the state of its layout."""

    def __init__(self, printer):
        self.printer = printer
        self.width = printer._columns
        self.step = printer._step
        self.depth = printer._max_depth
        self.packed = printer._packed
        self.open = {}
        hook = getattr(printer.format, '__func__', None)
        self.drafting = hook is PrettyPrinter.format
        # Values measured by repr() alone; through the hook, none are.
        self.verbatim = printer._verbatim if self.drafting else ()
        # Output collects in pieces, joined into blocks as it grows so
        # that a large result does not keep one object per piece.
        self.pieces = []
        self.blocks = []
        self.write = self.pieces.append

    def result(self):
        self.blocks.append(''.join(self.pieces))
        return ''.join(self.blocks)

    def text_of(self, obj, level):
        """The one-line text of obj at level, in the context of the open
        containers."""
        if type(obj) in self.verbatim:
            return repr(obj)
        return self.printer.format(obj, dict(self.open), self.depth, level)[0]

    def measure(self, obj, level):
        """The draft of obj at level, in the context of the open containers;
        through the hook, that is always its text."""
        if type(obj) in self.verbatim:
            return repr(obj)
        if self.drafting:
            return self.printer._draft(obj, dict(self.open), self.depth,
                                       level)
        return self.printer.format(obj, dict(self.open), self.depth, level)[0]

    def place(self, obj, col, tail, level, draft):
        """Write obj starting at column col; tail characters follow it."""
        if len(self.pieces) > 4096:
            self.blocks.append(''.join(self.pieces))
            self.pieces.clear()
        key = id(obj)
        if key in self.open:
            self.write(_recursion_text(obj))
            return
        if draft is None:
            draft = self.measure(obj, level)
        if type(draft) is tuple:
            # A long container: longer than the width, so it cannot fit.
            parts = draft[1]
        elif len(draft) <= self.width - col - tail:
            self.write(draft)
            return
        else:
            parts = None
        breaker = self._breaker(obj, level)
        if breaker is None:
            self.write(self.text_of(obj, level) if type(draft) is tuple
                       else draft)
            return
        self.open[key] = 1
        breaker(self, obj, col, tail, level, parts)
        del self.open[key]

    def _breaker(self, obj, level):
        shown = type(obj).__repr__
        breaker = _BREAKERS.get(shown)
        if breaker is not None:
            # Past the depth limit a dict, list or tuple keeps its '...'
            # text however narrow the line.
            if shown in _SHAPES and self.depth and level >= self.depth:
                return None
            return breaker
        dataclasses = _sys.modules.get('dataclasses')
        if dataclasses is not None and dataclasses._made_repr(shown):
            return _Layout.break_dataclass
        return None

    # -- shared shapes -----------------------------------------------------
    # Each writes an opening text at column col, the elements, and a
    # closing text; elements start one indent step past the opening
    # bracket's column.

    def _open(self, opener, col):
        self.write(opener)
        if self.step > 1:
            self.write(' ' * (self.step - 1))
        return col + len(opener) - 1 + self.step

    def sequence(self, opener, items, drafts, closer, col, tail, level):
        at = self._open(opener, col)
        self.elements(items, drafts, at, tail + len(closer), level + 1)
        self.write(closer)

    def mapping(self, opener, pairs, closer, col, tail, level):
        at = self._open(opener, col)
        self.pairs(pairs, at, tail + len(closer), level + 1)
        self.write(closer)

    def elements(self, items, drafts, at, tail, level):
        """Place items at column at, one a line or packed when compact.
        drafts, if given, holds their drafts; each is dropped once used."""
        write = self.write
        newline = ',\n' + ' ' * at
        last = len(items) - 1
        if not self.packed:
            for i, item in enumerate(items):
                draft = None
                if drafts:
                    draft = drafts[i]
                    drafts[i] = None
                if i:
                    write(newline)
                self.place(item, at, tail if i == last else 1, level, draft)
            return
        # Packing: each element costs its text plus two columns for the
        # separator, out of a line budget of width - at + 1; the last
        # element is charged the tail as well.  A draft that is not a text
        # is longer than any budget.
        verbatim = self.verbatim
        budget = self.width - at + 1
        room = budget
        sep = ''
        for i, item in enumerate(items):
            draft = None
            if drafts:
                draft = drafts[i]
                drafts[i] = None
            if draft is None:
                if type(item) in verbatim:
                    draft = repr(item)
                else:
                    draft = self.measure(item, level)
            if i == last:
                budget -= tail
                room -= tail
            if type(draft) is tuple:
                cost = draft[0] + 2
            else:
                cost = len(draft) + 2
            if cost > room:
                room = budget
                if sep:
                    sep = newline
            if cost <= room:
                room -= cost
                write(sep + draft)
                sep = ', '
            else:
                write(sep)
                sep = newline
                self.place(item, at, tail if i == last else 1, level, draft)

    def pairs(self, pairs, at, tail, level):
        """Place dict entries as 'key: value'.  pairs is a flat list of
        (key, value, value draft or None) runs; each draft is dropped from
        the list once used."""
        write = self.write
        newline = ',\n' + ' ' * at
        last = len(pairs) - 3
        for i in range(0, len(pairs), 3):
            if i:
                write(newline)
            ktext = self.text_of(pairs[i], level)
            write(ktext + ': ')
            vdraft = pairs[i + 2]
            pairs[i + 2] = None
            self.place(pairs[i + 1], at + len(ktext) + 2,
                       tail if i == last else 1, level, vdraft)

    def key_pairs(self, items):
        """The flat entry list of pairs() for (key, value) items."""
        flat = []
        for k, v in items:
            flat += (k, v, None)
        return flat

    def fields(self, name, fields, col, tail, level):
        """Write name(field=value, ...) with one field a line."""
        write = self.write
        write(name + '(')
        at = col + len(name) + 1
        newline = ',\n' + ' ' * at
        last = len(fields) - 1
        for i, (field, value) in enumerate(fields):
            if i:
                write(newline)
            write(field + '=')
            if id(value) in self.open:
                write('...')
            else:
                self.place(value, at + len(field) + 1,
                           tail + 1 if i == last else 1, level + 1, None)
        write(')')

    # -- one method per kind of value --------------------------------------
    # Signature: (obj, col, tail, level, parts); obj sits at nesting level
    # level and parts comes from its draft (None if it has none).

    def break_dict(self, obj, col, tail, level, parts):
        if parts is None:
            parts = self.key_pairs(self.printer._dict_items(obj))
        self.mapping('{', parts, '}', col, tail, level)

    def break_list(self, obj, col, tail, level, parts):
        self.sequence('[', obj, parts, ']', col, tail, level)

    def break_tuple(self, obj, col, tail, level, parts):
        closer = ',)' if len(obj) == 1 else ')'
        self.sequence('(', obj, parts, closer, col, tail, level)

    def break_set(self, obj, col, tail, level, parts):
        if not obj:
            self.write(repr(obj))
            return
        items = _sorted(obj)
        if type(obj) is set:
            self.sequence('{', items, None, '}', col, tail, level)
        else:
            name = type(obj).__name__
            self.sequence(name + '({', items, None, '})', col, tail, level)

    def break_str(self, obj, col, tail, level, parts):
        if not obj:
            self.write(repr(obj))
            return
        # At the top level the pieces are wrapped in parentheses so the
        # output still reads back as one string.
        top = level == 0
        if top:
            col += 1
            tail += 1
        room = self.width - col
        lines = obj.splitlines(True)
        last = len(lines) - 1
        chunks = []
        for i, line in enumerate(lines):
            line_room = room - tail if i == last else room
            whole = repr(line)
            if len(whole) <= line_room:
                chunks.append(whole)
            else:
                chunks += _fill(_WORDS.findall(line), room, line_room, '')
        self._stack(chunks, col, top)

    def break_bytes(self, obj, col, tail, level, parts):
        if len(obj) <= 4:
            self.write(repr(obj))
            return
        top = level == 0
        if top:
            col += 1
            tail += 1
        room = self.width - col
        groups = [obj[i:i + 4] for i in range(0, len(obj), 4)]
        self._stack(_fill(groups, room, room - tail, b''), col, top)

    def _stack(self, chunks, col, parens):
        """Write string or bytes pieces one under another at column col."""
        if len(chunks) == 1:
            self.write(chunks[0])
            return
        text = ('\n' + ' ' * col).join(chunks)
        self.write('(' + text + ')' if parens else text)

    def break_bytearray(self, obj, col, tail, level, parts):
        self.write('bytearray(')
        self.break_bytes(bytes(obj), col + 10, tail + 1, level + 1, None)
        self.write(')')

    def break_mappingproxy(self, obj, col, tail, level, parts):
        self.write('mappingproxy(')
        self.place(obj.copy(), col + 13, tail + 1, level + 1, None)
        self.write(')')

    def break_namespace(self, obj, col, tail, level, parts):
        if type(obj) is _types.SimpleNamespace:
            name = 'namespace'
        else:
            name = obj.__class__.__name__
        self.fields(name, list(obj.__dict__.items()), col, tail, level)

    def break_dataclass(self, obj, col, tail, level, parts):
        import dataclasses
        shown = [(f.name, getattr(obj, f.name))
                 for f in dataclasses.fields(obj) if f.repr]
        self.fields(obj.__class__.__name__, shown, col, tail, level)

    def break_ordered_dict(self, obj, col, tail, level, parts):
        if not obj:
            self.write(repr(obj))
            return
        name = obj.__class__.__name__
        self.write(name + '(')
        self.place(list(obj.items()), col + len(name) + 1, tail + 1,
                   level + 1, None)
        self.write(')')

    def break_default_dict(self, obj, col, tail, level, parts):
        if not obj:
            self.write(repr(obj))
            return
        name = obj.__class__.__name__
        factory = self.text_of(obj.default_factory, level + 1)
        col += len(name) + 1
        self.write('%s(%s,\n%s' % (name, factory, ' ' * col))
        pairs = self.key_pairs(self.printer._dict_items(obj))
        self.mapping('{', pairs, '}', col, tail + 1, level)
        self.write(')')

    def break_counter(self, obj, col, tail, level, parts):
        if not obj:
            self.write(repr(obj))
            return
        name = obj.__class__.__name__
        pairs = self.key_pairs(obj.most_common())
        self.mapping(name + '({', pairs, '})', col, tail, level)

    def break_chain_map(self, obj, col, tail, level, parts):
        maps = obj.maps
        if not maps:
            self.write(repr(obj))
            return
        name = obj.__class__.__name__
        self.write(name + '(')
        col += len(name) + 1
        last = len(maps) - 1
        for i, m in enumerate(maps):
            if i:
                self.write(',\n' + ' ' * col)
            self.place(m, col, tail + 1 if i == last else 1, level + 1, None)
        self.write(')')

    def break_deque(self, obj, col, tail, level, parts):
        if not obj:
            self.write(repr(obj))
            return
        name = obj.__class__.__name__
        items = list(obj)
        if obj.maxlen is None:
            self.sequence(name + '([', items, None, '])', col, tail, level)
            return
        at = self._open(name + '([', col)
        self.elements(items, None, at, 2, level + 1)
        limit = self.text_of(obj.maxlen, level + 1)
        self.write('],\n%smaxlen=%s)' % (' ' * (col + len(name) + 1),
                                              limit))

    def break_user_wrapper(self, obj, col, tail, level, parts):
        # UserDict, UserList and UserString look like the value they wrap.
        self.place(obj.data, col, tail, level, None)


# The layout method for each repr: a subclass that keeps its base's
# __repr__ is laid out like its base, one with its own __repr__ is not.
_BREAKERS = {
    dict.__repr__: _Layout.break_dict,
    list.__repr__: _Layout.break_list,
    tuple.__repr__: _Layout.break_tuple,
    set.__repr__: _Layout.break_set,
    frozenset.__repr__: _Layout.break_set,
    str.__repr__: _Layout.break_str,
    bytes.__repr__: _Layout.break_bytes,
    bytearray.__repr__: _Layout.break_bytearray,
    _types.MappingProxyType.__repr__: _Layout.break_mappingproxy,
    _types.SimpleNamespace.__repr__: _Layout.break_namespace,
    _collections.OrderedDict.__repr__: _Layout.break_ordered_dict,
    _collections.defaultdict.__repr__: _Layout.break_default_dict,
    _collections.Counter.__repr__: _Layout.break_counter,
    _collections.ChainMap.__repr__: _Layout.break_chain_map,
    _collections.deque.__repr__: _Layout.break_deque,
    _collections.UserDict.__repr__: _Layout.break_user_wrapper,
    _collections.UserList.__repr__: _Layout.break_user_wrapper,
    _collections.UserString.__repr__: _Layout.break_user_wrapper,
}


# -- module-level conveniences ---------------------------------------------

def pformat(object, indent=1, width=80, depth=None, *, compact=False,
            sort_dicts=True, underscore_numbers=False):
    """Return the laid-out text of object."""
    printer = PrettyPrinter(indent=indent, width=width, depth=depth,
                            compact=compact, sort_dicts=sort_dicts,
                            underscore_numbers=underscore_numbers)
    return printer.pformat(object)


def pprint(object, stream=None, indent=1, width=80, depth=None, *,
           compact=False, sort_dicts=True, underscore_numbers=False):
    """Write the laid-out text of object and a newline to stream
    (sys.stdout when None)."""
    printer = PrettyPrinter(stream=stream, indent=indent, width=width,
                            depth=depth, compact=compact,
                            sort_dicts=sort_dicts,
                            underscore_numbers=underscore_numbers)
    printer.pprint(object)


def pp(object, *args, sort_dicts=False, **kwargs):
    """pprint() with dicts in their insertion order unless told otherwise."""
    pprint(object, *args, sort_dicts=sort_dicts, **kwargs)


def saferepr(object):
    """One-line text of object that survives containers holding themselves."""
    return PrettyPrinter().format(object, {}, None, 0)[0]


def isreadable(object):
    """True if the text of object can be read back by eval()."""
    return PrettyPrinter().format(object, {}, None, 0)[1]


def isrecursive(object):
    """True if object contains itself."""
    return PrettyPrinter().format(object, {}, None, 0)[2]
