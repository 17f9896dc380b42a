"""Read and write Apple property list files.

A property list holds dicts, lists (and tuples when written), str, int,
float, bool, bytes, datetime.datetime and, in the binary format only,
UID objects (and None).  load()/loads() read either format, guessing it
from the first bytes unless told; dump()/dumps() write XML by default or
the binary "bplist00" format with fmt=FMT_BINARY.
"""

# How the work is divided:
#   _guess_format       looks at the first bytes and names the format
#   _XmlPlistParser     an expat-driven reader keeping a stack of open
#                       containers (_Frame) and the text of the element
#                       being read
#   _kind               sorts a value to write into a kind ("int", "text",
#                       "seq", ...); each writer maps kinds to its methods
#   _XmlPlistEmitter    collects the output lines of an XML plist and
#                       writes them in one call
#   _BplistDecoder      reads the trailer and offset table, then decodes
#                       objects by reference number, choosing a reader by
#                       the marker's high nibble, caching each object and
#                       refusing a reference to an object still being read
#   _BplistEncoder      numbers every distinct object in one depth-first
#                       walk, keeping containers as lists of their
#                       children's numbers, then turns each object into
#                       bytes in number order and adds the offset table
#                       and the trailer
# Every fault in a binary file (bad offsets, truncation, bad markers,
# cycles) becomes InvalidFileException.

import binascii
import datetime
import enum
import io
import struct
from xml.parsers.expat import ParserCreate

__all__ = [
    "InvalidFileException", "FMT_XML", "FMT_BINARY", "load", "dump",
    "loads", "dumps", "UID",
]

class PlistFormat(enum.Enum):
    """The two property list encodings."""
    FMT_XML = 1
    FMT_BINARY = 2


FMT_XML = PlistFormat.FMT_XML
FMT_BINARY = PlistFormat.FMT_BINARY


class UID:
    """A keyed-archiver object reference: a non-negative int below 2**64."""

    def __init__(self, data):
        if not isinstance(data, int):
            raise TypeError("data must be an int")
        if data < 0:
            raise ValueError("UIDs must be positive")
        if data >> 64:
            raise ValueError("UIDs cannot be >= 2**64")
        self.data = data

    def __repr__(self):
        return "%s(%r)" % (type(self).__name__, self.data)

    def __eq__(self, other):
        if isinstance(other, UID):
            return self.data == other.data
        return NotImplemented

    def __hash__(self):
        return hash(self.data)

    def __index__(self):
        return self.data

    def __reduce__(self):
        return type(self), (self.data,)


class InvalidFileException(ValueError):
    """The data is not a property list this module can read."""

    def __init__(self, message="Invalid file"):
        super().__init__(message)


# ---------------------------------------------------------------------------
# Format guessing

_BINARY_MAGIC = b"bplist00"
_XML_STARTS = ("<?xml", "<plist")
_BYTE_ORDER_MARKS = (
    (b"\xef\xbb\xbf", "utf-8"),
    (b"\x00\x00\xfe\xff", "utf-32-be"),
    (b"\xff\xfe\x00\x00", "utf-32-le"),
    (b"\xfe\xff", "utf-16-be"),
    (b"\xff\xfe", "utf-16-le"),
)


def _looks_like_xml(head):
    encodings = [("", "utf-8")]
    for mark, codec in _BYTE_ORDER_MARKS:
        if head.startswith(mark):
            encodings = [(mark, codec)]
            break
    for mark, codec in encodings:
        body = head[len(mark):]
        for start in _XML_STARTS:
            if body.startswith(start.encode(codec)):
                return True
    return False


# Enough leading bytes to tell the formats apart: the longest byte-order
# mark, then the longest XML opening in the widest encoding (UTF-32).
_HEAD_BYTES = (max(len(mark) for mark, _ in _BYTE_ORDER_MARKS)
               + 4 * max(len(start) for start in _XML_STARTS))


def _guess_format(head):
    if head.startswith(_BINARY_MAGIC):
        return FMT_BINARY
    if _looks_like_xml(head):
        return FMT_XML
    return None


# ---------------------------------------------------------------------------
# Dates

_APPLE_EPOCH = datetime.datetime(2001, 1, 1)
_UNIX_EPOCH_NAIVE = datetime.datetime(1970, 1, 1)


def _naive_utc(value, aware_datetime):
    """A datetime to write, as naive UTC.

    An aware value is moved to UTC when aware_datetime is true; otherwise
    its wall-clock time is written as it stands.
    """
    if value.tzinfo is None:
        return value
    if aware_datetime:
        value = value.astimezone(datetime.UTC)
    return value.replace(tzinfo=None)


def _parse_xml_date(text, aware_datetime):
    # YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z; absent parts take their least value.
    body = text.strip()
    if not body.endswith("Z"):
        raise ValueError("invalid date: %r" % text)
    body = body[:-1]
    date_part, _, time_part = body.partition("T")
    fields = [int(p) for p in date_part.split("-")] if date_part else []
    if time_part:
        if len(fields) != 3:
            raise ValueError("invalid date: %r" % text)
        fields += [int(p) for p in time_part.split(":")]
    if not 1 <= len(fields) <= 6:
        raise ValueError("invalid date: %r" % text)
    fields += [1, 1, 0, 0, 0][len(fields) - 1:]
    tz = datetime.UTC if aware_datetime else None
    return datetime.datetime(*fields[:6], tzinfo=tz)


# ---------------------------------------------------------------------------
# XML reading

class _Frame:
    """An open dict or array and, for a dict, the key awaiting its value."""
    __slots__ = ("container", "key")

    def __init__(self, container):
        self.container = container
        self.key = None


_SCALAR_TAGS = frozenset(("string", "integer", "real", "date", "data",
                          "true", "false", "key"))


class _XmlPlistParser:

    def __init__(self, dict_type, aware_datetime):
        self._dict_type = dict_type
        self._aware = aware_datetime
        self._frames = []
        self._text = []
        self._collecting = False
        self._result = None
        self._have_result = False
        self._expat = None

    def parse(self, fileobj):
        p = self._expat = ParserCreate()
        p.StartElementHandler = self._open_tag
        p.EndElementHandler = self._close_tag
        p.CharacterDataHandler = self._chars
        p.EntityDeclHandler = self._refuse_entity
        p.ParseFile(fileobj)
        if not self._have_result:
            raise InvalidFileException()
        return self._result

    def _line(self):
        return self._expat.CurrentLineNumber

    def _refuse_entity(self, *args):
        # Entities could make a small file expand without bound.
        raise InvalidFileException(
            "XML entity declarations are not supported in plist files")

    def _chars(self, data):
        if self._collecting:
            self._text.append(data)

    def _place(self, value):
        """Put a finished value into the innermost open container."""
        if not self._frames:
            if self._have_result:
                raise ValueError("unexpected second top-level value on line %d"
                                 % self._line())
            self._result = value
            self._have_result = True
            return
        frame = self._frames[-1]
        if isinstance(frame.container, list):
            frame.container.append(value)
            return
        if frame.key is None:
            raise ValueError("missing key for dict value on line %d"
                             % self._line())
        frame.container[frame.key] = value
        frame.key = None

    def _open_tag(self, tag, attrs):
        if tag in _SCALAR_TAGS:
            self._text = []
            self._collecting = True
        elif tag == "dict":
            self._frames.append(_Frame(self._dict_type()))
        elif tag == "array":
            self._frames.append(_Frame([]))
        # Any other element (plist itself included) is passed over.

    def _close_tag(self, tag):
        if tag in _SCALAR_TAGS:
            text = "".join(self._text)
            self._text = []
            self._collecting = False
            if tag == "key":
                frame = self._frames[-1] if self._frames else None
                if frame is None or isinstance(frame.container, list) \
                        or frame.key is not None:
                    raise ValueError("unexpected key on line %d" % self._line())
                frame.key = text
                return
            self._place(self._scalar(tag, text))
        elif tag in ("dict", "array"):
            frame = self._frames.pop()
            if frame.key is not None:
                raise ValueError("missing value for key %r on line %d"
                                 % (frame.key, self._line()))
            self._place(frame.container)

    def _scalar(self, tag, text):
        if tag == "string":
            return text
        if tag == "integer":
            digits = text.strip()
            if digits[:2] in ("0x", "0X"):
                return int(digits, 16)
            return int(digits)
        if tag == "real":
            return float(text)
        if tag == "true":
            return True
        if tag == "false":
            return False
        if tag == "date":
            return _parse_xml_date(text, self._aware)
        return binascii.a2b_base64(text.encode("utf-8"))


# ---------------------------------------------------------------------------
# What the writers accept
#
# Both writers sort a value into one of these kinds by the nearest class in
# its MRO that appears in the table, so subclasses (IntEnum, OrderedDict,
# str subclasses) are written as their base type and bool never reaches the
# int writer.  Each writer then keeps its own kind -> method table; a kind
# a format cannot hold (None and UID in XML) is missing from its table.

_KIND_OF_CLASS = {
    type(None): "null",
    bool: "bool",
    int: "int",
    float: "real",
    str: "text",
    bytes: "blob",
    bytearray: "blob",
    datetime.datetime: "date",
    UID: "uid",
    list: "seq",
    tuple: "seq",
    dict: "map",
}

# A plist integer is a signed 64-bit value, or an unsigned one up to 2**64.
_INT_FLOOR = -(1 << 63)
_INT_CEILING = 1 << 64


def _kind(value):
    for cls in type(value).__mro__:
        kind = _KIND_OF_CLASS.get(cls)
        if kind is not None:
            return kind
    return None


def _unsupported(value):
    return TypeError("unsupported type: %s" % type(value))


def _check_int(value):
    if value < _INT_FLOOR or value >= _INT_CEILING:
        raise OverflowError(value)



# ---------------------------------------------------------------------------
# XML writing

_XML_PROLOGUE = (
    b'<?xml version="1.0" encoding="UTF-8"?>\n'
    b'<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
    b'"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
    b'<plist version="1.0">\n'
)
_XML_EPILOGUE = b"</plist>\n"
# Control characters XML 1.0 cannot carry (tab, LF and CR can).
_FORBIDDEN = frozenset(chr(c) for c in range(32) if c not in (9, 10, 13))


def _first(pair):
    return pair[0]


def _xml_text(text):
    if not _FORBIDDEN.isdisjoint(text):
        raise ValueError("strings can't contain control characters; "
                         "use bytes instead")
    if "\r" in text:
        text = text.replace("\r\n", "\n").replace("\r", "\n")
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;"))


class _XmlPlistEmitter:

    def __init__(self, sort_keys, skipkeys, aware_datetime):
        self._sort = sort_keys
        self._skip = skipkeys
        self._aware = aware_datetime
        self._lines = [_XML_PROLOGUE]
        self._by_kind = {
            "seq": self._emit_seq, "map": self._emit_dict,
            "text": self._emit_text, "int": self._emit_int,
            "real": self._emit_real, "bool": self._emit_bool,
            "blob": self._emit_data, "date": self._emit_date,
        }

    def finish(self, fp):
        self._lines.append(_XML_EPILOGUE)
        fp.write(b"".join(self._lines))

    def _line(self, depth, text):
        self._lines.append(b"\t" * depth + text.encode("utf-8") + b"\n")

    def _element(self, depth, tag, text):
        self._line(depth, "<%s>%s</%s>" % (tag, text, tag))

    def emit(self, value, depth=0):
        method = self._by_kind.get(_kind(value))
        if method is None:
            raise _unsupported(value)
        method(value, depth)

    def _emit_text(self, value, depth):
        self._element(depth, "string", _xml_text(value))

    def _emit_bool(self, value, depth):
        self._line(depth, "<true/>" if value else "<false/>")

    def _emit_int(self, value, depth):
        _check_int(value)
        self._element(depth, "integer", "%d" % value)

    def _emit_real(self, value, depth):
        self._element(depth, "real", repr(value))

    def _emit_date(self, value, depth):
        moment = _naive_utc(value, self._aware)
        self._element(depth, "date", "%04d-%02d-%02dT%02d:%02d:%02dZ"
                      % moment.timetuple()[:6])

    def _open_close(self, depth, tag, items, write_items):
        if not items:
            self._line(depth, "<%s/>" % tag)
            return
        self._line(depth, "<%s>" % tag)
        write_items(items, depth + 1)
        self._line(depth, "</%s>" % tag)

    def _emit_seq(self, value, depth):
        self._open_close(depth, "array", value, self._emit_items)

    def _emit_items(self, items, depth):
        for item in items:
            self.emit(item, depth)

    def _emit_dict(self, mapping, depth):
        self._open_close(depth, "dict", _dict_entries(mapping, self._skip,
                                                      self._sort),
                         self._emit_entries)

    def _emit_entries(self, entries, depth):
        for key, item in entries:
            self._element(depth, "key", _xml_text(key))
            self.emit(item, depth)

    def _emit_data(self, data, depth):
        # Base64 lines are cut so that, with tabs counted as eight columns,
        # no line runs past 76 columns (and none is shorter than 16).
        data = bytes(data)
        width = max(16, 76 - 8 * depth)
        per_line = width // 4 * 3
        pad = b"\t" * depth
        out = self._lines
        out.append(pad + b"<data>\n")
        for start in range(0, len(data), per_line):
            chunk = binascii.b2a_base64(data[start:start + per_line],
                                        newline=False)
            out.append(pad + chunk + b"\n")
        out.append(pad + b"</data>\n")


def _dict_entries(mapping, skipkeys, sort_keys):
    """The (key, value) pairs of *mapping* that get written, in order."""
    entries = []
    for key, item in mapping.items():
        if isinstance(key, str):
            entries.append((key, item))
        elif not skipkeys:
            raise TypeError("keys must be strings")
    if sort_keys:
        entries.sort(key=_first)
    return entries


# ---------------------------------------------------------------------------
# Integers in the binary format
#
# Integer objects are 1, 2, 4, 8 or 16 bytes, big-endian; the short three
# hold unsigned values and the long two two's-complement ones.  Offsets,
# references, UIDs and long counts use the unsigned widths 1, 2, 4 and 8.

_TABLE_WIDTHS = frozenset((1, 2, 4, 8))


def _signed_width(size):
    return size >= 8


def _fits(value, size):
    bits = 8 * size
    if _signed_width(size):
        return -(1 << bits - 1) <= value < 1 << bits - 1
    return 0 <= value < 1 << bits


def _int_object(value):
    """Marker byte and payload of an integer object for *value*."""
    _check_int(value)
    log2 = 0
    while not _fits(value, 1 << log2):
        log2 += 1
    size = 1 << log2
    return bytes((0x10 | log2,)) + value.to_bytes(
        size, "big", signed=_signed_width(size))


def _unsigned_width(n):
    """The narrowest of 1, 2, 4 and 8 bytes that holds *n* >= 0."""
    nbytes = max(1, (n.bit_length() + 7) // 8)
    return 1 << (nbytes - 1).bit_length()


def _pack_unsigned(numbers, width):
    return b"".join(n.to_bytes(width, "big") for n in numbers)


# ---------------------------------------------------------------------------
# Binary reading

_TRAILER = struct.Struct(">6xBBQQQ")
_FLOAT_OBJECTS = {0x2: struct.Struct(">f"), 0x3: struct.Struct(">d")}
_DOUBLE = _FLOAT_OBJECTS[0x3]
_SINGLE_BYTE_OBJECTS = {0x0: None, 0x8: False, 0x9: True}


class _BplistDecoder:

    def __init__(self, dict_type, aware_datetime):
        self._dict_type = dict_type
        self._aware = aware_datetime
        # Objects are told apart by the high nibble of their marker byte.
        self._by_nibble = {
            0x0: self._read_single, 0x1: self._read_int,
            0x2: self._read_float, 0x3: self._read_date,
            0x4: self._read_bytes, 0x5: self._read_ascii,
            0x6: self._read_utf16, 0x8: self._read_uid,
            0xA: self._read_array, 0xD: self._read_dict,
        }

    def decode(self, data):
        try:
            if len(data) < len(_BINARY_MAGIC) + _TRAILER.size:
                raise InvalidFileException()
            trailer = _TRAILER.unpack_from(data, len(data) - _TRAILER.size)
            offset_size, self._ref_width, count, top, table_at = trailer
            if not {offset_size, self._ref_width} <= _TABLE_WIDTHS:
                raise InvalidFileException()
            table_end = table_at + offset_size * count
            if table_at < len(_BINARY_MAGIC) or \
                    table_end > len(data) - _TRAILER.size or top >= count:
                raise InvalidFileException()
            self._data = data
            self._count = count
            self._offsets = self._uints(table_at, offset_size, count)
            self._done = [None] * count
            self._state = bytearray(count)   # 0 new, 1 being read, 2 done
            return self._object(top)
        except InvalidFileException:
            raise
        except (OverflowError, ValueError, TypeError, struct.error,
                IndexError, UnicodeDecodeError, RecursionError) as exc:
            raise InvalidFileException() from exc

    def _uints(self, at, size, n):
        end = at + size * n
        if end > len(self._data):
            raise InvalidFileException()
        chunk = self._data[at:end]
        return [int.from_bytes(chunk[i:i + size], "big")
                for i in range(0, len(chunk), size)]

    def _take(self, at, size):
        end = at + size
        if end > len(self._data) - _TRAILER.size:
            raise InvalidFileException()
        return self._data[at:end]

    def _length(self, low, at):
        """The count in a marker's low nibble, or in the int after it."""
        if low != 0xF:
            return low, at
        marker = self._data[at]
        if marker >> 4 != 0x1 or marker & 0x0F > 3:
            raise InvalidFileException()
        size = 1 << (marker & 0x0F)
        return int.from_bytes(self._take(at + 1, size), "big"), at + 1 + size

    def _refs(self, at, n):
        refs = self._uints(at, self._ref_width, n)
        if refs and max(refs) >= self._count:
            raise InvalidFileException()
        return refs

    def _object(self, ref):
        state = self._state[ref]
        if state == 2:
            return self._done[ref]
        if state == 1:
            raise InvalidFileException()    # the object contains itself
        self._state[ref] = 1
        at = self._offsets[ref]
        marker = self._data[at]
        reader = self._by_nibble.get(marker >> 4)
        if reader is None:
            raise InvalidFileException()
        value = reader(marker & 0x0F, at + 1)
        self._done[ref] = value
        self._state[ref] = 2
        return value

    def _read_single(self, low, at):
        if low not in _SINGLE_BYTE_OBJECTS:
            raise InvalidFileException()
        return _SINGLE_BYTE_OBJECTS[low]

    def _read_int(self, low, at):
        if low > 4:
            raise InvalidFileException()
        size = 1 << low
        return int.from_bytes(self._take(at, size), "big",
                              signed=_signed_width(size))

    def _read_float(self, low, at):
        layout = _FLOAT_OBJECTS.get(low)
        if layout is None:
            raise InvalidFileException()
        return layout.unpack(self._take(at, layout.size))[0]

    def _read_date(self, low, at):
        if low != 0x3:
            raise InvalidFileException()
        seconds = _DOUBLE.unpack(self._take(at, _DOUBLE.size))[0]
        moment = _APPLE_EPOCH + datetime.timedelta(seconds=seconds)
        if self._aware:
            return moment.replace(tzinfo=datetime.UTC)
        return moment

    def _read_uid(self, low, at):
        return UID(int.from_bytes(self._take(at, low + 1), "big"))

    def _read_bytes(self, low, at):
        n, at = self._length(low, at)
        return bytes(self._take(at, n))

    def _read_ascii(self, low, at):
        n, at = self._length(low, at)
        return self._take(at, n).decode("ascii")

    def _read_utf16(self, low, at):
        n, at = self._length(low, at)
        return self._take(at, 2 * n).decode("utf-16-be")

    def _read_array(self, low, at):
        n, at = self._length(low, at)
        return [self._object(r) for r in self._refs(at, n)]

    def _read_dict(self, low, at):
        n, at = self._length(low, at)
        refs = self._refs(at, 2 * n)
        result = self._dict_type()
        for i in range(n):
            result[self._object(refs[i])] = self._object(refs[n + i])
        return result


# ---------------------------------------------------------------------------
# Binary writing

def _with_count(high, n):
    """A marker byte for *n* items; from 15 on the count follows as an int."""
    if n < 0xF:
        return bytes((high | n,))
    return bytes((high | 0xF,)) + _int_object(n)


class _BplistEncoder:
    """Writes a value in two passes.

    The first pass gives every distinct object a reference number, depth
    first with dict keys before dict values, and turns each container
    into the list of its children's numbers.  The second pass writes the
    objects in number order, then the offset table and the trailer.
    """

    def __init__(self, sort_keys, skipkeys, aware_datetime):
        self._sort = sort_keys
        self._skip = skipkeys
        self._aware = aware_datetime
        self._objects = []        # [kind, payload] in reference-number order
        self._scalars = {}        # type -> {value: reference}
        self._containers = {}     # id -> reference
        self._kept = []           # containers, alive while ids are in use
        self._by_kind = {
            "null": self._null, "bool": self._bool, "int": _int_object,
            "real": self._real, "date": self._date, "blob": self._blob,
            "text": self._text, "uid": self._uid,
            "seq": self._array, "map": self._dict,
        }

    def _number(self, value):
        """The reference number of *value*, numbering what it holds."""
        kind = _kind(value)
        if kind is None:
            raise _unsupported(value)
        if kind == "seq" or kind == "map":
            return self._number_container(kind, value)
        if kind == "blob":
            value = bytes(value)
        # One table per type keeps 1, 1.0 and True apart.
        seen = self._scalars.setdefault(type(value), {})
        ref = seen.get(value)
        if ref is None:
            ref = seen[value] = len(self._objects)
            self._objects.append([kind, value])
        return ref

    def _number_container(self, kind, value):
        ref = self._containers.get(id(value))
        if ref is not None:
            return ref
        ref = self._containers[id(value)] = len(self._objects)
        self._kept.append(value)
        slot = [kind, None]
        self._objects.append(slot)
        if kind == "map":
            entries = _dict_entries(value, self._skip, self._sort)
            keys = [self._number(key) for key, _ in entries]
            slot[1] = keys + [self._number(item) for _, item in entries]
        else:
            slot[1] = [self._number(item) for item in value]
        return ref

    def encode(self, value, fp):
        top = self._number(value)
        count = len(self._objects)
        self._ref_width = _unsigned_width(count)
        out = bytearray(_BINARY_MAGIC)
        offsets = []
        for kind, payload in self._objects:
            offsets.append(len(out))
            out += self._by_kind[kind](payload)
        table_at = len(out)
        offset_width = _unsigned_width(table_at)
        out += _pack_unsigned(offsets, offset_width)
        out += _TRAILER.pack(offset_width, self._ref_width, count, top,
                             table_at)
        fp.write(out)

    def _null(self, value):
        return b"\x00"

    def _bool(self, value):
        return b"\x09" if value else b"\x08"

    def _real(self, value):
        return b"\x23" + _DOUBLE.pack(value)

    def _date(self, value):
        moment = _naive_utc(value, self._aware)
        return b"\x33" + _DOUBLE.pack((moment - _APPLE_EPOCH).total_seconds())

    def _blob(self, value):
        return _with_count(0x40, len(value)) + value

    def _text(self, value):
        if value.isascii():
            return _with_count(0x50, len(value)) + value.encode("ascii")
        units = value.encode("utf-16-be")
        return _with_count(0x60, len(units) // 2) + units

    def _uid(self, value):
        width = _unsigned_width(value.data)
        return bytes((0x80 | width - 1,)) + value.data.to_bytes(width, "big")

    def _array(self, refs):
        return _with_count(0xA0, len(refs)) + _pack_unsigned(
            refs, self._ref_width)

    def _dict(self, refs):
        return _with_count(0xD0, len(refs) // 2) + _pack_unsigned(
            refs, self._ref_width)



# ---------------------------------------------------------------------------
# Public functions

def load(fp, *, fmt=None, dict_type=dict, aware_datetime=False):
    """Read a property list from the binary file *fp* and return its value.

    fmt is FMT_XML, FMT_BINARY or None to guess from the data; dicts are
    made with dict_type; aware_datetime=True gives dates in UTC with tzinfo.
    """
    if fmt is None:
        head = fp.read(_HEAD_BYTES)
        fp.seek(0)
        fmt = _guess_format(head)
        if fmt is None:
            raise InvalidFileException()
    if fmt is FMT_XML:
        return _XmlPlistParser(dict_type, aware_datetime).parse(fp)
    if fmt is FMT_BINARY:
        return _BplistDecoder(dict_type, aware_datetime).decode(fp.read())
    raise ValueError("Unsupported format: %r" % (fmt,))


def loads(value, *, fmt=None, dict_type=dict, aware_datetime=False):
    """Read a property list from bytes (or, for XML, str) and return it."""
    if isinstance(value, str):
        if fmt is FMT_BINARY:
            raise TypeError("value must be bytes-like object when fmt is "
                            "FMT_BINARY")
        value = value.encode("utf-8")
    return load(io.BytesIO(value), fmt=fmt, dict_type=dict_type,
                aware_datetime=aware_datetime)


def dump(value, fp, *, fmt=FMT_XML, sort_keys=True, skipkeys=False,
         aware_datetime=False):
    """Write *value* as a property list to the binary file *fp*.

    sort_keys writes dict entries in key order; skipkeys leaves out entries
    whose key is not a str instead of raising TypeError.
    """
    if fmt is FMT_XML:
        emitter = _XmlPlistEmitter(sort_keys, skipkeys, aware_datetime)
        emitter.emit(value)
        emitter.finish(fp)
    elif fmt is FMT_BINARY:
        _BplistEncoder(sort_keys, skipkeys, aware_datetime).encode(value, fp)
    else:
        raise ValueError("Unsupported format: %r" % (fmt,))


def dumps(value, *, fmt=FMT_XML, skipkeys=False, sort_keys=True,
          aware_datetime=False):
    """Return *value* as a property list in bytes."""
    buf = io.BytesIO()
    dump(value, buf, fmt=fmt, skipkeys=skipkeys, sort_keys=sort_keys,
         aware_datetime=aware_datetime)
    return buf.getvalue()
