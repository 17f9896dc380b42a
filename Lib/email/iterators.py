"""Iterators over the parts and lines of a message tree."""

from io import StringIO

__all__ = ["body_line_iterator", "typed_subpart_iterator", "walk"]


def walk(msg):
    """Every part of the tree, depth first, this message first."""
    yield msg
    if msg.is_multipart():
        for part in msg.get_payload():
            yield from walk(part)


def body_line_iterator(msg, decode=False):
    """The lines of every string payload in the tree, line endings kept."""
    for part in msg.walk():
        payload = part.get_payload(decode=decode)
        if isinstance(payload, bytes):
            payload = payload.decode("ascii", "surrogateescape")
        if isinstance(payload, str):
            yield from StringIO(payload)


def typed_subpart_iterator(msg, maintype="text", subtype=None):
    """The parts of the tree whose type is *maintype* (and *subtype*, when
    given)."""
    for part in msg.walk():
        if part.get_content_maintype() == maintype:
            if subtype is None or part.get_content_subtype() == subtype:
                yield part


def _structure(msg, fp=None, level=0, include_default=False):
    """Print the content types of the tree, one part a line, each level
    indented four more spaces; *include_default* adds each part's
    default type in brackets."""
    import sys
    out = sys.stdout if fp is None else fp
    for depth, part in _with_depth(msg, level):
        line = " " * (4 * depth) + part.get_content_type()
        if include_default:
            line += " [%s]" % part.get_default_type()
        out.write(line + "\n")


def _with_depth(msg, depth):
    """(depth, part) for *msg* and every part below it, depth first."""
    yield depth, msg
    if msg.is_multipart():
        for sub in msg.get_payload():
            yield from _with_depth(sub, depth + 1)
