"""CSV parsing and writing."""

import _thread

__version__ = "1.0"

QUOTE_MINIMAL, QUOTE_ALL, QUOTE_NONNUMERIC, QUOTE_NONE, QUOTE_STRINGS, QUOTE_NOTNULL = range(6)


class Error(Exception):
    pass


# The registry and the field size limit live in this module's globals, so
# each interpreter that imports the module has its own.
_registry = {}
_field_limit = 128 * 1024
_INT32_MIN = -(1 << 31)
_INT32_MAX = (1 << 31) - 1
# An object whose `delimiter` attribute leads on to further objects is
# followed at most this far.
_DELIMITER_CHAIN_LIMIT = 100

_NOT_GIVEN = object()


def _type_name(obj):
    return type(obj).__name__


def _delimiter_from_object(obj):
    depth = 0
    while True:
        try:
            nxt = getattr(obj, "delimiter")
        except Exception:
            break
        depth += 1
        if depth > _DELIMITER_CHAIN_LIMIT:
            raise RecursionError("maximum depth exceeded while reading the delimiter attribute")
        obj = nxt
    if isinstance(obj, str):
        if len(obj) == 1 and ord(obj) <= 255:
            return obj
        raise TypeError('"delimiter" must be a unicode character, not a string of length %d' % len(obj))
    raise TypeError('"delimiter" must be a unicode character, not %s' % _type_name(obj))


def _char_attr(name, value, exc_for_type):
    if value is None:
        return None
    if isinstance(value, str):
        if len(value) == 1 and ord(value) <= 255:
            return value
        raise Error('"%s" must be a unicode character or None, not a string of length %d' % (name, len(value)))
    raise exc_for_type('"%s" must be a unicode character or None, not %s' % (name, _type_name(value)))


def _lineterminator(value):
    if not isinstance(value, str):
        raise TypeError('"lineterminator" must be a string, not %s' % _type_name(value))
    for ch in value:
        if 0xD800 <= ord(ch) <= 0xDFFF:
            raise Error('"lineterminator" must be a string')
    return value


def _check_quoting_int(value):
    if value < -(1 << 31) or value > (1 << 31) - 1:
        raise OverflowError("Python int too large to convert to C int")


_FIELDS = ("delimiter", "quotechar", "escapechar", "doublequote",
           "skipinitialspace", "lineterminator", "quoting", "strict")
_DEFAULT = (",", '"', None, True, False, "\r\n", QUOTE_MINIMAL, False)


def _dialect_from_attributes(obj):
    delimiter = _delimiter_from_object(obj)
    quotechar = _char_attr("quotechar", getattr(obj, "quotechar"), Error)
    escapechar = _char_attr("escapechar", getattr(obj, "escapechar"), TypeError)
    doublequote = bool(getattr(obj, "doublequote"))
    skipinitialspace = bool(getattr(obj, "skipinitialspace"))
    lineterminator = _lineterminator(getattr(obj, "lineterminator"))
    quoting = getattr(obj, "quoting")
    if not isinstance(quoting, int):
        raise TypeError('"quoting" must be string or None, not %s' % _type_name(quoting))
    _check_quoting_int(quoting)
    if not 0 <= quoting <= 5:
        raise TypeError('bad "quoting" value')
    try:
        strict = bool(getattr(obj, "strict"))
    except Exception:
        strict = False
    return (delimiter, quotechar, escapechar, doublequote, skipinitialspace,
            lineterminator, int(quoting), strict)


def _rejected(func, name):
    return TypeError("%s() got an unexpected keyword argument '%s'" % (func, name))


def _parse_options(func, args, kwargs):
    """Returns (source, overrides): source is None, a name or a record."""
    kwargs = dict(kwargs)
    if "dialect" in kwargs:
        src = kwargs.pop("dialect")
    elif args:
        src = args[0]
    else:
        src = _NOT_GIVEN
    if src is _NOT_GIVEN:
        source = None
    elif isinstance(src, str):
        source = src
    elif src is None:
        raise _rejected(func, "dialect")
    else:
        try:
            if isinstance(src, type):
                src = src()
            source = _dialect_from_attributes(src)
        except Exception:
            raise _rejected(func, "dialect") from None
    over = {}
    if "delimiter" in kwargs:
        over["delimiter"] = _delimiter_from_object(kwargs.pop("delimiter"))
    if "escapechar" in kwargs:
        v = kwargs.pop("escapechar")
        if v is not None and not (isinstance(v, str) and len(v) == 1 and ord(v) <= 255):
            raise TypeError('"escapechar" must be a 1-character string')
        over["escapechar"] = v
    if "lineterminator" in kwargs:
        over["lineterminator"] = _lineterminator(kwargs.pop("lineterminator"))
    for name, msg in (("doublequote", '"doublequote" must be a bool'),
                      ("skipinitialspace", '"skipinitialspace" must be a bool')):
        if name in kwargs:
            try:
                over[name] = bool(kwargs.pop(name))
            except Exception:
                raise TypeError(msg) from None
    quoting_given = "quoting" in kwargs
    if quoting_given:
        v = kwargs.pop("quoting")
        if not isinstance(v, int):
            raise _rejected(func, "quoting")
        _check_quoting_int(v)
        if not 0 <= v <= 5:
            raise _rejected(func, "quoting")
        over["quoting"] = int(v)
    if "quotechar" in kwargs:
        v = kwargs.pop("quotechar")
        if isinstance(v, str):
            if len(v) != 1 or ord(v) > 255:
                raise TypeError('"quotechar" must be a 1-character string')
        elif v is None:
            if quoting_given and over["quoting"] != QUOTE_NONE:
                raise TypeError("quotechar must be set if quoting enabled")
        else:
            raise _rejected(func, "quotechar")
        over["quotechar"] = v
    if "strict" in kwargs:
        try:
            over["strict"] = bool(kwargs.pop("strict"))
        except Exception:
            raise TypeError('"strict" must be a int enum') from None
    if kwargs:
        raise TypeError("this function got an unexpected keyword argument '%s'" % list(kwargs)[-1])
    return source, over


def _apply(record, over):
    if not over:
        return record
    rec = list(record)
    for i, name in enumerate(_FIELDS):
        if name in over:
            rec[i] = over[name]
    return tuple(rec)


def _validate(rec):
    delimiter, quotechar, escapechar, _, skipinitialspace, lineterminator, _, _ = rec
    for name, ch in (("delimiter", delimiter), ("quotechar", quotechar), ("escapechar", escapechar)):
        if ch is not None and ch in "\r\n":
            raise ValueError("%s must be a single character, not a line break" % name)
    if skipinitialspace and (escapechar == " " or quotechar == " "):
        raise ValueError("escapechar or quotechar cannot be a space when skipinitialspace is enabled")
    entries = [(n, c) for n, c in (("delimiter", delimiter), ("quotechar", quotechar),
                                   ("escapechar", escapechar)) if c is not None]
    for i, (name, ch) in enumerate(entries):
        for other, och in entries[i + 1:]:
            if ch == och:
                raise ValueError("%s and %s cannot be the same" % (name, other))
        if ch in lineterminator:
            raise ValueError("%s and lineterminator cannot be the same" % name)


def _resolve(source, over):
    if source is None:
        rec = _DEFAULT
    elif isinstance(source, str):
        try:
            rec = _registry[source]
        except KeyError:
            raise Error("%s is not registered" % source) from None
    else:
        rec = source
    rec = _apply(rec, over)
    _validate(rec)
    return rec


class Dialect:
    """CSV dialect

The Dialect type records CSV parsing and generation options.
"""
    __slots__ = ("_rec",)

    def __new__(cls, obj, /):
        rec = _dialect_from_attributes(obj)
        _validate(rec)
        self = object.__new__(cls)
        object.__setattr__(self, "_rec", rec)
        return self

    def __setattr__(self, name, value):
        raise AttributeError("readonly attribute")

    delimiter = property(lambda self: self._rec[0])
    quotechar = property(lambda self: self._rec[1])
    escapechar = property(lambda self: self._rec[2])
    doublequote = property(lambda self: self._rec[3])
    skipinitialspace = property(lambda self: self._rec[4])
    lineterminator = property(lambda self: self._rec[5])
    quoting = property(lambda self: self._rec[6])
    strict = property(lambda self: self._rec[7])


Dialect.__module__ = "csv"


def _new_dialect(rec):
    d = object.__new__(Dialect)
    object.__setattr__(d, "_rec", rec)
    return d


def register_dialect(name, *args, **kwargs):
    positional = args[0] if args else _NOT_GIVEN
    source, over = _parse_options("register_dialect", args[1:], kwargs)
    if not isinstance(name, str):
        raise TypeError("argument 0 must be a string")
    if positional is not _NOT_GIVEN:
        try:
            rec = _dialect_from_attributes(positional)
        except Exception:
            raise TypeError("argument 1 must be a dialect object") from None
        rec = _apply(rec, over)
        _validate(rec)
    else:
        rec = _resolve(source, over)
    _registry[name] = rec


def _name_arg(name):
    if not isinstance(name, str):
        raise Error("argument 0 must be a string, not '%s'" % _type_name(name))


def get_dialect(name, *args, **kwargs):
    _name_arg(name)
    try:
        return _new_dialect(_registry[name])
    except KeyError:
        raise Error("unknown dialect") from None


def unregister_dialect(name, *args, **kwargs):
    _name_arg(name)
    try:
        del _registry[name]
    except KeyError:
        raise Error("unknown dialect") from None


def list_dialects(*args, **kwargs):
    if args or kwargs:
        raise TypeError("too many argument")
    return list(_registry)


def field_size_limit(*args, **kwargs):
    global _field_limit
    if len(args) > 1:
        raise TypeError("field_size_limit() takes at most 1 argument (%d given)" % len(args))
    old = _field_limit
    if args:
        try:
            value = int(args[0])
        except Exception:
            raise TypeError("limit must be an integer") from None
        if not _INT32_MIN <= value <= _INT32_MAX:
            raise OverflowError("Python int too large to convert to C int")
        _field_limit = value
    return old


# Reader

_START_RECORD, _START_FIELD, _ESCAPED_CHAR, _IN_FIELD, _IN_QUOTED_FIELD, \
    _ESCAPE_IN_QUOTED_FIELD, _QUOTE_IN_QUOTED_FIELD, _EAT_NEWLINE, \
    _AFTER_ESCAPED_NEWLINE = range(9)

_EOL = None


class _Reader:
    """Return a reader object that will process lines from the given iterable."""
    __slots__ = ("_rec", "_it", "_line_num", "_fetched")

    def __iter__(self):
        return self

    @property
    def dialect(self):
        return _new_dialect(self._rec)

    @property
    def line_num(self):
        return self._line_num

    def __next__(self):
        rec = self._rec
        delimiter, quotechar, escapechar, doublequote, skipspace, _, quoting, strict = rec
        if quoting == QUOTE_NONE:
            quotechar = None
        fields = []
        field = []
        unquoted = False
        state = _START_RECORD
        limit = _field_limit

        def save():
            nonlocal field
            if unquoted and not field and quoting in (QUOTE_STRINGS, QUOTE_NOTNULL):
                value = None
            else:
                value = "".join(field)
                if unquoted and field and quoting in (QUOTE_NONNUMERIC, QUOTE_STRINGS):
                    value = float(value)
            fields.append(value)
            field = []

        def add(ch):
            if limit < 0 or len(field) >= limit:
                raise Error("field larger than field limit (%d)" % limit)
            field.append(ch)

        while True:
            fetched = self._fetched
            try:
                line = next(self._it)
            except StopIteration:
                line = _EOL
            if self._fetched != fetched:
                raise Error("iterator has already advanced the reader")
            if line is _EOL:
                if field or state == _IN_QUOTED_FIELD:
                    if strict:
                        raise Error("unexpected end of data")
                    save()
                    return fields
                raise StopIteration
            self._fetched = fetched + 1
            if not isinstance(line, str):
                raise Error("iterator should return strings, not %s "
                            "(the file should be opened in text mode)" % _type_name(line))
            self._line_num += 1
            limit = _field_limit
            for ch in (*line, _EOL):
                while True:
                    if state == _START_RECORD:
                        if ch is _EOL:
                            break
                        if ch == "\n" or ch == "\r":
                            state = _EAT_NEWLINE
                            break
                        state = _START_FIELD
                        continue
                    if state == _START_FIELD:
                        unquoted = True
                        if ch is _EOL:
                            save()
                            state = _START_RECORD
                        elif ch == "\n" or ch == "\r":
                            save()
                            state = _EAT_NEWLINE
                        elif ch == quotechar:
                            unquoted = False
                            state = _IN_QUOTED_FIELD
                        elif ch == escapechar:
                            state = _ESCAPED_CHAR
                        elif ch == " " and skipspace:
                            pass
                        elif ch == delimiter:
                            save()
                        else:
                            add(ch)
                            state = _IN_FIELD
                    elif state == _ESCAPED_CHAR:
                        if ch is _EOL:
                            add("\n")
                            state = _IN_FIELD
                        elif ch == "\n" or ch == "\r":
                            add(ch)
                            state = _AFTER_ESCAPED_NEWLINE
                        else:
                            add(ch)
                            state = _IN_FIELD
                    elif state == _IN_FIELD:
                        if ch is _EOL:
                            save()
                            state = _START_RECORD
                        elif ch == "\n" or ch == "\r":
                            save()
                            state = _EAT_NEWLINE
                        elif ch == escapechar:
                            state = _ESCAPED_CHAR
                        elif ch == delimiter:
                            save()
                            state = _START_FIELD
                        else:
                            add(ch)
                    elif state == _IN_QUOTED_FIELD:
                        if ch is _EOL:
                            pass
                        elif ch == escapechar:
                            state = _ESCAPE_IN_QUOTED_FIELD
                        elif ch == quotechar:
                            state = _QUOTE_IN_QUOTED_FIELD if doublequote else _IN_FIELD
                        else:
                            add(ch)
                    elif state == _ESCAPE_IN_QUOTED_FIELD:
                        add("\n" if ch is _EOL else ch)
                        state = _IN_QUOTED_FIELD
                    elif state == _QUOTE_IN_QUOTED_FIELD:
                        if ch is _EOL:
                            save()
                            state = _START_RECORD
                        elif ch == quotechar:
                            add(ch)
                            state = _IN_QUOTED_FIELD
                        elif ch == delimiter:
                            save()
                            state = _START_FIELD
                        elif ch == "\n" or ch == "\r":
                            save()
                            state = _EAT_NEWLINE
                        elif strict:
                            raise Error("'%s' expected after '%s'" % (delimiter, quotechar))
                        else:
                            add(ch)
                            state = _IN_FIELD
                    elif state == _EAT_NEWLINE:
                        if ch is _EOL:
                            state = _START_RECORD
                        elif ch != "\n" and ch != "\r":
                            raise Error("new-line character seen in unquoted field - "
                                        "do you need to open the file with newline=''?")
                    else:  # after an escaped line break
                        if ch is not _EOL:
                            state = _IN_FIELD
                            continue
                    break
            if state == _START_RECORD:
                return fields


_Reader.__name__ = _Reader.__qualname__ = "reader"
_Reader.__module__ = "_csv"


def reader(iterable, *args, **kwargs):
    it = iter(iterable)
    source, over = _parse_options("reader", args, kwargs)
    r = object.__new__(_Reader)
    r._rec = _resolve(source, over)
    r._it = it
    r._line_num = 0
    r._fetched = 0
    return r


# Writer

def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


class _Writer:
    """Return a writer object that will write user data on the given file object."""
    __slots__ = ("_rec", "_write", "_lock", "_owner")

    @property
    def dialect(self):
        return _new_dialect(self._rec)

    def writerow(self, row, /):
        me = _thread.get_ident()
        if not self._lock.acquire(False):
            if self._owner == me:
                raise RuntimeError("writer is already writing a row")
            self._lock.acquire()
        self._owner = me
        try:
            return self._write(self._format(row))
        finally:
            self._owner = None
            self._lock.release()

    def writerows(self, rows, /):
        for row in rows:
            self.writerow(row)

    def _format(self, row):
        delimiter, quotechar, escapechar, doublequote, skipspace, term, quoting, _ = self._rec
        try:
            items = iter(row)
        except TypeError:
            cls = type(row)
            if hasattr(cls, "__iter__") or hasattr(cls, "__getitem__"):
                raise
            raise Error("'%s' object is not iterable" % _type_name(row)) from None
        values = list(items)
        single = len(values) == 1
        special = {delimiter, "\r", "\n", *term}
        if quotechar is not None:
            special.add(quotechar)
        out = []
        for value in values:
            if value is None:
                text = ""
            elif isinstance(value, str):
                text = value
            else:
                text = str(value)
            if quoting == QUOTE_NONE:
                if single and text == "":
                    raise Error("single empty field record must be quoted")
                parts = []
                for ch in text:
                    if ch in special or ch == escapechar:
                        if escapechar is None:
                            raise Error("need to escape, but no escapechar set")
                        parts.append(escapechar)
                    parts.append(ch)
                out.append("".join(parts))
                continue
            if quoting == QUOTE_ALL:
                quote = True
            elif quoting == QUOTE_NOTNULL:
                if value is None and single:
                    raise Error("single empty field record must be quoted")
                quote = value is not None
            elif quoting == QUOTE_NONNUMERIC:
                quote = not _is_number(value)
            elif quoting == QUOTE_STRINGS and not (value is None or _is_number(value)):
                quote = True
            elif value is None:
                if quoting == QUOTE_STRINGS and single:
                    raise Error("single empty field record must be quoted")
                quote = single
            else:
                quote = text == "" and single
            if not quote:
                # A field that holds a special character, or a space the
                # reader would skip, reads back only when quoted.
                if text and (not special.isdisjoint(text)
                             or (skipspace and text[0] == " ")):
                    quote = True
                elif skipspace and delimiter == " " and text == "":
                    quote = True
            if quote:
                if quotechar is None:
                    raise TypeError("quotechar must be set if quoting enabled")
                parts = [quotechar]
                for ch in text:
                    if ch == quotechar:
                        if doublequote:
                            parts.append(quotechar)
                        elif escapechar is not None:
                            parts.append(escapechar)
                        else:
                            raise Error("need to escape, but no escapechar set")
                    elif ch == escapechar:
                        parts.append(escapechar)
                    parts.append(ch)
                parts.append(quotechar)
                out.append("".join(parts))
            elif escapechar is not None and escapechar in text:
                out.append(text.replace(escapechar, escapechar + escapechar))
            else:
                out.append(text)
        return delimiter.join(out) + term


_Writer.__name__ = _Writer.__qualname__ = "writer"
_Writer.__module__ = "_csv"


def writer(file, *args, **kwargs):
    source, over = _parse_options("writer", args, kwargs)
    try:
        write = file.write
    except AttributeError:
        if not callable(file):
            raise TypeError('argument 1 must have a "write" method') from None
        write = file
    w = object.__new__(_Writer)
    w._rec = _resolve(source, over)
    w._write = write
    w._lock = _thread.allocate_lock()
    w._owner = None
    return w
