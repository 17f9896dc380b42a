"""Headers that may hold text in several character sets: RFC 2047
encoded words in both directions, and folding of long headers."""

# A Header keeps its text as a list of (str, Charset) runs in the order
# they were appended.  encode() turns the runs into tokens (plain words or
# encoded words) and lays the tokens out on lines no longer than the line
# length; decode_header() goes the other way with one scan of the
# encoded-word pattern.

import re

from email import errors
from email import _wordcodec as _wc
from email.charset import Charset

__all__ = ["Header", "decode_header", "make_header"]

USASCII = Charset("us-ascii")
UTF8 = Charset("utf-8")
MAXLINELEN = 78

_WORD_PATTERN = re.compile(
    r"=\?(?P<cs>[^?\s]*?)\?(?P<enc>[qQbB])\?(?P<text>[^?]*?)\?=")
_NL = re.compile(r"\r\n|\r|\n")


def _decode_word(enc, text):
    if enc in "qQ":
        return _wc.q_bytes(text)
    data, flaws = _wc.b_bytes(text)
    if flaws and "InvalidBase64PaddingDefect" not in flaws:
        raise errors.HeaderParseError("Base64 decoding error")
    return data


def decode_header(header):
    """Split *header* into (bytes, charset) pairs; charset is None for
    text outside encoded words.  A header without encoded words gives
    [(header, None)] with the str itself."""
    if hasattr(header, "_pieces"):
        return [(_bytes_of(text, cs), str(cs)) for text, cs in header._pieces]
    if not _WORD_PATTERN.search(header):
        return [(header, None)]
    runs = []
    last_was_word = False
    for line in header.splitlines():
        pos = 0
        for m in _WORD_PATTERN.finditer(line):
            gap = line[pos:m.start()]
            if gap and not (last_was_word and gap.isspace()):
                runs.append((gap, None))
            cs = m.group("cs").lower().partition("*")[0]
            runs.append((_decode_word(m.group("enc"), m.group("text")), cs))
            pos = m.end()
            last_was_word = True
        rest = line[pos:]
        if rest and not (last_was_word and rest.isspace()):
            runs.append((rest, None))
            last_was_word = False
    merged = []
    for text, cs in runs:
        if cs is None:
            text = text.encode("raw-unicode-escape")
        if merged and merged[-1][1] == cs:
            merged[-1] = (merged[-1][0] + text, cs)
        else:
            merged.append((text, cs))
    return merged


def _bytes_of(text, cs):
    if str(cs) in ("us-ascii", "unknown-8bit"):
        return text.encode("ascii", "surrogateescape")
    return text.encode(cs.output_codec or "us-ascii", "surrogateescape")


def make_header(decoded_seq, maxlinelen=None, header_name=None,
                continuation_ws=" "):
    """A Header built from the pairs decode_header returns."""
    h = Header(maxlinelen=maxlinelen, header_name=header_name,
               continuation_ws=continuation_ws)
    for text, cs in decoded_seq:
        if cs is not None and not isinstance(cs, Charset):
            cs = Charset(cs)
        h.append(text, cs)
    return h


class Header:
    """A header value made of runs of text in possibly different
    character sets."""

    def __init__(self, s=None, charset=None, maxlinelen=None,
                 header_name=None, continuation_ws=" ", errors="strict"):
        if charset is None:
            charset = USASCII
        elif not isinstance(charset, Charset):
            charset = Charset(charset)
        self._charset = charset
        self._continuation_ws = continuation_ws
        self._pieces = []
        if s is not None:
            self.append(s, charset, errors)
        if maxlinelen is None:
            maxlinelen = MAXLINELEN
        self._maxlinelen = maxlinelen
        self._first_used = 0 if header_name is None else len(header_name) + 2

    def __str__(self):
        out = []
        prev_plain = None
        for text, cs in self._pieces:
            plain = cs is None or str(cs) in ("us-ascii", "unknown-8bit")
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
        decoded with that charset's codec."""
        if charset is None:
            charset = self._charset
        elif not isinstance(charset, Charset):
            charset = Charset(charset)
        if not isinstance(s, str):
            s = s.decode(charset.input_codec or "us-ascii", errors)
        # A run that does not fit its declared charset falls back to UTF-8.
        codec = charset.output_codec or "us-ascii"
        if str(charset) != "unknown-8bit":
            try:
                s.encode(codec, errors)
            except UnicodeEncodeError:
                if codec != "us-ascii":
                    raise
                charset = UTF8
        self._pieces.append((s, charset))

    def _tokens(self):
        """(text, glue) pairs: encoded words and plain words, where glue
        tells whether the token must follow the previous one directly."""
        toks = []
        for text, cs in self._pieces:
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
        """The header as ASCII text folded to *maxlinelen* (0 or None
        means the header's own length; 0 at construction means no
        folding) with *linesep* between lines."""
        if maxlinelen is None:
            maxlinelen = self._maxlinelen
        if maxlinelen == 0:
            maxlinelen = 1000000
        ws = self._continuation_ws
        lines = [""]
        room = maxlinelen - self._first_used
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
                    room = maxlinelen
                else:
                    lines[-1] = cur + sep + item if cur or prev_kind else item
                prev_kind = kind
                continue
            text, cs = item
            sep = " " if cur else ""
            first_room = room - len(cur) - len(sep)
            words = cs.header_encode_lines(
                text, _room_sequence(first_room, maxlinelen - len(ws)))
            for i, word in enumerate(words):
                cur = lines[-1]
                if cur and (i or len(cur) + len(sep) + len(word) > room):
                    lines.append(ws + word)
                    room = maxlinelen
                else:
                    lines[-1] = cur + sep + word if cur else word
            prev_kind = kind
        text = linesep.join(lines)
        _check_no_bare_header(text)
        return text


def _room_sequence(first, rest):
    yield max(first, 10)
    while True:
        yield max(rest, 10)


_HEADER_LIKE = re.compile(r"\n[^ \t]+:")


def _check_no_bare_header(text):
    if _HEADER_LIKE.search(text):
        raise errors.HeaderParseError(
            "header value appears to contain an embedded header: "
            "{!r}".format(text))
