"""Incremental parsers: feed text (FeedParser) or bytes (BytesFeedParser)
in pieces of any size, then close() to get the message."""

# feed() only collects the pieces; close() cuts the text into lines (line
# endings kept) and builds the message tree in one pass over the line
# list.  _Builder.message(lo, hi) parses the lines lo..hi-1 as one message:
# the header block first, then a body chosen by content type (multipart
# parts are found by scanning for their delimiter lines, message/* bodies
# other than delivery-status are parsed again as messages).  Flaws are
# reported to the policy, which records them on the message (or raises
# them).  Parser and BytesParser hand their whole text to _parse_text.

import re

from email import errors
from email._policy_core import compat32

__all__ = ["FeedParser", "BytesFeedParser"]

_LINES = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+")
_ENDINGS = "\r\n"

# Transfer encodings under which a multipart body is plain text.
_PLAIN_ENCODINGS = frozenset({"7bit", "8bit", "binary"})


def _is_blank(line):
    return not line.strip(_ENDINGS)


def _opens_field(line):
    """True when *line* starts a header field: a name of printable ASCII
    characters other than the colon (RFC 5322), then a colon."""
    name, colon, _ = line.partition(":")
    return bool(colon and name) and all("!" <= c <= "~" for c in name)


def _delimiter(line, marker):
    """None when *line* is not a multipart delimiter for *marker*
    ("--" + boundary); else True for the closing one, False otherwise.
    Blanks may follow the delimiter on its line."""
    if not line.startswith(marker):
        return None
    rest = _drop_ending(line[len(marker):])
    closing = rest.startswith("--")
    if closing:
        rest = rest[2:]
    if rest.strip(" \t"):
        return None
    return closing


class _Builder:
    def __init__(self, lines, new_message, policy):
        self.lines = lines
        self._new = new_message
        self.policy = policy

    def _flaw(self, msg, defect):
        self.policy.handle_defect(msg, defect)

    def headers(self, msg, lo, hi):
        """Read the header block of lines[lo:hi]; the index where the
        body starts."""
        lines = self.lines
        policy = self.policy
        pending = []
        i = lo
        if i < hi and lines[i].startswith("From "):
            msg.set_unixfrom(lines[i].rstrip(_ENDINGS))
            i += 1
        while i < hi:
            line = lines[i]
            if _is_blank(line):
                i += 1
                break
            if line[0] in " \t":
                if pending:
                    pending.append(line)
                else:
                    self._flaw(msg,
                               errors.FirstHeaderLineIsContinuationDefect(line))
                i += 1
                continue
            if line.startswith("From "):
                self._flaw(msg, errors.MisplacedEnvelopeHeaderDefect(line))
                i += 1
                continue
            if pending:
                msg.set_raw(*policy.header_source_parse(pending))
                pending = []
            if _opens_field(line):
                pending = [line]
                i += 1
                continue
            self._flaw(msg, errors.MissingHeaderBodySeparatorDefect())
            break
        if pending:
            msg.set_raw(*policy.header_source_parse(pending))
        return i

    def message(self, lo, hi, default_type=None, headers_only=False):
        msg = self._new()
        if default_type:
            msg.set_default_type(default_type)
        start = self.headers(msg, lo, hi)
        if headers_only:
            msg.set_payload("".join(self.lines[start:hi]))
            return msg
        ctype = msg.get_content_type()
        main = ctype.partition("/")[0]
        if main == "multipart":
            self.multipart(msg, start, hi)
        elif ctype == "message/delivery-status":
            self.status_blocks(msg, start, hi)
        elif main == "message":
            msg.set_payload([self.message(start, hi)])
        else:
            msg.set_payload("".join(self.lines[start:hi]))
        return msg

    def status_blocks(self, msg, lo, hi):
        """message/delivery-status: blocks of headers split by blank
        lines, each a message of its own."""
        blocks = []
        i = lo
        while i < hi:
            while i < hi and _is_blank(self.lines[i]):
                i += 1
            if i >= hi:
                break
            part = self._new()
            i = self.headers(part, i, hi)
            part.set_payload("")
            blocks.append(part)
        msg.set_payload(blocks)

    def clipped(self, lo, hi, default_type):
        """lines[lo:hi] parsed as one part with the line end of the last
        line left out: it belongs to the delimiter line that follows."""
        last = self.lines[hi - 1]
        self.lines[hi - 1] = _drop_ending(last)
        try:
            return self.message(lo, hi, default_type)
        finally:
            self.lines[hi - 1] = last

    def multipart(self, msg, lo, hi):
        lines = self.lines
        cte = msg.get("content-transfer-encoding")
        if cte is not None and \
                str(cte).strip().lower() not in _PLAIN_ENCODINGS:
            self._flaw(msg,
                       errors.InvalidMultipartContentTransferEncodingDefect())
        boundary = msg.get_boundary()
        body = "".join(lines[lo:hi])
        if boundary is None:
            self._flaw(msg, errors.NoBoundaryInMultipartDefect())
            msg.set_payload(body)
            self._flaw(msg, errors.MultipartInvariantViolationDefect())
            return
        marker = "--" + boundary
        found = []          # (line index, is close delimiter)
        for i in range(lo, hi):
            closing = _delimiter(lines[i], marker)
            if closing is not None:
                found.append((i, closing))
                if closing:
                    break
        if not found:
            self._flaw(msg, errors.StartBoundaryNotFoundDefect())
            msg.set_payload(body)
            self._flaw(msg, errors.MultipartInvariantViolationDefect())
            return
        first = found[0][0]
        if first > lo:
            msg.preamble = _drop_ending("".join(lines[lo:first]))
        closed = found[-1][1]
        if not closed:
            found.append((hi, True))
            self._flaw(msg, errors.CloseBoundaryNotFoundDefect())
        default = ("message/rfc822" if msg.get_content_subtype() == "digest"
                   else None)
        parts = []
        for (a, _), (b, _) in zip(found, found[1:]):
            if (b < hi or closed) and b > a + 1:
                parts.append(self.clipped(a + 1, b, default))
            else:
                parts.append(self.message(a + 1, b, default))
        msg.set_payload(parts)
        if closed:
            close_at = found[-1][0]
            if lines[close_at] != _drop_ending(lines[close_at]):
                msg.epilogue = "".join(lines[close_at + 1:hi]) or None


def _drop_ending(text):
    if text.endswith("\r\n"):
        return text[:-2]
    if text.endswith(("\n", "\r")):
        return text[:-1]
    return text


def _message_maker(factory, policy):
    """A no-argument callable that makes an empty message.  A message class
    (by default the policy's message_factory, else Message) is given the
    parser's policy; any other callable is called without arguments."""
    if factory is None:
        factory = policy.message_factory
    if factory is None:
        from email.message import Message
        factory = Message
    if isinstance(factory, type):
        return lambda: factory(policy=policy)
    return factory


def _parse_text(text, factory, policy, headers_only=False):
    """The message tree read from the whole of *text*; with
    *headers_only*, the root's body is kept as one string."""
    lines = _LINES.findall(text)
    builder = _Builder(lines, _message_maker(factory, policy), policy)
    return builder.message(0, len(lines), headers_only=headers_only)


class FeedParser:
    """A parser that is given the message text a piece at a time."""

    def __init__(self, _factory=None, *, policy=compat32):
        self.policy = policy
        self._factory = _factory
        self._pieces = []

    def feed(self, data):
        """Give the parser more text."""
        self._pieces.append(data)

    def close(self):
        """Finish parsing and return the root message."""
        text = "".join(self._pieces)
        self._pieces = []
        return _parse_text(text, self._factory, self.policy)


class BytesFeedParser(FeedParser):
    """A FeedParser given bytes; bytes outside ASCII are kept as
    surrogate escapes so the message can be written back unchanged."""

    def feed(self, data):
        self._pieces.append(data.decode("ascii", "surrogateescape"))
