"""The idna codec: internationalised domain names as in RFC 3490 (IDNA 2003),
with the nameprep profile of RFC 3491.

Encoding splits a name at its dots (the full stop and its ideographic,
full-width and half-width forms), turns each label into ASCII with ToASCII
and joins the labels with ".". Decoding splits at b"." and turns each label
back with ToUnicode. A final empty label (a name ending in a dot) is kept.
Only the "strict" error handler is supported.
"""

import codecs
import stringprep
from unicodedata import ucd_3_2_0 as _ucd

__all__ = ["nameprep", "ToASCII", "ToUnicode"]

_PREFIX = b"xn--"
_SEPARATORS = frozenset("\u002e\u3002\uff0e\uff61")
_LONGEST_LABEL = 63

_forbidden_checks = (
    stringprep.in_table_c12, stringprep.in_table_c22, stringprep.in_table_c3,
    stringprep.in_table_c4, stringprep.in_table_c5, stringprep.in_table_c6,
    stringprep.in_table_c7, stringprep.in_table_c8, stringprep.in_table_c9,
)


def nameprep(label):
    """Prepare a label as RFC 3491 says: drop the characters mapped to
    nothing, fold case, normalise to NFKC, refuse the prohibited characters
    and check the bidirectional rule. Unassigned code points are allowed
    (the rules for queries)."""
    mapped = []
    for ch in label:
        if not stringprep.in_table_b1(ch):
            mapped.append(stringprep.map_table_b2(ch))
    text = _ucd.normalize("NFKC", "".join(mapped))
    for ch in text:
        for check in _forbidden_checks:
            if check(ch):
                raise UnicodeError("prohibited character U+%04X in label"
                                   % ord(ch))
    # The bidirectional rule: a label with any right-to-left character has
    # no left-to-right one, and starts and ends with a right-to-left one.
    rtl = stringprep.in_table_d1
    if any(map(rtl, text)):
        if any(map(stringprep.in_table_d2, text)):
            raise UnicodeError("label mixes right-to-left and "
                               "left-to-right characters")
        if not (rtl(text[0]) and rtl(text[-1])):
            raise UnicodeError("right-to-left label must begin and end "
                               "with a right-to-left character")
    return text


def _fits(label):
    return 0 < len(label) <= _LONGEST_LABEL


def ToASCII(label):
    """Return the ASCII form (bytes) of one label."""
    if label.isascii():
        ascii_form = label.encode("ascii")
        if not _fits(ascii_form):
            raise UnicodeError("label empty or too long")
        return ascii_form
    prepared = nameprep(label)
    if prepared.isascii():
        ascii_form = prepared.encode("ascii")
        if not _fits(ascii_form):
            raise UnicodeError("label empty or too long")
        return ascii_form
    if prepared[:4].lower().encode("ascii", "replace") == _PREFIX:
        raise UnicodeError("label starts with the ACE prefix")
    ascii_form = _PREFIX + prepared.encode("punycode")
    if not _fits(ascii_form):
        raise UnicodeError("label empty or too long")
    return ascii_form


def ToUnicode(label):
    """Return the Unicode form (str) of one label: the label itself unless
    it carries the ACE prefix, else its decoded punycode, which must give
    the label back through ToASCII."""
    if isinstance(label, (bytes, bytearray, memoryview)):
        label = bytes(label)
        if not label.isascii():
            raise UnicodeError("label holds a non-ASCII byte")
        text = label.decode("ascii")
    else:
        text = label
        if not text.isascii():
            text = nameprep(text)
            if not text.isascii():
                return label
    if text[:4].lower() != "xn--":
        return label if isinstance(label, str) else text
    raw = text.encode("ascii")
    try:
        decoded = raw[4:].decode("punycode")
    except UnicodeDecodeError:
        raise UnicodeError("label is not valid punycode") from None
    if ToASCII(decoded).lower() != raw.lower():
        raise UnicodeError("label does not round-trip through IDNA")
    return decoded


def _label_spans(text):
    # (start, end) of every label; dots are any of the four separators.
    spans = []
    start = 0
    for i, ch in enumerate(text):
        if ch in _SEPARATORS:
            spans.append((start, i))
            start = i + 1
    spans.append((start, len(text)))
    return spans


def _encode_labels(text, final):
    """Encode the complete labels of text. Returns (bytes, consumed): when
    not final, a last label without a following dot is left for later."""
    spans = _label_spans(text)
    if not final:
        spans.pop()
        if not spans:
            return b"", 0
        consumed = spans[-1][1] + 1
        suffix = b"."   # the dot after the last whole label
    else:
        consumed = len(text)
        suffix = b""
        if len(spans) > 1 and spans[-1][0] == spans[-1][1]:
            spans.pop()  # an empty last label: the text ended with a dot
            suffix = b"."
    out = []
    for start, end in spans:
        try:
            out.append(ToASCII(text[start:end]))
        except UnicodeError as e:
            raise UnicodeEncodeError("idna", text, start, max(end, start + 1),
                                     str(e)) from None
    return b".".join(out) + suffix, consumed


def _decode_labels(data, final):
    if not isinstance(data, bytes):
        data = bytes(data)
    pieces = data.split(b".")
    if not final:
        pieces.pop()
        if not pieces:
            return "", 0
        consumed = sum(len(p) + 1 for p in pieces)
        suffix = "."
    else:
        consumed = len(data)
        suffix = ""
        if len(pieces) > 1 and not pieces[-1]:
            pieces.pop()
            suffix = "."
    out = []
    offset = 0
    for piece in pieces:
        if not piece and (len(pieces) > 1 or suffix):
            raise UnicodeDecodeError("idna", data, offset, offset + 1,
                                     "label empty or too long")
        try:
            out.append(ToUnicode(piece))
        except UnicodeError as e:
            raise UnicodeDecodeError("idna", data, offset,
                                     offset + max(len(piece), 1),
                                     str(e)) from None
        offset += len(piece) + 1
    return ".".join(out) + suffix, consumed


def _strict_only(errors):
    if errors != "strict":
        raise UnicodeError("unsupported error handling " + str(errors))


class Codec(codecs.Codec):
    def encode(self, input, errors="strict"):
        _strict_only(errors)
        if not input:
            return b"", 0
        return _encode_labels(input, True)

    def decode(self, input, errors="strict"):
        _strict_only(errors)
        if not input:
            return "", 0
        return _decode_labels(input, True)


class IncrementalEncoder(codecs.BufferedIncrementalEncoder):
    def _buffer_encode(self, input, errors, final):
        _strict_only(errors)
        if not input:
            return b"", 0
        return _encode_labels(input, final)


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    def _buffer_decode(self, input, errors, final):
        _strict_only(errors)
        if not input:
            return "", 0
        return _decode_labels(input, final)


class StreamWriter(Codec, codecs.StreamWriter):
    pass


class StreamReader(Codec, codecs.StreamReader):
    pass


def getregentry():
    return codecs.CodecInfo(
        name="idna",
        encode=Codec().encode,
        decode=Codec().decode,
        incrementalencoder=IncrementalEncoder,
        incrementaldecoder=IncrementalDecoder,
        streamreader=StreamReader,
        streamwriter=StreamWriter,
    )
