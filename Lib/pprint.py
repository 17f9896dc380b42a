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
# sorted, cycles shown as '<Recursion on ...>', containers at or below the
# depth limit shown as '[...]'; any other value is its repr().  The base
# format() (_oneline) formats elements by calling format() again, so an
# override sees them all.
#
# The depth limit.  Inside the module it is a level number: the first
# nesting level whose containers are hidden, infinite when nothing is.
# format() is told it as its documentation says, as maxlevels: the number
# of levels, or 0 for no limit.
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
# written as it is.  Otherwise a builder, looked up by the type's __repr__
# in _BUILDERS, describes the value's multi-line form as a small shape
# object, which then renders itself:
#   _Brackets  elements or 'key: value' entries between brackets, one a
#              line, or packed into rows when compact;
#   _Call      Name(arg, ...) with one argument a line, each argument a
#              value, a label=value pair or another shape; every wrapped
#              or keyword-style type is one of these;
#   _Strip     a str or bytes cut into runs that fit, one under another;
#   _Text      a fixed text;  _Stand  another value laid out in its place.
# _Layout.open holds the ids of the containers being laid out, which is
# the context the format() hook is given.  When format() is overridden,
# every text comes from calling it.

import collections as _collections
import operator as _operator
import re as _re
import sys as _sys
import types as _types

__all__ = ["pprint", "pformat", "isreadable", "isrecursive", "saferepr",
           "PrettyPrinter", "pp"]


# The repr functions of the built-in leaf values: an object whose class
# uses one of them is shown by its repr(), which is always readable, and is
# never walked. int joins them unless its digits are to be grouped.
_LEAF_REPRS = frozenset(kind.__repr__ for kind in
                        (type(None), bool, float, complex, str, bytes))

# A line of a string splits into leading blanks, then words each carrying
# the blanks that follow them.
_WORDS = _re.compile(r'\s+|\S+\s*')

# The nesting level at which containers start being hidden when there is
# no depth limit: never.
_NEVER = float('inf')


def _hidden_from(maxlevels):
    """The first hidden level for a maxlevels as format() is given it: a
    positive number of levels, or 0 (None is taken alike) for no limit."""
    return maxlevels if maxlevels else _NEVER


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


def _unwalked(obj, shape, context, hidden, level):
    """(text, readable, recursive) for a walked container whose elements
    are not looked at: an empty one, a hidden one or one that encloses
    itself."""
    if not obj:
        return shape[1] + shape[2], True, False
    if level >= hidden:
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


def _cut(lines, room, last_room):
    """Cut a str or bytes, given as lines of tokens, into runs of tokens and
    return the reprs of the runs.

    A run never crosses the end of a line.  It starts with one token, which
    may be too long by itself, and takes the next token while the repr of
    the longer run fits in room columns; the run that would take the very
    last token must fit in last_room instead.
    """
    reprs = []
    final = len(lines) - 1
    for n, tokens in enumerate(lines):
        end = len(tokens)
        start = 0
        while start < end:
            run = tokens[start]
            stop = start + 1
            while stop < end:
                limit = last_room if n == final and stop == end - 1 else room
                longer = run + tokens[stop]
                if len(repr(longer)) > limit:
                    break
                run = longer
                stop += 1
            reprs.append(repr(run))
            start = stop
    return reprs


def _rows(sizes, room, tail):
    """Fill rows of room columns with consecutive items, each row as full
    as it goes; return (start, stop, fits) spans of item indices.

    Items on a row are joined by ', ', and one column after each item is
    kept for the comma that ends a row; the last item needs tail more for
    the text closing the container.  An item that cannot fit even on a row
    of its own gets a row to itself with fits false.
    """
    spans = []
    last = len(sizes) - 1
    start = 0
    used = 0        # the open row's columns, its final comma included
    for k, size in enumerate(sizes):
        need = size + 1 + (tail if k == last else 0)
        if k > start:
            if used + 1 + need <= room:
                used += size + 2
                continue
            spans.append((start, k, True))
            start = k
        if need <= room:
            used = size + 1
        else:
            spans.append((k, k + 1, False))
            start = k + 1
    if start <= last:
        spans.append((start, last + 1, True))
    return spans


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
        # The limit as format() is told it, and as the first hidden level.
        self._maxlevels = 0 if depth is None else depth
        self._hidden = _hidden_from(self._maxlevels)
        self._packed = compact
        self._sorting = sort_dicts
        self._underscores = underscore_numbers
        # The types whose text is always their repr(), and readable.
        self._verbatim = (_LEAF_REPRS if underscore_numbers
                          else _LEAF_REPRS | {int.__repr__})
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
        depth limit (0 for none) and level the nesting level of object.
        Subclasses may override this; nested values are formatted by
        calling it again.
        """
        return self._oneline(object, context, maxlevels, level)

    # -- one-line text -----------------------------------------------------

    def _scalar(self, obj):
        """(text, readable, False) for a value that is not walked."""
        if type(obj).__repr__ in self._verbatim:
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
        if type(obj).__repr__ in verbatim:
            return repr(obj), True, False
        shape = _SHAPES.get(type(obj).__repr__)
        if shape is None or not isinstance(obj, shape[0]):
            return self._scalar(obj)
        key = id(obj)
        hidden = _hidden_from(maxlevels)
        if not obj or key in context or level >= hidden:
            return _unwalked(obj, shape, context, hidden, level)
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
                if type(k).__repr__ in verbatim:
                    ktext = repr(k)
                else:
                    ktext, kreadable, krecursive = hook(
                        k, context, maxlevels, level)
                    readable = readable and kreadable
                    recursive = recursive or krecursive
                if type(v).__repr__ in verbatim:
                    vtext = repr(v)
                else:
                    vtext, vreadable, vrecursive = hook(
                        v, context, maxlevels, level)
                    readable = readable and vreadable
                    recursive = recursive or vrecursive
                texts.append(ktext + ': ' + vtext)
        else:
            for item in obj:
                if type(item).__repr__ in verbatim:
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

    def _draft(self, obj, context, level):
        """The draft of obj under this printer's depth limit: its one-line
        text as the base format() gives it, when that is no longer than the
        width; else (length, parts).

        parts holds what laying obj out needs: for a list or tuple the
        drafts of its elements, for a dict the flat list of (key, value,
        value draft) runs that _Brackets takes as entries.  Elements whose
        text is their repr() have None there, as repr() again is cheaper
        than keeping the text.
        """
        if type(obj).__repr__ in self._verbatim:
            return repr(obj)
        shape = _SHAPES.get(type(obj).__repr__)
        if shape is None or not isinstance(obj, shape[0]):
            return self._scalar(obj)[0]
        key = id(obj)
        if not obj or key in context or level >= self._hidden:
            return _unwalked(obj, shape, context, self._hidden, level)[0]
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
                if type(k).__repr__ in verbatim:
                    ktext = repr(k)
                else:
                    ktext = self._oneline(k, context, self._maxlevels,
                                          level)[0]
                if type(v).__repr__ in verbatim:
                    vdraft = None
                    vtext = repr(v)
                    vsize = len(vtext)
                else:
                    vtext = vdraft = self._draft(v, context, level)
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
                if type(item).__repr__ in verbatim:
                    draft = None
                    text = repr(item)
                    size = len(text)
                else:
                    text = draft = self._draft(item, context, level)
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
        self.hidden = printer._hidden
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
        if type(obj).__repr__ in self.verbatim:
            return repr(obj)
        printer = self.printer
        return printer.format(obj, dict(self.open), printer._maxlevels,
                              level)[0]

    def measure(self, obj, level):
        """The draft of obj at level, in the context of the open containers;
        through the hook, that is always its text."""
        if type(obj).__repr__ in self.verbatim:
            return repr(obj)
        if self.drafting:
            return self.printer._draft(obj, dict(self.open), level)
        return self.text_of(obj, level)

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
        builder = _builder_for(type(obj).__repr__)
        shape = None
        if builder is not None:
            # The builder runs with obj open, so texts it asks for see obj
            # as an enclosing container.
            self.open[key] = 1
            shape = builder(self, obj, level, parts)
            if shape is not None:
                shape.render(self, col, tail)
            del self.open[key]
        if shape is None:
            self.write(self.text_of(obj, level) if type(draft) is tuple
                       else draft)

    # -- the bodies of _Brackets ---------------------------------------------

    def column(self, items, drafts, at, tail, level):
        """Place items at column at, one a line."""
        newline = ',\n' + ' ' * at
        last = len(items) - 1
        for k, item in enumerate(items):
            if k:
                self.write(newline)
            self.place(item, at, tail if k == last else 1, level,
                       drafts[k] if drafts else None)

    def pack(self, items, drafts, at, tail, level):
        """Place items at column at, as many to a line as fit.  All are
        measured first; an item too long for a line of its own is placed
        there and may break."""
        texts = []
        for k, item in enumerate(items):
            draft = drafts[k] if drafts else None
            texts.append(self.measure(item, level) if draft is None
                         else draft)
        spans = _rows([_size(text) for text in texts], self.width - at,
                      tail)
        newline = ',\n' + ' ' * at
        last = len(items) - 1
        for n, (start, stop, fits) in enumerate(spans):
            if n:
                self.write(newline)
            if fits:
                self.write(', '.join(texts[start:stop]))
            else:
                self.place(items[start], at, tail if start == last else 1,
                           level, texts[start])

    def entries(self, flat, at, tail, level):
        """Place dict entries as 'key: value', one a line.  flat holds
        (key, value, value draft or None) runs."""
        newline = ',\n' + ' ' * at
        last = len(flat) - 3
        for n in range(0, len(flat), 3):
            if n:
                self.write(newline)
            ktext = self.text_of(flat[n], level)
            self.write(ktext + ': ')
            self.place(flat[n + 1], at + len(ktext) + 2,
                       tail if n == last else 1, level, flat[n + 2])


# -- shapes: the multi-line form of a value, rendered at a column ----------

class _Shape:
    __slots__ = ()

    def render(self, job, col, tail):
        raise NotImplementedError


class _Text(_Shape):
    """A text written as it is."""

    __slots__ = ('text',)

    def __init__(self, text):
        self.text = text

    def render(self, job, col, tail):
        job.write(self.text)


class _Stand(_Shape):
    """Another value laid out where the value would be."""

    __slots__ = ('value', 'level')

    def __init__(self, value, level):
        self.value = value
        self.level = level

    def render(self, job, col, tail):
        job.place(self.value, col, tail, self.level, None)


class _Brackets(_Shape):
    """Elements (or, with entries true, a flat list of key, value, draft
    runs) between an opening and a closing text.  The container sits at
    level; its elements one level deeper, one indent step past the opening
    bracket."""

    __slots__ = ('opener', 'closer', 'items', 'drafts', 'level', 'entries')

    def __init__(self, opener, closer, items, drafts, level, entries=False):
        self.opener = opener
        self.closer = closer
        self.items = items
        self.drafts = drafts
        self.level = level
        self.entries = entries

    def render(self, job, col, tail):
        job.write(self.opener)
        if job.step > 1:
            job.write(' ' * (job.step - 1))
        at = col + len(self.opener) - 1 + job.step
        inner = tail + len(self.closer)
        deeper = self.level + 1
        if self.entries:
            job.entries(self.items, at, inner, deeper)
        elif job.packed:
            job.pack(self.items, self.drafts, at, inner, deeper)
        else:
            job.column(self.items, self.drafts, at, inner, deeper)
        job.write(self.closer)


class _Call(_Shape):
    """name(arg, ...) with one argument a line, lined up after the '('.

    Each argument is (label, item, level): item is a _Shape, rendered as
    it is, or a value placed at level.  A labelled value that is one of the
    containers being laid out shows as '...'.
    """

    __slots__ = ('name', 'args')

    def __init__(self, name, args):
        self.name = name
        self.args = args

    def render(self, job, col, tail):
        job.write(self.name + '(')
        at = col + len(self.name) + 1
        last = len(self.args) - 1
        for n, (label, item, level) in enumerate(self.args):
            if n:
                job.write(',\n' + ' ' * at)
            after = tail + 1 if n == last else 1
            job.write(label)
            if isinstance(item, _Shape):
                item.render(job, at + len(label), after)
            elif label and id(item) in job.open:
                job.write('...')
            else:
                job.place(item, at + len(label), after, level, None)
        job.write(')')


class _Strip(_Shape):
    """A str or bytes, given as lines of tokens, written as a column of
    reprs that each fit; at the top level the column is parenthesised so
    that it still reads back as one value."""

    __slots__ = ('lines', 'top')

    def __init__(self, lines, top):
        self.lines = lines
        self.top = top

    def render(self, job, col, tail):
        if self.top:
            col += 1
            tail += 1
        room = job.width - col
        reprs = _cut(self.lines, room, room - tail)
        if len(reprs) == 1:
            job.write(reprs[0])
            return
        text = ('\n' + ' ' * col).join(reprs)
        job.write('(' + text + ')' if self.top else text)


# -- builders: the shape of each kind of value -------------------------------
# A builder takes (job, obj, level, parts), parts coming from obj's draft
# (None without one), and returns obj's shape, or None to keep obj's
# one-line text.  _BUILDERS finds it by the type's __repr__: a subclass
# that keeps its base's __repr__ is laid out like its base under its own
# name, one with a __repr__ of its own is not laid out.

_BUILDERS = {}


def _builds(*types):
    def register(builder):
        for t in types:
            _BUILDERS[t.__repr__] = builder
        return builder
    return register


def _builder_for(shown):
    builder = _BUILDERS.get(shown)
    if builder is None:
        dataclasses = _sys.modules.get('dataclasses')
        if dataclasses is not None and dataclasses._made_repr(shown):
            builder = _dataclass_shape
    return builder


def _flat(pairs):
    # The flat entry list of _Brackets for (key, value) pairs.
    flat = []
    for k, v in pairs:
        flat += (k, v, None)
    return flat


def _name(obj):
    return type(obj).__name__


# Text: cut into runs of words (str, never across a line end) or of four
# bytes.

@_builds(str)
def _str_shape(job, obj, level, parts):
    if not obj:
        return None
    return _Strip([_WORDS.findall(line) for line in obj.splitlines(True)],
                  level == 0)


@_builds(bytes)
def _bytes_shape(job, obj, level, parts):
    if not obj:
        return None
    return _Strip([[obj[k:k + 4] for k in range(0, len(obj), 4)]],
                  level == 0)


@_builds(bytearray)
def _bytearray_shape(job, obj, level, parts):
    return _Call('bytearray', [('', bytes(obj), level + 1)])


# Containers shown between brackets.  Past the depth limit a dict, list or
# tuple keeps its '...' text however narrow the line.

@_builds(list)
def _list_shape(job, obj, level, parts):
    if level >= job.hidden:
        return None
    return _Brackets('[', ']', obj, parts, level)


@_builds(tuple)
def _tuple_shape(job, obj, level, parts):
    if level >= job.hidden:
        return None
    return _Brackets('(', ',)' if len(obj) == 1 else ')', obj, parts, level)


@_builds(dict)
def _dict_shape(job, obj, level, parts):
    if level >= job.hidden:
        return None
    if parts is None:
        parts = _flat(job.printer._dict_items(obj))
    return _Brackets('{', '}', parts, None, level, True)


@_builds(set, frozenset)
def _set_shape(job, obj, level, parts):
    if not obj:
        return _Text(repr(obj))
    braces = _Brackets('{', '}', _sorted(obj), None, level)
    if type(obj) is set:
        return braces
    return _Call(_name(obj), [('', braces, None)])


# Values shown as a call of their type: the arguments one a line.

@_builds(_collections.Counter)
def _counter_shape(job, obj, level, parts):
    if not obj:
        return _Text(repr(obj))
    braces = _Brackets('{', '}', _flat(obj.most_common()), None, level, True)
    return _Call(_name(obj), [('', braces, None)])


@_builds(_collections.defaultdict)
def _defaultdict_shape(job, obj, level, parts):
    if not obj:
        return _Text(repr(obj))
    factory = _Text(job.text_of(obj.default_factory, level + 1))
    braces = _Brackets('{', '}', _flat(job.printer._dict_items(obj)), None,
                       level, True)
    return _Call(_name(obj), [('', factory, None), ('', braces, None)])


@_builds(_collections.OrderedDict)
def _ordered_dict_shape(job, obj, level, parts):
    if not obj:
        return _Text(repr(obj))
    return _Call(_name(obj), [('', list(obj.items()), level + 1)])


@_builds(_collections.ChainMap)
def _chain_map_shape(job, obj, level, parts):
    if not obj.maps:
        return _Text(repr(obj))
    return _Call(_name(obj), [('', m, level + 1) for m in obj.maps])


@_builds(_collections.deque)
def _deque_shape(job, obj, level, parts):
    if not obj:
        return _Text(repr(obj))
    args = [('', _Brackets('[', ']', list(obj), None, level), None)]
    if obj.maxlen is not None:
        args.append(('maxlen=', obj.maxlen, level + 1))
    return _Call(_name(obj), args)


@_builds(_types.MappingProxyType)
def _mappingproxy_shape(job, obj, level, parts):
    return _Call(_name(obj), [('', obj.copy(), level + 1)])


@_builds(_types.SimpleNamespace)
def _namespace_shape(job, obj, level, parts):
    name = 'namespace' if type(obj) is _types.SimpleNamespace else _name(obj)
    return _Call(name, [(field + '=', value, level + 1)
                        for field, value in obj.__dict__.items()])


def _dataclass_shape(job, obj, level, parts):
    import dataclasses
    return _Call(_name(obj), [(f.name + '=', getattr(obj, f.name), level + 1)
                              for f in dataclasses.fields(obj) if f.repr])


# UserDict, UserList and UserString look like the value they wrap.

@_builds(_collections.UserDict, _collections.UserList,
         _collections.UserString)
def _user_wrapper_shape(job, obj, level, parts):
    return _Stand(obj.data, level)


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
    return PrettyPrinter().format(object, {}, 0, 0)[0]


def isreadable(object):
    """True if the text of object can be read back by eval()."""
    return PrettyPrinter().format(object, {}, 0, 0)[1]


def isrecursive(object):
    """True if object contains itself."""
    return PrettyPrinter().format(object, {}, 0, 0)[2]
