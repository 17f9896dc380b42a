"""Table-driven codec functions that _codecs hands over to this module.

charmap_decode, charmap_encode and charmap_build serve the single-byte
codecs of the encodings package (a decoding table as a 256-character str, an
encoding map built from it); readbuffer_encode returns the bytes of any
buffer. _codecs converts through a table str or an encoding dict itself
while every byte or character is defined, and calls these for the rest:
error handlers, other mappings, values of other types.
"""

import _codecs

_UNDEFINED = "character maps to <undefined>"


def _handler(errors):
    return _codecs.lookup_error("strict" if errors is None else errors)


def _decode_one(mapping, byte):
    """The text for one byte, or None when the mapping leaves it undefined."""
    if isinstance(mapping, str):
        if byte < len(mapping):
            ch = mapping[byte]
            if ch != "\ufffe":
                return ch
        return None
    try:
        value = mapping[byte]
    except LookupError:
        return None
    if value is None:
        return None
    if isinstance(value, int):
        if not 0 <= value < 0x110000:
            raise TypeError("character mapping must be in range(0x110000)")
        if value == 0xFFFE:
            return None
        return chr(value)
    if isinstance(value, str):
        if value == "\ufffe":
            return None
        return value
    raise TypeError("character mapping must return integer, None or str")


def charmap_decode(data, errors=None, mapping=None):
    data = bytes(data)
    if mapping is None:
        return _codecs.latin_1_decode(data, errors)
    out = []
    pos = 0
    n = len(data)
    handler = None
    while pos < n:
        ch = _decode_one(mapping, data[pos])
        if ch is not None:
            out.append(ch)
            pos += 1
            continue
        if handler is None:
            handler = _handler(errors)
        exc = UnicodeDecodeError("charmap", data, pos, pos + 1, _UNDEFINED)
        replacement, newpos = _check_result(handler(exc), n, str, "decoding")
        out.append(replacement)
        pos = newpos
    return "".join(out), n


def charmap_build(decoding_table):
    if not isinstance(decoding_table, str):
        raise TypeError("charmap_build() argument must be str, not %s" % type(decoding_table).__name__)
    encoding_map = {}
    for index, ch in enumerate(decoding_table):
        if ch != "\ufffe" and ord(ch) not in encoding_map:
            encoding_map[ord(ch)] = index
    return encoding_map


def _encode_one(mapping, ch):
    """The bytes for one character, or None when the mapping leaves it out."""
    try:
        value = mapping[ord(ch)]
    except LookupError:
        return None
    if value is None:
        return None
    if isinstance(value, int):
        if not 0 <= value < 256:
            raise TypeError("character mapping must be in range(256)")
        return bytes((value,))
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise TypeError(
        "character mapping must return integer, bytes or None, not %s" % type(value).__name__
    )


def _check_result(result, length, text_type, what):
    if not isinstance(result, tuple) or len(result) != 2:
        raise TypeError("%s error handler must return (str, int) tuple" % what)
    replacement, newpos = result
    if not isinstance(newpos, int):
        raise TypeError("%s error handler must return (str, int) tuple" % what)
    if text_type is str and not isinstance(replacement, str):
        raise TypeError("%s error handler must return (str, int) tuple" % what)
    if newpos < 0:
        newpos += length
    if not 0 <= newpos <= length:
        raise IndexError("position %d from error handler out of bounds" % newpos)
    return replacement, newpos


def charmap_encode(text, errors=None, mapping=None):
    if not isinstance(text, str):
        raise TypeError("charmap_encode() argument 1 must be str, not %s" % type(text).__name__)
    if mapping is None:
        return _codecs.latin_1_encode(text, errors)
    out = []
    pos = 0
    n = len(text)
    handler = None
    while pos < n:
        b = _encode_one(mapping, text[pos])
        if b is not None:
            out.append(b)
            pos += 1
            continue
        # The whole run of characters the mapping leaves out goes to the
        # error handler at once.
        end = pos + 1
        while end < n and _encode_one(mapping, text[end]) is None:
            end += 1
        exc = UnicodeEncodeError("charmap", text, pos, end, _UNDEFINED)
        if handler is None:
            handler = _handler(errors)
        result = handler(exc)
        if not isinstance(result, tuple) or len(result) != 2 or not isinstance(
            result[0], (str, bytes)
        ):
            raise TypeError("encoding error handler must return (str/bytes, int) tuple")
        replacement, newpos = _check_result((result[0], result[1]), n, None, "encoding")
        if isinstance(replacement, bytes):
            out.append(replacement)
        else:
            for r in replacement:
                rb = _encode_one(mapping, r)
                if rb is None:
                    raise exc
                out.append(rb)
        pos = newpos
    return b"".join(out), n


def readbuffer_encode(data, errors=None):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape" if errors is None else errors)
    else:
        data = bytes(memoryview(data))
    return data, len(data)
