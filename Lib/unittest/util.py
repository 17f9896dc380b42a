"""Text helpers shared by the unittest modules: reprs that never fail,
class names, shortened reprs for failure messages, the default order of
test method names and the element tally behind assertCountEqual."""

# The tally numbers each distinct element in first-seen order and keeps
# its two counts in parallel lists; a dict finds the number of a hashable
# element at once, so only unhashable elements are compared one by one.
#
# Other modules of the package reach two helpers under older names:
# strclass (result, suite) and three_way_cmp (loader's default method
# order); both are bound below to the helpers of this module.

import os

# Reprs up to _WIDTH characters are shown whole.  A longer one is cut in
# the middle of a part, and the cut replaced by a "[N chars]" marker,
# which is reckoned to take _MARKER_ROOM characters; a cut part keeps at
# least _KEEP characters at each end.
_WIDTH = 80
_MARKER_ROOM = 12
_KEEP = 5


def repr_of(obj):
    """repr(obj); object.__repr__(obj) when the type's own repr raises."""
    try:
        return repr(obj)
    except Exception:
        return object.__repr__(obj)


def clipped_repr(obj):
    """repr_of(obj), ending after _WIDTH characters with a mark that the
    rest was dropped when it is that long or longer."""
    text = repr_of(obj)
    if len(text) < _WIDTH:
        return text
    return text[:_WIDTH] + ' [truncated]...'


def class_path(cls):
    """The dotted 'module.QualifiedName' of a class."""
    return '.'.join((cls.__module__, cls.__qualname__))


def natural_order(a, b):
    """-1, 0 or 1 as a sorts before, with or after b."""
    return (a > b) - (a < b)


strclass = class_path
three_way_cmp = natural_order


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
    reprs = [repr_of(obj) for obj in objects]
    widest = max(len(text) for text in reprs)
    if widest <= _WIDTH:
        return tuple(reprs)
    split = len(os.path.commonprefix(reprs))
    rest_front = _WIDTH - 3 * _KEEP - 2 * _MARKER_ROOM
    shared_back = max(_KEEP, _WIDTH - _KEEP - _MARKER_ROOM - (widest - split))
    shared = _cut_middle(reprs[0][:split], _KEEP, shared_back)
    return tuple(shared + _cut_middle(text[split:], rest_front, _KEEP)
                 for text in reprs)


class _Tally(object):
    """Counts of the distinct elements of two iterables."""

    def __init__(self):
        self.elements = []          # distinct elements, first seen first
        self.counts = ([], [])      # per side, indexed like elements
        self.number_of = {}         # hashable element -> its index
        self.unhashable = []        # indexes of unhashable elements

    def _index(self, element):
        try:
            index = self.number_of.get(element)
        except TypeError:
            # Unhashable: it may equal any element seen so far.
            candidates = range(len(self.elements))
            hashable = False
        else:
            if index is not None:
                return index
            # Hashable but new to the dict: only an unhashable element
            # seen earlier can still equal it.
            candidates = self.unhashable
            hashable = True
        for index in candidates:
            known = self.elements[index]
            if known is element or known == element:
                return index
        index = len(self.elements)
        self.elements.append(element)
        for side in self.counts:
            side.append(0)
        if hashable:
            self.number_of[element] = index
        else:
            self.unhashable.append(index)
        return index

    def add(self, items, side):
        counts = self.counts[side]
        for element in items:
            counts[self._index(element)] += 1


def _element_count_differences(first, second):
    """[(count in first, count in second, element)] for each element whose
    counts differ, elements of first in their order, then those only in
    second."""
    tally = _Tally()
    tally.add(first, 0)
    tally.add(second, 1)
    return [(n1, n2, element) for element, n1, n2
            in zip(tally.elements, *tally.counts) if n1 != n2]
