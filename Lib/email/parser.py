"""Parsers that read a whole message from a string, bytes or a file."""

# Each class is a thin front on FeedParser: the file or string is fed in
# blocks and the message returned by close().  The header-only variants
# keep the body as one string payload.

from io import StringIO, TextIOWrapper

from email.feedparser import FeedParser, BytesFeedParser
from email._policy_core import compat32

__all__ = ["Parser", "HeaderParser", "BytesParser", "BytesHeaderParser",
           "FeedParser", "BytesFeedParser"]

_BLOCK = 65536


class Parser:
    """Parse text messages."""

    def __init__(self, _class=None, *, policy=compat32):
        self._class = _class
        self.policy = policy

    def parse(self, fp, headersonly=False):
        """Read the text file *fp* to its end and parse it."""
        feeder = FeedParser(self._class, policy=self.policy)
        if headersonly:
            feeder._set_headersonly()
        while True:
            data = fp.read(_BLOCK)
            if not data:
                break
            feeder.feed(data)
        return feeder.close()

    def parsestr(self, text, headersonly=False):
        """Parse the str *text*."""
        return self.parse(StringIO(text), headersonly=headersonly)


class HeaderParser(Parser):
    """A Parser that reads only the headers; the body stays a string."""

    def parse(self, fp, headersonly=True):
        return Parser.parse(self, fp, True)

    def parsestr(self, text, headersonly=True):
        return Parser.parsestr(self, text, True)


class BytesParser:
    """Parse binary messages."""

    def __init__(self, *args, **kw):
        self.parser = Parser(*args, **kw)

    def parse(self, fp, headersonly=False):
        """Read the binary file *fp* and parse it; non-ASCII bytes are
        kept as surrogate escapes."""
        wrapped = TextIOWrapper(fp, encoding="ascii",
                                errors="surrogateescape", newline="")
        try:
            return self.parser.parse(wrapped, headersonly)
        finally:
            wrapped.detach()

    def parsebytes(self, text, headersonly=False):
        """Parse the bytes *text*."""
        text = bytes(text).decode("ascii", errors="surrogateescape")
        return self.parser.parsestr(text, headersonly)


class BytesHeaderParser(BytesParser):
    def parse(self, fp, headersonly=True):
        return BytesParser.parse(self, fp, headersonly=True)

    def parsebytes(self, text, headersonly=True):
        return BytesParser.parsebytes(self, text, headersonly=True)
