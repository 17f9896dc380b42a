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
#   _XmlPlistEmitter    collects the output lines of an XML plist and
#                       writes them in one call
#   _BplistDecoder      reads the trailer and offset table, then decodes
#                       objects by reference number, caching each one and
#                       refusing a reference to an object still being read
#   _BplistEncoder      numbers every distinct object in one depth-first
#                       walk, then writes them in that order, the offset
#                       table and the trailer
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
        ValueError.__init__(self, message)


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

    def finish(self, fp):
        self._lines.append(_XML_EPILOGUE)
        fp.write(b"".join(self._lines))

    def _line(self, depth, text):
        self._lines.append(b"\t" * depth + text.encode("utf-8") + b"\n")

    def _element(self, depth, tag, text):
        self._line(depth, "<%s>%s</%s>" % (tag, text, tag))

    def emit(self, value, depth=0):
        if isinstance(value, str):
            self._element(depth, "string", _xml_text(value))
        elif value is True:
            self._line(depth, "<true/>")
        elif value is False:
            self._line(depth, "<false/>")
        elif isinstance(value, int):
            if not -(1 << 63) <= value < 1 << 64:
                raise OverflowError(value)
            self._element(depth, "integer", "%d" % value)
        elif isinstance(value, float):
            self._element(depth, "real", repr(value))
        elif isinstance(value, dict):
            self._emit_dict(value, depth)
        elif isinstance(value, (bytes, bytearray)):
            self._emit_data(bytes(value), depth)
        elif isinstance(value, datetime.datetime):
            moment = _naive_utc(value, self._aware)
            self._element(depth, "date", "%04d-%02d-%02dT%02d:%02d:%02dZ" % (
                moment.year, moment.month, moment.day,
                moment.hour, moment.minute, moment.second))
        elif isinstance(value, (tuple, list)):
            if not value:
                self._line(depth, "<array/>")
                return
            self._line(depth, "<array>")
            for item in value:
                self.emit(item, depth + 1)
            self._line(depth, "</array>")
        else:
            raise TypeError("unsupported type: %s" % type(value))

    def _emit_dict(self, mapping, depth):
        body = []
        for key, item in mapping.items():
            if not isinstance(key, str):
                if self._skip:
                    continue
                raise TypeError("keys must be strings")
            body.append((key, item))
        if self._sort:
            body.sort(key=_first)
        if not body:
            self._line(depth, "<dict/>")
            return
        self._line(depth, "<dict>")
        for key, item in body:
            self._element(depth + 1, "key", _xml_text(key))
            self.emit(item, depth + 1)
        self._line(depth, "</dict>")

    def _emit_data(self, data, depth):
        # Base64 lines are cut so that, with tabs counted as eight columns,
        # no line runs past 76 columns (and none is shorter than 16).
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


# ---------------------------------------------------------------------------
# Binary reading

_TRAILER = struct.Struct(">6xBBQQQ")
_UINT_FORMATS = {1: ">B", 2: ">H", 4: ">L", 8: ">Q"}


class _BplistDecoder:

    def __init__(self, dict_type, aware_datetime):
        self._dict_type = dict_type
        self._aware = aware_datetime

    def decode(self, data):
        try:
            if len(data) < len(_BINARY_MAGIC) + _TRAILER.size:
                raise InvalidFileException()
            (offset_size, self._ref_size, count, top,
             table_at) = _TRAILER.unpack_from(data, len(data) - _TRAILER.size)
            if offset_size not in _UINT_FORMATS or \
                    self._ref_size not in _UINT_FORMATS:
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
        if size == 1:
            return list(self._data[at:end])
        return list(struct.unpack_from(">%d%s" % (n, _UINT_FORMATS[size][1]),
                                       self._data, at))

    def _length(self, low, at):
        """The count in a marker's low nibble, or in the int after it."""
        if low != 0xF:
            return low, at
        marker = self._data[at]
        if marker & 0xF0 != 0x10 or marker & 0x0F > 3:
            raise InvalidFileException()
        size = 1 << (marker & 0x0F)
        return int.from_bytes(self._data[at + 1:at + 1 + size], "big"), \
            at + 1 + size

    def _take(self, at, size):
        end = at + size
        if end > len(self._data) - _TRAILER.size:
            raise InvalidFileException()
        return self._data[at:end]

    def _refs(self, at, n):
        refs = self._uints(at, self._ref_size, n)
        for ref in refs:
            if ref >= self._count:
                raise InvalidFileException()
        return refs

    def _object(self, ref):
        state = self._state[ref]
        if state == 2:
            return self._done[ref]
        if state == 1:
            raise InvalidFileException()    # the object contains itself
        self._state[ref] = 1
        value = self._read_at(self._offsets[ref])
        self._done[ref] = value
        self._state[ref] = 2
        return value

    def _read_at(self, at):
        data = self._data
        marker = data[at]
        high, low = marker >> 4, marker & 0x0F
        at += 1
        if marker == 0x00:
            return None
        if marker == 0x08:
            return False
        if marker == 0x09:
            return True
        if high == 0x1:
            if low > 4:
                raise InvalidFileException()
            size = 1 << low
            return int.from_bytes(self._take(at, size), "big",
                                  signed=size >= 8)
        if marker == 0x22:
            return struct.unpack(">f", self._take(at, 4))[0]
        if marker == 0x23:
            return struct.unpack(">d", self._take(at, 8))[0]
        if marker == 0x33:
            seconds = struct.unpack(">d", self._take(at, 8))[0]
            moment = _APPLE_EPOCH + datetime.timedelta(seconds=seconds)
            if self._aware:
                return moment.replace(tzinfo=datetime.UTC)
            return moment
        if high == 0x8:
            return UID(int.from_bytes(self._take(at, low + 1), "big"))
        n, at = self._length(low, at)
        if high == 0x4:
            return bytes(self._take(at, n))
        if high == 0x5:
            return self._take(at, n).decode("ascii")
        if high == 0x6:
            return self._take(at, 2 * n).decode("utf-16-be")
        if high == 0xA:
            return [self._object(r) for r in self._refs(at, n)]
        if high == 0xD:
            refs = self._refs(at, 2 * n)
            result = self._dict_type()
            for key_ref, value_ref in zip(refs[:n], refs[n:]):
                result[self._object(key_ref)] = self._object(value_ref)
            return result
        raise InvalidFileException()


# ---------------------------------------------------------------------------
# Binary writing

def _uint_width(n):
    if n < 1 << 8:
        return 1
    if n < 1 << 16:
        return 2
    if n < 1 << 32:
        return 4
    return 8


class _BplistEncoder:

    def __init__(self, sort_keys, skipkeys, aware_datetime):
        self._sort = sort_keys
        self._skip = skipkeys
        self._aware = aware_datetime
        self._order = []          # objects in reference-number order
        self._by_value = {}       # type -> {value: reference}, for scalars
        self._by_id = {}          # id -> reference, for containers
        self._kept = []           # containers, alive while ids are in use

    def _entries(self, mapping):
        keep = []
        for key, item in mapping.items():
            if isinstance(key, str):
                keep.append((key, item))
            elif not self._skip:
                raise TypeError("keys must be strings")
        if self._sort:
            keep.sort(key=_first)
        return keep

    def _number(self, value):
        """Give *value* and everything inside it a reference number."""
        if isinstance(value, (dict, list, tuple)):
            if id(value) in self._by_id:
                return
            self._by_id[id(value)] = len(self._order)
            self._kept.append(value)
            self._order.append(value)
            if isinstance(value, dict):
                entries = self._entries(value)
                for key, _ in entries:
                    self._number(key)
                for _, item in entries:
                    self._number(item)
            else:
                for item in value:
                    self._number(item)
            return
        if isinstance(value, bytearray):
            value = bytes(value)
        elif not isinstance(value, (str, int, float, bytes,
                                    datetime.datetime, UID)) \
                and value is not None:
            raise TypeError("unsupported type: %s" % type(value))
        # One table per type keeps 1, 1.0 and True apart.
        seen = self._by_value.setdefault(type(value), {})
        if value not in seen:
            seen[value] = len(self._order)
            self._order.append(value)

    def _ref_of(self, value):
        if isinstance(value, (dict, list, tuple)):
            return self._by_id[id(value)]
        if isinstance(value, bytearray):
            value = bytes(value)
        return self._by_value[type(value)][value]

    def encode(self, value, fp):
        self._number(value)
        count = len(self._order)
        self._ref_fmt = ">" + _UINT_FORMATS[_uint_width(count)][1]
        out = bytearray(_BINARY_MAGIC)
        offsets = []
        for obj in self._order:
            offsets.append(len(out))
            self._write(obj, out)
        table_at = len(out)
        width = _uint_width(table_at)
        out += struct.pack(">%d%s" % (count, _UINT_FORMATS[width][1]),
                           *offsets)
        out += _TRAILER.pack(width, _uint_width(count), count, 0, table_at)
        fp.write(out)

    def _head(self, kind, n, out):
        if n < 15:
            out.append(kind | n)
            return
        out.append(kind | 0xF)
        width = _uint_width(n)
        out.append(0x10 | width.bit_length() - 1)
        out += n.to_bytes(width, "big")

    def _write_refs(self, items, out):
        fmt = self._ref_fmt
        for item in items:
            out += struct.pack(fmt, self._ref_of(item))

    def _write(self, obj, out):
        if obj is None:
            out.append(0x00)
        elif obj is False:
            out.append(0x08)
        elif obj is True:
            out.append(0x09)
        elif isinstance(obj, UID):
            width = _uint_width(obj.data)
            out.append(0x80 | (width - 1))
            out += obj.data.to_bytes(width, "big")
        elif isinstance(obj, int):
            if obj < 0:
                if obj < -(1 << 63):
                    raise OverflowError(obj)
                out.append(0x13)
                out += obj.to_bytes(8, "big", signed=True)
            elif obj < 1 << 63:
                width = _uint_width(obj)
                out.append(0x10 | width.bit_length() - 1)
                out += obj.to_bytes(width, "big")
            elif obj < 1 << 64:
                out.append(0x14)
                out += obj.to_bytes(16, "big", signed=True)
            else:
                raise OverflowError(obj)
        elif isinstance(obj, float):
            out.append(0x23)
            out += struct.pack(">d", obj)
        elif isinstance(obj, datetime.datetime):
            moment = _naive_utc(obj, self._aware)
            out.append(0x33)
            out += struct.pack(">d", (moment - _APPLE_EPOCH).total_seconds())
        elif isinstance(obj, bytes):
            self._head(0x40, len(obj), out)
            out += obj
        elif isinstance(obj, str):
            try:
                raw = obj.encode("ascii")
                self._head(0x50, len(raw), out)
            except UnicodeEncodeError:
                raw = obj.encode("utf-16-be")
                self._head(0x60, len(raw) // 2, out)
            out += raw
        elif isinstance(obj, dict):
            entries = self._entries(obj)
            self._head(0xD0, len(entries), out)
            self._write_refs([k for k, _ in entries], out)
            self._write_refs([v for _, v in entries], out)
        else:
            self._head(0xA0, len(obj), out)
            self._write_refs(obj, out)


# ---------------------------------------------------------------------------
# Public functions

def load(fp, *, fmt=None, dict_type=dict, aware_datetime=False):
    """Read a property list from the binary file *fp* and return its value.

    fmt is FMT_XML, FMT_BINARY or None to guess from the data; dicts are
    made with dict_type; aware_datetime=True gives dates in UTC with tzinfo.
    """
    if fmt is None:
        head = fp.read(32)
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
