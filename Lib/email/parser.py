"""Parsers that read a whole message from a string, bytes or a file."""

# The parsers read all of their input and hand it to the feed parser's
# line-based builder in one piece; bytes are first turned into str with
# non-ASCII bytes kept as surrogate escapes.  The header-only variants
# differ only in their _headers_only class setting: they keep the body as
# one string payload whatever the caller asks for.

from email.feedparser import FeedParser, BytesFeedParser, _parse_text
from email._policy_core import compat32

__all__ = ["Parser", "HeaderParser", "BytesParser", "BytesHeaderParser",
           "FeedParser", "BytesFeedParser"]


class _WholeTextParser:
    _headers_only = False

    def __init__(self, _class=None, *, policy=compat32):
        self._factory = _class
        self.policy = policy

    def _parse(self, text, headersonly):
        return _parse_text(text, self._factory, self.policy,
                           headersonly or self._headers_only)


class Parser(_WholeTextParser):
    """Parse text messages."""

    def parse(self, fp, headersonly=False):
        """Read the text file *fp* to its end and parse it."""
        return self._parse(fp.read(), headersonly)

    def parsestr(self, text, headersonly=False):
        """Parse the str *text*."""
        return self._parse(text, headersonly)


class HeaderParser(Parser):
    """A Parser that reads only the headers; the body stays a string."""

    _headers_only = True


class BytesParser(_WholeTextParser):
    """Parse binary messages."""

    def parse(self, fp, headersonly=False):
        """Read the binary file *fp* to its end and parse it; non-ASCII
        bytes are kept as surrogate escapes."""
        return self.parsebytes(fp.read(), headersonly)

    def parsebytes(self, text, headersonly=False):
        """Parse the bytes *text*."""
        return self._parse(bytes(text).decode("ascii", "surrogateescape"),
                           headersonly)


class BytesHeaderParser(BytesParser):
    """A BytesParser that reads only the headers; the body stays a
    string."""

    _headers_only = True
