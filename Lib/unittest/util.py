"""How the unittest package writes values into its messages: a repr that
cannot fail, a clipped repr, long reprs shortened side by side for a
comparison, and a class's dotted name."""

# This module only turns objects into text for failure messages and test
# descriptions.  The rest of the package's helpers live beside their only
# user: the default method order in loader, the element tally behind
# assertCountEqual in case.
#
# safe_repr(obj, short=False) is kept under that name because test code
# outside the library imports it from here (Django's test case classes
# call it, with short=True for their HTML comparisons).

import os

# A long repr in a failure message is cut to a marker "[N chars]".  Where
# the cuts fall is visible in every failing test's output, so these numbers
# are kept as that output shows them, not chosen here:
#   - a set of reprs none of which is over 80 characters is shown whole;
#   - otherwise each repr is read as the start all of them share followed
#     by its own rest.  A rest keeps its first 41 and its last 5 characters
#     (a difference is nearly always near the start of the rests).  The
#     shared start keeps its first 5 characters and as many of its last as
#     make 63 together with the longest rest, but never fewer than 5;
#   - a part loses its middle only when more than 12 characters go.
# clipped_repr shows at most 80 characters and then " [truncated]...".
_WHOLE_LIMIT = 80
_REST_KEEPS = (41, 5)
_SHARED_HEAD = 5
_SHARED_LEAST_TAIL = 5
_SHARED_WITH_REST = 63
_SMALLEST_CUT = 13
_CLIP_AT = 80


def repr_of(obj):
    """repr(obj), or object.__repr__(obj) when the type's repr raises."""
    try:
        return repr(obj)
    except Exception:
        return object.__repr__(obj)


def clipped_repr(obj):
    """repr_of(obj) ending after _CLIP_AT characters with a note that the
    rest was dropped (the note is added from that length on)."""
    text = repr_of(obj)
    if len(text) >= _CLIP_AT:
        text = text[:_CLIP_AT] + ' [truncated]...'
    return text


def safe_repr(obj, short=False):
    """The repr of obj for a message; clipped when short is true."""
    if short:
        return clipped_repr(obj)
    return repr_of(obj)


def class_path(cls):
    """'module.QualifiedName' for a class."""
    return cls.__module__ + '.' + cls.__qualname__


def _abridge(text, head, tail):
    # The head and tail of text around a "[N chars]" marker, or text itself
    # when the marker would stand for fewer than _SMALLEST_CUT characters.
    dropped = len(text) - head - tail
    if dropped < _SMALLEST_CUT:
        return text
    return '%s[%d chars]%s' % (text[:head], dropped, text[len(text) - tail:])


def _shortened_reprs(*objects):
    """The reprs of objects, shortened alike for a comparison message."""
    texts = [repr_of(obj) for obj in objects]
    if all(len(text) <= _WHOLE_LIMIT for text in texts):
        return tuple(texts)
    shared = os.path.commonprefix(texts)
    rests = [text[len(shared):] for text in texts]
    longest_rest = max(len(rest) for rest in rests)
    shared_tail = max(_SHARED_LEAST_TAIL, _SHARED_WITH_REST - longest_rest)
    start = _abridge(shared, _SHARED_HEAD, shared_tail)
    return tuple(start + _abridge(rest, *_REST_KEEPS) for rest in rests)
