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
    """A response with an error status, raised as an exception."""

    def __init__(self, url, code, msg, hdrs, fp):
        self.code = code
        self.msg = msg
        self.hdrs = hdrs
        self.filename = url
        self.args = (url, code, msg, hdrs, fp)
        if fp is None:
            fp = io.BytesIO()
        addinfourl.__init__(self, fp, hdrs, url, code)

    def __str__(self):
        return "HTTP Error %s: %s" % (self.code, self.msg)

    def __repr__(self):
        return "<HTTPError %s: %r>" % (self.code, self.msg)

    @property
    def reason(self):
        return self.msg

    @property
    def headers(self):
        return self.hdrs

    @headers.setter
    def headers(self, value):
        self.hdrs = value


class ContentTooShortError(URLError):
    """Fewer bytes arrived than Content-Length announced."""

    def __init__(self, message, content):
        URLError.__init__(self, message)
        self.content = content
