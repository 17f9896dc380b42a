"""Text helpers shared by the unittest modules: reprs that never fail,
class names, shortened reprs for failure messages and element tallies."""

# Layout: the repr helpers come first (safe_repr, strclass and the pair
# shortener used by assertEqual-style messages), then the list-comparison
# helpers, ending with the tally behind assertCountEqual.  The tally keeps
# one group per distinct element in first-seen order; hashable elements
# find their group through a dict, so only unhashable ones pay for a scan.

import os

# A repr up to _LIMIT characters is shown whole.  Longer ones lose the
# middle of the part they share, and of what follows it, to a
# "[N chars]" marker (about _MARK characters wide).
_LIMIT = 80
_MARK = 12
_HEAD = 5
_TAIL = 5
_AFTER_SHARED = _LIMIT - (_HEAD + _MARK + _TAIL + _MARK + _TAIL)


def safe_repr(obj, short=False):
    """repr(obj), or object.__repr__(obj) when that raises; with short,
    cut to _LIMIT characters and marked as truncated."""
    try:
        text = repr(obj)
    except Exception:
        text = object.__repr__(obj)
    if short and len(text) >= _LIMIT:
        return text[:_LIMIT] + ' [truncated]...'
    return text


def strclass(cls):
    """'module.QualifiedName' of a class."""
    return "%s.%s" % (cls.__module__, cls.__qualname__)


def _elide(text, head, tail):
    # Keep head characters in front and tail at the end; the middle goes
    # only when the marker is shorter than what it replaces.
    dropped = len(text) - head - tail
    if dropped <= _MARK:
        return text
    return '%s[%d chars]%s' % (text[:head], dropped, text[len(text) - tail:])


def _shortened_reprs(*objects):
    """The reprs of objects, each cut around the common start so that the
    places where they differ stay visible."""
    reprs = tuple(safe_repr(obj) for obj in objects)
    longest = max(len(text) for text in reprs)
    if longest <= _LIMIT:
        return reprs
    shared = os.path.commonprefix(reprs)
    cut = len(shared)
    room = _LIMIT - (longest - cut + _HEAD + _MARK)
    shared = _elide(shared, _HEAD, room if room > _TAIL else _TAIL)
    return tuple(shared + _elide(text[cut:], _AFTER_SHARED, _TAIL)
                 for text in reprs)


def three_way_cmp(x, y):
    """-1, 0 or 1 as x is less than, equal to or greater than y."""
    return (x > y) - (x < y)


def sorted_list_difference(expected, actual):
    """For two sorted lists, (items only in expected, items only in
    actual); repeats of a value next to each other count once."""
    missing, unexpected = [], []
    i = j = 0
    while i < len(expected) and j < len(actual):
        left, right = expected[i], actual[j]
        if left < right:
            missing.append(left)
            i = _past_run(expected, i)
        elif right < left:
            unexpected.append(right)
            j = _past_run(actual, j)
        else:
            i = _past_run(expected, i)
            j = _past_run(actual, j)
    missing.extend(expected[i:])
    unexpected.extend(actual[j:])
    return missing, unexpected


def _past_run(items, index):
    # Index of the first item after the run of values equal to items[index].
    value = items[index]
    index += 1
    while index < len(items) and items[index] == value:
        index += 1
    return index


def unorderable_list_difference(expected, actual):
    """(items of expected not matched in actual, what is left of actual),
    for items that cannot be sorted.  Both lists are used up in place."""
    missing = []
    while expected:
        item = expected.pop()
        try:
            actual.remove(item)
        except ValueError:
            missing.append(item)
    return missing, actual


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
