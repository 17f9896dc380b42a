"""Read TOML 1.0.0 documents into Python values.

load() takes a binary file and loads() a str; both return a dict.  A
document that breaks the TOML rules raises TOMLDecodeError.
"""

# The package is split in two private modules: _error holds the exception
# (it needs nothing else) and _scanner the single-pass reader that turns
# the text into dicts, lists and scalars.  This file only checks the
# argument types, decodes bytes and hands the text over.

from tomllib._error import TOMLDecodeError
from tomllib._scanner import read_document

__all__ = ("loads", "load", "TOMLDecodeError")


def loads(s, /, *, parse_float=float):
    """Parse the TOML text s and return its top-level table as a dict."""
    if not isinstance(s, str):
        raise TypeError(f"Expected str object, not '{type(s).__qualname__}'")
    return read_document(s, parse_float)


def load(fp, /, *, parse_float=float):
    """Parse the TOML document read from the binary file object fp."""
    data = fp.read()
    if isinstance(data, str):
        raise TypeError(
            "File must be opened in binary mode, "
            "e.g. use `open('foo.toml', 'rb')`")
    try:
        text = data.decode()
    except AttributeError:
        raise TypeError(
            f"Expected a binary file, its read() gave "
            f"'{type(data).__qualname__}'") from None
    return read_document(text, parse_float)
