"""The exception raised for a document that is not valid TOML."""

import warnings

_ABSENT = object()


class TOMLDecodeError(ValueError):
    """A TOML document could not be decoded.

    msg is the bare reason, doc the (newline-normalised) text, pos the
    index into doc where reading stopped; lineno and colno count from 1.
    """

    def __init__(self, msg=_ABSENT, doc=_ABSENT, pos=_ABSENT, *args):
        given = (msg, doc, pos)
        if (args or any(x is _ABSENT for x in given)
                or not isinstance(msg, str) or not isinstance(doc, str)
                or not isinstance(pos, int)):
            # Anything but (msg, doc, pos) is the older free-form call.
            warnings.warn(
                "TOMLDecodeError expects msg (str), doc (str) and pos (int); "
                "other arguments are deprecated",
                DeprecationWarning, stacklevel=2)
            ValueError.__init__(
                self, *[x for x in given if x is not _ABSENT], *args)
            return
        self.msg = msg
        self.doc = doc
        self.pos = pos
        self.lineno = doc.count("\n", 0, pos) + 1
        self.colno = pos - doc.rfind("\n", 0, pos)
        if pos >= len(doc):
            where = "at end of document"
        else:
            where = f"at line {self.lineno}, column {self.colno}"
        ValueError.__init__(self, f"{msg} ({where})")


TOMLDecodeError.__module__ = "tomllib"
