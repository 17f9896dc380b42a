"""Pretty printing of Python data structures.

`pformat` gives the text, `pprint` writes it with a newline, `pp` is
`pprint` keeping the dictionaries' own order.  An object whose repr fits
in the room left on its line is written as its repr; a container that does
not fit is laid out one item per line (or as many as fit with compact),
indented under its opening bracket.  Long strings and bytes are split into
adjacent literals.  Containers met again inside themselves are written as
``<Recursion on TYPE with id=ID>``; nesting deeper than the interpreter's
recursion limit raises RecursionError.

`PrettyPrinter.format` is the hook through which every repr goes, so a
subclass may change how single objects are written.
"""

import sys as _sys
import re as _re
import types as _types
import collections as _collections
from io import StringIO as _StringIO

__all__ = ["pprint", "pformat", "isreadable", "isrecursive", "saferepr",
           "PrettyPrinter", "pp"]


def pprint(object, stream=None, indent=1, width=80, depth=None, *,
           compact=False, sort_dicts=True, underscore_numbers=False):
    """Pretty-print object to stream (sys.stdout by default), with a newline."""
    PrettyPrinter(stream=stream, indent=indent, width=width, depth=depth,
                  compact=compact, sort_dicts=sort_dicts,
                  underscore_numbers=underscore_numbers).pprint(object)


def pformat(object, indent=1, width=80, depth=None, *,
            compact=False, sort_dicts=True, underscore_numbers=False):
    """Return the pretty-printed text of object."""
    return PrettyPrinter(indent=indent, width=width, depth=depth,
                         compact=compact, sort_dicts=sort_dicts,
                         underscore_numbers=underscore_numbers).pformat(object)


def pp(object, *args, sort_dicts=False, **kwargs):
    """Like pprint(), but dictionaries keep their own order by default."""
    pprint(object, *args, sort_dicts=sort_dicts, **kwargs)


def saferepr(object):
    """repr() of object, safe against recursive containers."""
    return PrettyPrinter()._safe_repr(object, {}, None, 0)[0]


def isreadable(object):
    """True if repr(object) can be read back by eval()."""
    return PrettyPrinter()._safe_repr(object, {}, None, 0)[1]


def isrecursive(object):
    """True if object contains itself."""
    return PrettyPrinter()._safe_repr(object, {}, None, 0)[2]


class _SortKey:
    """Orders values that may not be comparable with each other.

    Values that refuse '<' are ordered by the name of their type, then by
    identity, which keeps the result stable within one run.
    """
    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __lt__(self, other):
        a = self.value
        b = other.value
        try:
            return a < b
        except TypeError:
            return (str(type(a)), id(a)) < (str(type(b)), id(b))


def _item_key(item):
    return _SortKey(item[0])


def _first(item):
    return item[0]


def _sorted_items(mapping):
    # Keys that compare with each other (the usual case) are sorted
    # directly; any comparison that fails falls back to _SortKey.
    items = list(mapping.items())
    try:
        items.sort(key=_first)
    except TypeError:
        # Start again from the mapping's order: the failed sort may have
        # moved items, and ties must keep their original order.
        items = list(mapping.items())
        items.sort(key=_item_key)
    return items


def _sorted_values(values):
    result = list(values)
    try:
        result.sort()
    except TypeError:
        result = list(values)
        result.sort(key=_SortKey)
    return result


def _recursion(object):
    return "<Recursion on %s with id=%s>" % (type(object).__name__, id(object))


# Types whose repr is always readable and never contains other objects.
_SCALARS = frozenset({str, bytes, bytearray, float, complex, bool, type(None)})

_NO_LIMIT = float("inf")


def _has_generated_repr(cls):
    """True if cls is a dataclass whose __repr__ is the one dataclass made."""
    params = getattr(cls, "__dataclass_params__", None)
    if params is None or not getattr(params, "repr", False):
        return False
    import dataclasses
    return dataclasses._made_repr(cls.__repr__)


class PrettyPrinter:
    """Formats objects with a given indentation, width and depth."""

    def __init__(self, indent=1, width=80, depth=None, stream=None, *,
                 compact=False, sort_dicts=True, underscore_numbers=False):
        indent = int(indent)
        width = int(width)
        if indent < 0:
            raise ValueError("indent must be >= 0")
        if depth is not None and depth <= 0:
            raise ValueError("depth must be > 0")
        if not width:
            raise ValueError("width must be != 0")
        self._depth = depth
        self._indent_per_level = indent
        self._width = width
        self._stream = stream
        self._compact = bool(compact)
        self._sort_dicts = sort_dicts
        self._underscore_numbers = underscore_numbers
        # Without a format() of a subclass to honour, single-line texts
        # are measured with _fit(), which gives up early.
        self._plain = type(self).format is PrettyPrinter.format

    # ---- public methods ------------------------------------------------

    def pprint(self, object):
        stream = self._stream if self._stream is not None else _sys.stdout
        if stream is None:
            # No standard output (a windowed program): nothing to write to.
            return
        stream.write(self.pformat(object))
        stream.write("\n")

    def pformat(self, object):
        out = []
        self._format(object, out, 0, 0, {}, 0)
        return "".join(out)

    def isrecursive(self, object):
        return self.format(object, {}, 0, 0)[2]

    def isreadable(self, object):
        text, readable, recursive = self.format(object, {}, 0, 0)
        return readable and not recursive

    def format(self, object, context, maxlevels, level):
        """Return (text, readable, recursive) for object.

        context maps the ids of the containers being written around object
        to a true value; maxlevels is the depth limit (0 or None for none);
        level is the current nesting level.
        """
        return self._safe_repr(object, context, maxlevels, level)

    # ---- single-line text ------------------------------------------------

    def _repr(self, object, context, level):
        return self.format(object, context.copy(), self._depth, level)[0]

    def _safe_repr(self, object, context, maxlevels, level):
        typ = type(object)
        if typ in _SCALARS:
            return repr(object), True, False
        r = getattr(typ, "__repr__", None)

        if issubclass(typ, int) and r is int.__repr__:
            if self._underscore_numbers:
                return f"{object:_d}", True, False
            return repr(object), True, False

        if issubclass(typ, dict) and r is dict.__repr__:
            if not object:
                return "{}", True, False
            return self._safe_container(object, context, maxlevels, level,
                                        "{", "}", True)

        if issubclass(typ, list) and r is list.__repr__:
            if not object:
                return "[]", True, False
            return self._safe_container(object, context, maxlevels, level,
                                        "[", "]", False)

        if issubclass(typ, tuple) and r is tuple.__repr__:
            if not object:
                return "()", True, False
            return self._safe_container(object, context, maxlevels, level, "(",
                                        ",)" if len(object) == 1 else ")", False)

        rep = repr(object)
        return rep, bool(rep) and not rep.startswith("<"), False

    def _safe_container(self, object, context, maxlevels, level, open, close,
                        is_dict):
        oid = id(object)
        if maxlevels and level >= maxlevels:
            return open + "..." + close[-1], False, oid in context
        if oid in context:
            return _recursion(object), False, True
        context[oid] = 1
        readable = True
        recursive = False
        parts = []
        level += 1
        fmt = self.format
        if is_dict:
            if self._sort_dicts:
                items = _sorted_items(object)
            else:
                items = object.items()
            for k, v in items:
                krep, kread, krec = fmt(k, context, maxlevels, level)
                vrep, vread, vrec = fmt(v, context, maxlevels, level)
                parts.append(krep + ": " + vrep)
                readable = readable and kread and vread
                if krec or vrec:
                    recursive = True
        else:
            for item in object:
                irep, iread, irec = fmt(item, context, maxlevels, level)
                parts.append(irep)
                if not iread:
                    readable = False
                if irec:
                    recursive = True
        del context[oid]
        return open + ", ".join(parts) + close, readable, recursive

    def _fit(self, object, context, level, limit):
        """The single-line text of object if it is at most limit long, else
        None.  Same text as format() gives, but containers stop being
        walked as soon as they are known not to fit, so deciding that a
        large structure needs several lines costs about one line's worth.
        """
        typ = type(object)
        if typ is str or (typ is int and not self._underscore_numbers):
            rep = repr(object)
            return rep if len(rep) <= limit else None
        if typ in _SCALARS:
            rep = repr(object)
            return rep if len(rep) <= limit else None
        r = getattr(typ, "__repr__", None)
        if issubclass(typ, int) and r is int.__repr__:
            rep = f"{object:_d}" if self._underscore_numbers else repr(object)
            return rep if len(rep) <= limit else None
        if issubclass(typ, dict) and r is dict.__repr__:
            is_dict = True
            open = "{"
            close = "}"
        elif issubclass(typ, list) and r is list.__repr__:
            is_dict = False
            open = "["
            close = "]"
        elif issubclass(typ, tuple) and r is tuple.__repr__:
            is_dict = False
            open = "("
            close = ",)" if len(object) == 1 else ")"
        else:
            rep = repr(object)
            return rep if len(rep) <= limit else None

        count = len(object)
        if not count:
            rep = open + close
        elif self._depth and level >= self._depth:
            rep = open + "..." + close[-1]
        elif id(object) in context:
            rep = _recursion(object)
        else:
            rep = None
        if rep is not None:
            return rep if len(rep) <= limit else None
        # Each item takes at least one character (a dict entry four,
        # "k: v") and a separator of two.
        if len(open) + len(close) + (4 if is_dict else 1) * count \
                + 2 * (count - 1) > limit:
            return None

        oid = id(object)
        context[oid] = 1
        level += 1
        parts = []
        used = len(open) + len(close) - 2    # each part adds itself + ", "
        fit = self._fit
        if is_dict:
            if self._sort_dicts:
                items = _sorted_items(object)
            else:
                items = object.items()
            for k, v in items:
                ktext = fit(k, context, level, limit - used - 4)
                if ktext is None:
                    del context[oid]
                    return None
                vtext = fit(v, context, level, limit - used - 4 - len(ktext))
                if vtext is None:
                    del context[oid]
                    return None
                part = ktext + ": " + vtext
                parts.append(part)
                used += len(part) + 2
        else:
            scalars = _SCALARS
            plain_int = not self._underscore_numbers
            for item in object:
                # Leaves are the common case: their repr is taken here
                # rather than through another call.
                t = type(item)
                if t in scalars or (t is int and plain_int):
                    text = repr(item)
                    if len(text) > limit - used - 2:
                        text = None
                else:
                    text = fit(item, context, level, limit - used - 2)
                if text is None:
                    del context[oid]
                    return None
                parts.append(text)
                used += len(text) + 2
        del context[oid]
        if used > limit:
            return None
        return open + ", ".join(parts) + close

    # ---- layout over several lines ---------------------------------------

    def _format(self, object, out, indent, allowance, context, level):
        oid = id(object)
        if oid in context:
            out.append(_recursion(object))
            return
        limit = self._width - indent - allowance
        if self._plain:
            rep = self._fit(object, context, level, limit)
        else:
            rep = self._repr(object, context, level)
            if len(rep) > limit:
                rep = None
        if rep is not None:
            out.append(rep)
            return
        cls = type(object)
        layout = self._layouts.get(cls.__repr__)
        if layout is None and _has_generated_repr(cls) \
                and not isinstance(object, type):
            layout = PrettyPrinter._layout_dataclass
        if layout is not None:
            context[oid] = 1
            layout(self, object, out, indent, allowance, context, level + 1)
            del context[oid]
            return
        out.append(self._repr(object, context, level))

    def _write_items(self, items, out, indent, allowance, context, level):
        """The items of a sequence, one per line or packed when compact."""
        step = self._indent_per_level
        indent += step
        if step > 1:
            out.append(" " * (step - 1))
        newline = ",\n" + " " * indent
        # Room on a fresh line, and what is left on the current one.  Each
        # packed item costs its text plus ", "; the line's last item needs
        # only the comma, hence the extra column.
        fresh = room = self._width - indent + 1
        sep = ""
        count = len(items)
        for i, item in enumerate(items):
            last = i == count - 1
            if last:
                fresh -= allowance
                room -= allowance
            if self._compact:
                if self._plain:
                    rep = self._fit(item, context, level, fresh - 2)
                else:
                    rep = self._repr(item, context, level)
                    if len(rep) > fresh - 2:
                        rep = None
                # A text too long even for a fresh line is laid out below.
                need = len(rep) + 2 if rep is not None else fresh + 1
                if room < need:
                    room = fresh
                    if sep:
                        sep = newline
                if room >= need:
                    room -= need
                    out.append(sep)
                    out.append(rep)
                    sep = ", "
                    continue
            out.append(sep)
            sep = newline
            self._format(item, out, indent, allowance if last else 1,
                         context, level)

    def _write_dict_items(self, items, out, indent, allowance, context, level):
        indent += self._indent_per_level
        newline = ",\n" + " " * indent
        last_index = len(items) - 1
        for i, (key, value) in enumerate(items):
            last = i == last_index
            if self._plain:
                krep = self._fit(key, context, level, _NO_LIMIT)
            else:
                krep = self._repr(key, context, level)
            out.append(krep)
            out.append(": ")
            self._format(value, out, indent + len(krep) + 2,
                         allowance if last else 1, context, level)
            if not last:
                out.append(newline)

    def _write_fields(self, items, out, indent, allowance, context, level):
        """name=value pairs of a namespace or dataclass."""
        newline = ",\n" + " " * indent
        last_index = len(items) - 1
        for i, (name, value) in enumerate(items):
            last = i == last_index
            out.append(name)
            out.append("=")
            if id(value) in context:
                # The object's own repr writes a cycle back to it as "...".
                out.append("...")
            else:
                self._format(value, out, indent + len(name) + 1,
                             allowance if last else 1, context, level)
            if not last:
                out.append(newline)

    def _layout_dict(self, object, out, indent, allowance, context, level):
        out.append("{")
        if self._indent_per_level > 1:
            out.append(" " * (self._indent_per_level - 1))
        if len(object):
            if self._sort_dicts:
                items = _sorted_items(object)
            else:
                items = list(object.items())
            self._write_dict_items(items, out, indent, allowance + 1,
                                   context, level)
        out.append("}")

    def _layout_ordered_dict(self, object, out, indent, allowance, context,
                             level):
        if not len(object):
            out.append(repr(object))
            return
        name = type(object).__name__
        out.append(name + "(")
        self._format(list(object.items()), out, indent + len(name) + 1,
                     allowance + 1, context, level)
        out.append(")")

    def _layout_list(self, object, out, indent, allowance, context, level):
        out.append("[")
        self._write_items(object, out, indent, allowance + 1, context, level)
        out.append("]")

    def _layout_tuple(self, object, out, indent, allowance, context, level):
        out.append("(")
        close = ",)" if len(object) == 1 else ")"
        self._write_items(object, out, indent, allowance + len(close),
                          context, level)
        out.append(close)

    def _layout_set(self, object, out, indent, allowance, context, level):
        if not len(object):
            out.append(repr(object))
            return
        cls = type(object)
        if cls is set:
            out.append("{")
            close = "}"
        else:
            out.append(cls.__name__ + "({")
            close = "})"
            indent += len(cls.__name__) + 1
        items = _sorted_values(object)
        self._write_items(items, out, indent, allowance + len(close),
                          context, level)
        out.append(close)

    def _layout_str(self, object, out, indent, allowance, context, level):
        if not len(object):
            out.append(repr(object))
            return
        if level == 1:
            # A top-level string split in pieces is put in parentheses so
            # the text reads back as one expression.
            indent += 1
            allowance += 1
        room = self._width - indent
        pieces = []
        lines = object.splitlines(True)
        last_line = len(lines) - 1
        for n, line in enumerate(lines):
            line_room = room - allowance if n == last_line else room
            rep = repr(line)
            if len(rep) <= line_room:
                pieces.append(rep)
                continue
            # Split between words: each part is a run of non-space
            # characters with the spaces after it.
            words = _re.findall(r"\S*\s*", line)
            words.pop()               # the empty match at the end
            last_word = len(words) - 1
            current = ""
            for w, word in enumerate(words):
                limit = room
                if w == last_word and n == last_line:
                    limit -= allowance
                candidate = current + word
                if len(repr(candidate)) > limit and current:
                    pieces.append(repr(current))
                    current = word
                else:
                    current = candidate
            if current:
                pieces.append(repr(current))
        if len(pieces) == 1:
            out.append(repr(object))
            return
        if level == 1:
            out.append("(")
        out.append(("\n" + " " * indent).join(pieces))
        if level == 1:
            out.append(")")

    def _layout_bytes(self, object, out, indent, allowance, context, level):
        if len(object) <= 4:
            out.append(repr(object))
            return
        parens = level == 1
        if parens:
            indent += 1
            allowance += 1
        room = self._width - indent
        pieces = []
        current = b""
        size = len(object)
        last_start = size // 4 * 4
        if last_start == size:
            last_start -= 4
        for start in range(0, size, 4):
            group = object[start:start + 4]
            candidate = current + group
            limit = room - allowance if start == last_start else room
            if len(repr(candidate)) > limit and current:
                pieces.append(repr(current))
                current = group
            else:
                current = candidate
        if current:
            pieces.append(repr(current))
        if parens:
            out.append("(")
        out.append(("\n" + " " * indent).join(pieces))
        if parens:
            out.append(")")

    def _layout_bytearray(self, object, out, indent, allowance, context, level):
        out.append("bytearray(")
        self._layout_bytes(bytes(object), out, indent + 10, allowance + 1,
                           context, level + 1)
        out.append(")")

    def _layout_mappingproxy(self, object, out, indent, allowance, context,
                             level):
        out.append("mappingproxy(")
        self._format(object.copy(), out, indent + 13, allowance + 1,
                     context, level)
        out.append(")")

    def _layout_namespace(self, object, out, indent, allowance, context, level):
        if type(object) is _types.SimpleNamespace:
            name = "namespace"
        else:
            name = type(object).__name__
        out.append(name + "(")
        self._write_fields(list(object.__dict__.items()), out,
                           indent + len(name) + 1, allowance + 1, context, level)
        out.append(")")

    def _layout_dataclass(self, object, out, indent, allowance, context, level):
        import dataclasses
        name = type(object).__name__
        items = [(f.name, getattr(object, f.name))
                 for f in dataclasses.fields(object) if f.repr]
        out.append(name + "(")
        self._write_fields(items, out, indent + len(name) + 1, allowance + 1,
                           context, level)
        out.append(")")

    def _layout_defaultdict(self, object, out, indent, allowance, context,
                            level):
        if not len(object):
            out.append(repr(object))
            return
        factory = self._repr(object.default_factory, context, level)
        name = type(object).__name__
        indent += len(name) + 1
        out.append("%s(%s,\n%s" % (name, factory, " " * indent))
        self._layout_dict(object, out, indent, allowance + 1, context, level)
        out.append(")")

    def _layout_counter(self, object, out, indent, allowance, context, level):
        if not len(object):
            out.append(repr(object))
            return
        name = type(object).__name__
        out.append(name + "({")
        if self._indent_per_level > 1:
            out.append(" " * (self._indent_per_level - 1))
        self._write_dict_items(object.most_common(), out, indent + len(name) + 1,
                               allowance + 2, context, level)
        out.append("})")

    def _layout_chain_map(self, object, out, indent, allowance, context, level):
        maps = object.maps
        if not len(maps) or (len(maps) == 1 and not len(maps[0])):
            out.append(repr(object))
            return
        name = type(object).__name__
        out.append(name + "(")
        indent += len(name) + 1
        last_index = len(maps) - 1
        for i, m in enumerate(maps):
            if i == last_index:
                self._format(m, out, indent, allowance + 1, context, level)
                out.append(")")
            else:
                self._format(m, out, indent, 1, context, level)
                out.append(",\n" + " " * indent)

    def _layout_deque(self, object, out, indent, allowance, context, level):
        if not len(object):
            out.append(repr(object))
            return
        name = type(object).__name__
        out.append(name + "([")
        indent += len(name) + 1
        if object.maxlen is None:
            self._write_items(object, out, indent, allowance + 2, context, level)
            out.append("])")
        else:
            self._write_items(object, out, indent, 2, context, level)
            maxlen = self._repr(object.maxlen, context, level)
            out.append("],\n%smaxlen=%s)" % (" " * indent, maxlen))

    def _layout_user_data(self, object, out, indent, allowance, context, level):
        # UserDict, UserList and UserString show their data's repr.
        self._format(object.data, out, indent, allowance, context, level - 1)

    _layouts = {
        dict.__repr__: _layout_dict,
        list.__repr__: _layout_list,
        tuple.__repr__: _layout_tuple,
        set.__repr__: _layout_set,
        frozenset.__repr__: _layout_set,
        str.__repr__: _layout_str,
        bytes.__repr__: _layout_bytes,
        bytearray.__repr__: _layout_bytearray,
        _types.MappingProxyType.__repr__: _layout_mappingproxy,
        _types.SimpleNamespace.__repr__: _layout_namespace,
        _collections.OrderedDict.__repr__: _layout_ordered_dict,
        _collections.defaultdict.__repr__: _layout_defaultdict,
        _collections.Counter.__repr__: _layout_counter,
        _collections.ChainMap.__repr__: _layout_chain_map,
        _collections.deque.__repr__: _layout_deque,
        _collections.UserDict.__repr__: _layout_user_data,
        _collections.UserList.__repr__: _layout_user_data,
        _collections.UserString.__repr__: _layout_user_data,
    }
