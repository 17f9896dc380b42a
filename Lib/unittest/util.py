"""Text helpers shared by the unittest modules: reprs that never fail,
class names, shortened reprs for failure messages, the default order of
test method names and the element tally behind assertCountEqual."""

# The tally keeps one group per distinct element in first-seen order;
# hashable elements find their group through a dict, so only unhashable
# ones pay for a scan.

import os

# Reprs up to _WIDTH characters are shown whole.  A longer one is cut in
# the middle of a part, and the cut replaced by a "[N chars]" marker,
# which is reckoned to take _MARKER_ROOM characters; a cut part keeps at
# least _KEEP characters at each end.
_WIDTH = 80
_MARKER_ROOM = 12
_KEEP = 5


def safe_repr(obj, short=False):
    """repr(obj), or object.__repr__(obj) when that raises; with short,
    cut to _WIDTH characters and marked as truncated."""
    try:
        text = repr(obj)
    except Exception:
        text = object.__repr__(obj)
    if short and len(text) >= _WIDTH:
        return text[:_WIDTH] + ' [truncated]...'
    return text


def strclass(cls):
    """'module.QualifiedName' of a class."""
    return "%s.%s" % (cls.__module__, cls.__qualname__)


def _cut_middle(text, front, back):
    # text with all but front leading and back trailing characters
    # replaced by a marker, when that removes more than the marker's room.
    surplus = len(text) - front - back
    if surplus <= _MARKER_ROOM:
        return text
    return ''.join((text[:front], '[%d chars]' % surplus, text[-back:]))


def _shortened_reprs(*objects):
    """The reprs of objects for a failure message.  When one is longer
    than _WIDTH, each is split into the start all share and its own rest,
    and both parts are cut in the middle: the rest keeps what _WIDTH
    leaves after two cut parts' ends and markers (so differences near the
    start of the rest stay visible), and the shared start keeps, besides
    its first characters, as much of its end as _WIDTH leaves beside the
    longest rest."""
    reprs = [safe_repr(obj) for obj in objects]
    widest = max(len(text) for text in reprs)
    if widest <= _WIDTH:
        return tuple(reprs)
    split = len(os.path.commonprefix(reprs))
    rest_front = _WIDTH - 3 * _KEEP - 2 * _MARKER_ROOM
    shared_back = max(_KEEP, _WIDTH - _KEEP - _MARKER_ROOM - (widest - split))
    shared = _cut_middle(reprs[0][:split], _KEEP, shared_back)
    return tuple(shared + _cut_middle(text[split:], rest_front, _KEEP)
                 for text in reprs)


def three_way_cmp(x, y):
    """-1, 0 or 1 as x is less than, equal to or greater than y (the
    default TestLoader.sortTestMethodsUsing)."""
    if x < y:
        return -1
    return 1 if x > y else 0


def _element_count_differences(first, second):
    """[(count in first, count in second, element)] for each element whose
    counts differ, elements of first in their order, then those only in
    second.  Hashable elements are looked up in a dict; an unhashable one
    is compared with every group seen so far."""
    groups = []          # [element, count in first, count in second]
    by_key = {}          # hashable element -> its group
    loose = []           # groups whose element is unhashable

    def tally(element, side):
        try:
            group = by_key.get(element)
            hashable = True
        except TypeError:
            group = None
            hashable = False
        if group is None:
            candidates = loose if hashable else groups
            for other in candidates:
                if other[0] is element or other[0] == element:
                    group = other
                    break
        if group is None:
            group = [element, 0, 0]
            groups.append(group)
            if hashable:
                by_key[element] = group
            else:
                loose.append(group)
        group[side] += 1

    for element in first:
        tally(element, 1)
    for element in second:
        tally(element, 2)
    return [(n1, n2, element) for element, n1, n2 in groups if n1 != n2]
