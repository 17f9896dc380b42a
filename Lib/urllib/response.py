"""File-like wrappers for what urlopen() hands back.

addbase wraps a binary file and forwards reading to it; addclosehook runs
a function when it is closed; addinfo carries headers and addinfourl adds
the URL and status code.
"""

# Design: every wrapper holds the wrapped file in ``fp`` and forwards any
# attribute it does not define itself (read, readline, readlines, fileno,
# ...) through __getattr__, so no method is copied per instance. Closing is
# the one place with logic: ``_on_close`` holds an optional (function,
# arguments) pair, cleared before it runs so that it runs only once, and the
# file is closed afterwards even when the function raises.

__all__ = ["addbase", "addclosehook", "addinfo", "addinfourl"]


class addbase:
    """A binary file wrapper usable as a context manager and iterator."""

    def __init__(self, fp):
        self.fp = fp

    def __getattr__(self, name):
        # Only reached for names this class lacks; "fp" itself missing
        # means __init__ did not run (or the object is being torn down).
        if name == "fp":
            raise AttributeError(name)
        return getattr(self.fp, name)

    def __repr__(self):
        return "<%s at %#x whose fp = %r>" % (type(self).__name__, id(self), self.fp)

    @property
    def closed(self):
        return self.fp.closed

    def close(self):
        self.fp.close()

    def __enter__(self):
        if self.fp.closed:
            raise ValueError("I/O operation on closed file")
        return self

    def __exit__(self, kind, value, tb):
        self.close()

    def __iter__(self):
        return iter(self.fp)


class addclosehook(addbase):
    """Calls closehook(*hookargs) once, when first closed."""

    def __init__(self, fp, closehook, *hookargs):
        super().__init__(fp)
        self._on_close = (closehook, hookargs)

    def close(self):
        pending, self._on_close = self._on_close, None
        try:
            if pending is not None:
                pending[0](*pending[1])
        finally:
            super().close()


class addinfo(addbase):
    """A file with the headers that came with it (info())."""

    def __init__(self, fp, headers):
        super().__init__(fp)
        self.headers = headers

    def info(self):
        return self.headers


class addinfourl(addinfo):
    """A file with headers, the URL it came from and a status code."""

    def __init__(self, fp, headers, url, code=None):
        super().__init__(fp, headers)
        self.url = url
        self.code = code

    @property
    def status(self):
        return self.code

    def getcode(self):
        return self.code

    def geturl(self):
        return self.url
