"""Headers that may hold text in several character sets: RFC 2047
encoded words in both directions, and folding of long headers."""

# A Header is a list of segments, (str, Charset) in the order they were
# appended; _holder() decides the charset a segment is kept in (us-ascii
# text that needs more becomes UTF-8) and checks that the text fits it.
# encode() turns the segments into tokens (plain words, or text to become
# encoded words) and lays the tokens out on lines no longer than the
# width; a width of 0 means no limit.  decode_header() goes the other way:
# each line is split at the encoded words, and one pass drops the blanks
# between adjacent words and merges neighbours in the same charset.

import itertools
import math
import re

from email import errors
from email import _wordcodec as _wc
from email.charset import Charset

__all__ = ["Header", "decode_header", "make_header"]

# split() with this pattern gives: text, charset, letter, payload, text, ...
_WORD_PATTERN = re.compile(
    r"=\?([^?\s]*?)\?([qQbB])\?([^?]*?)\?=")
_NL = re.compile(r"\r\n|\r|\n")

# An encoded word is never given less room than this, however little is
# left on the line.
_MIN_ROOM = 10


def _as_charset(value):
    return value if isinstance(value, Charset) else Charset(value)


def _word_bytes(letter, payload):
    if letter in "qQ":
        return _wc.q_bytes(payload)
    data, flaws = _wc.b_bytes(payload)
    if flaws and "InvalidBase64PaddingDefect" not in flaws:
        raise errors.HeaderParseError("Base64 decoding error")
    return data


def _line_items(header):
    """(str, None) for text and (bytes, charset name) for each encoded
    word, line by line; an RFC 2231 language suffix on a charset is
    dropped."""
    for line in header.splitlines():
        parts = _WORD_PATTERN.split(line)
        yield parts[0], None
        for at in range(1, len(parts), 4):
            cs_name, letter, payload, after = parts[at:at + 4]
            cs_name = cs_name.lower().partition("*")[0]
            yield _word_bytes(letter, payload), cs_name
            yield after, None


def _runs(header):
    """The runs of the str *header*: [bytes, charset] for encoded words
    (neighbours in one charset joined) and [str, None] for the text
    between them."""
    merged = []
    for data, cs in _line_items(header):
        if cs is None:
            # Blanks between two encoded words only separate them.
            after_word = bool(merged) and merged[-1][1] is not None
            if not data or (after_word and data.isspace()):
                continue
        if merged and merged[-1][1] == cs:
            merged[-1][0] += data
        else:
            merged.append([data, cs])
    return merged


def decode_header(header):
    """Split *header* into (bytes, charset) pairs; charset is None for
    text outside encoded words.  A header without encoded words gives
    [(header, None)] with the str itself."""
    if isinstance(header, Header):
        return header._wire_pairs()
    if not _WORD_PATTERN.search(header):
        return [(header, None)]
    return [(data.encode("raw-unicode-escape") if cs is None else data, cs)
            for data, cs in _runs(header)]


def make_header(decoded_seq, maxlinelen=None, header_name=None,
                continuation_ws=" "):
    """A Header built from the pairs decode_header returns."""
    h = Header(maxlinelen=maxlinelen, header_name=header_name,
               continuation_ws=continuation_ws)
    for text, cs in decoded_seq:
        h.append(text, cs)
    return h


def _width(maxlinelen):
    return math.inf if maxlinelen == 0 else maxlinelen


class Header:
    """A header value made of runs of text in possibly different
    character sets."""

    def __init__(self, s=None, charset=None, maxlinelen=None,
                 header_name=None, continuation_ws=" ", errors="strict"):
        self._home_cs = _as_charset("us-ascii" if charset is None
                                    else charset)
        self._fold_ws = continuation_ws
        self._limit = _width(78 if maxlinelen is None else maxlinelen)
        # The first line also carries "Name: ".
        self._name_room = 0 if header_name is None else len(header_name) + 2
        self._segments = []
        if s is not None:
            self.append(s, self._home_cs, errors)

    def _wire_pairs(self):
        return [(cs._octets(text, "surrogateescape"), str(cs))
                for text, cs in self._segments]

    def __str__(self):
        out = []
        prev_plain = None
        for text, cs in self._segments:
            plain = str(cs) in ("us-ascii", "unknown-8bit")
            if out and prev_plain is not None and not (prev_plain and plain):
                # An encoded run and its neighbour were separated by a space
                # in the wire form; put one back unless one is already there.
                if not out[-1][-1:].isspace() and not text[:1].isspace():
                    out.append(" ")
            out.append(text)
            prev_plain = plain
        return "".join(out)

    def __eq__(self, other):
        return str(self) == other

    __hash__ = None

    def append(self, s, charset=None, errors="strict"):
        """Add *s* in *charset* (the header's own by default); bytes are
        decoded with that charset's codec.  Text that an ASCII charset
        cannot hold is kept as UTF-8; text another charset cannot hold
        raises UnicodeError."""
        cs = self._home_cs if charset is None else _as_charset(charset)
        text = s if isinstance(s, str) else cs._text(s, errors)
        self._segments.append((text, _holder(text, cs, errors)))

    def _tokens(self):
        """(kind, lead, item) triples: plain words with the blanks before
        them, and (text, charset) segments that become encoded words."""
        toks = []
        for text, cs in self._segments:
            if cs.header_encoding is None:
                for i, line in enumerate(_NL.split(text)):
                    if i and line[:1] not in (" ", "\t"):
                        line = " " + line
                    parts = re.split(r"([ \t]+)", line)
                    for j in range(0, len(parts), 2):
                        lead = parts[j - 1] if j else ""
                        word = parts[j]
                        if word:
                            toks.append(("plain", lead, word))
            else:
                toks.append(("encoded", " ", (text, cs)))
        return toks

    def encode(self, splitchars=";, \t", maxlinelen=None, linesep="\n"):
        """The header as ASCII text folded to *maxlinelen* (the header's
        own width when None; 0 means no folding) with *linesep* between
        lines."""
        limit = self._limit if maxlinelen is None else _width(maxlinelen)
        ws = self._fold_ws
        lines = [""]
        room = limit - self._name_room
        prev_kind = None
        for kind, lead, item in self._tokens():
            cur = lines[-1]
            if kind == "plain":
                sep = lead
                if prev_kind == "encoded" and not sep:
                    sep = " "
                if cur and len(cur) + len(sep) + len(item) > room and sep:
                    # Break here: the new line starts with the blank that
                    # separated the words (the continuation text for a
                    # plain space).
                    lines.append((ws if sep == " " else sep) + item)
                    room = limit
                else:
                    lines[-1] = cur + sep + item if cur or prev_kind else item
                prev_kind = kind
                continue
            text, cs = item
            sep = " " if cur else ""
            rooms = itertools.chain(
                (max(room - len(cur) - len(sep), _MIN_ROOM),),
                itertools.repeat(max(limit - len(ws), _MIN_ROOM)))
            for i, word in enumerate(cs.header_encode_lines(text, rooms)):
                cur = lines[-1]
                if cur and (i or len(cur) + len(sep) + len(word) > room):
                    lines.append(ws + word)
                    room = limit
                else:
                    lines[-1] = cur + sep + word if cur else word
            prev_kind = kind
        text = linesep.join(lines)
        if _starts_a_header_line(text):
            raise errors.HeaderParseError(
                "header value appears to contain an embedded header: "
                "{!r}".format(text))
        return text


def _holder(text, cs, errors):
    """The charset a run of *text* appended in *cs* is kept in.

    us-ascii, the one charset without a codec of its own, only marks text
    as plain, so text it cannot write is kept in UTF-8 instead.  Any other
    charset keeps its text, which must be writable in it (UnicodeEncodeError
    otherwise).  unknown-8bit text stands for bytes in a charset nobody
    knows, so there is nothing to check it against."""
    if cs.output_codec is None:
        return cs if _writes(cs, text, errors) else Charset("utf-8")
    if cs.get_output_charset() != "unknown-8bit":
        cs._octets(text, errors)
    return cs


def _writes(cs, text, errors):
    try:
        cs._octets(text, errors)
    except UnicodeEncodeError:
        return False
    return True


def _starts_a_header_line(text):
    """Whether some newline in *text* is followed by what reads as a header
    field name: a colon after at least one character, with no space or
    tab before it."""
    at = text.find("\n")
    while at >= 0:
        end = at + 1
        while end < len(text) and text[end] not in " \t":
            end += 1
        if ":" in text[at + 2:end]:
            return True
        at = text.find("\n", at + 1)
    return False
