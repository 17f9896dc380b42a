"""The exceptions urllib.request raises.

URLError is an OSError with a ``reason``; HTTPError is also a response
(code, reason, headers, a readable body) for the error pages servers send;
ContentTooShortError reports a download cut short and keeps what arrived.
"""

# Design: HTTPError is both an exception and an addinfourl over the error
# page, so a program can read() the body the server sent. When the caller
# has no body to give, an empty in-memory file stands in, so reading always
# works. ``reason`` and ``headers`` are views of the message and header
# arguments kept under the historical attribute names msg and hdrs.

import io

from urllib.response import addinfourl

__all__ = ["URLError", "HTTPError", "ContentTooShortError"]


class URLError(OSError):
    """A URL could not be opened; ``reason`` says why."""

    def __init__(self, reason, filename=None):
        # args holds the reason alone (str() shows it), and filename stays
        # as OSError leaves it unless one is given.
        super().__init__(reason)
        self.reason = reason
        self.filename = filename

    def __str__(self):
        return "<urlopen error %s>" % (self.reason,)


class HTTPError(URLError, addinfourl):
    """A response with an error status, raised as an exception.  It reads
    like the response it stands for; with no page given its body is empty."""

    def __init__(self, url, code, msg, hdrs, fp):
        addinfourl.__init__(self, io.BytesIO() if fp is None else fp, hdrs, url, code)
        self.args = (url, code, msg, hdrs, fp)
        self.filename = url
        self.msg = msg

    def __str__(self):
        return "HTTP Error %s: %s" % (self.code, self.msg)

    def __repr__(self):
        return "<HTTPError %s: %r>" % (self.code, self.msg)

    # The exception's reason is the status line's phrase, and hdrs is the
    # older name of the headers the response part keeps.
    reason = property(lambda self: self.msg)
    hdrs = property(lambda self: self.headers,
                    lambda self, value: setattr(self, "headers", value))


class ContentTooShortError(URLError):
    """Fewer bytes arrived than Content-Length announced."""

    def __init__(self, message, content):
        URLError.__init__(self, message)
        self.content = content
