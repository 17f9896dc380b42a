"""Heap queue algorithm (a.k.a. priority queue).

Heaps are lists for which a[k] <= a[2*k+1] and a[k] <= a[2*k+2] for all k,
counting from 0; a[0] is always the smallest item. The heap operations come
from the native module _heapq; merge, nsmallest and nlargest are built on them.
"""

from _heapq import (heappush, heappop, heapreplace, heappushpop, heapify,
                    heappush_max, heappop_max, heapreplace_max, heappushpop_max,
                    heapify_max)

__all__ = ['heappush', 'heappop', 'heapify', 'heapreplace', 'merge', 'nlargest',
           'nsmallest', 'heappushpop', 'heappush_max', 'heappop_max', 'heapify_max',
           'heapreplace_max', 'heappushpop_max']


def merge(*iterables, key=None, reverse=False):
    """Merge several sorted inputs into one sorted iterator over their values.

    Equal values come out in the order of the inputs that hold them. With
    reverse=True the inputs must be sorted from largest to smallest.
    """
    # Heap entries are [sort value, input number, current value, next-function];
    # the input number breaks ties so the values themselves are never compared
    # beyond their sort values, and keeps the merge stable.
    if reverse:
        push, pop, replace, make = heappush_max, heappop_max, heapreplace_max, heapify_max
    else:
        push, pop, replace, make = heappush, heappop, heapreplace, heapify
    entries = []
    for number, iterable in enumerate(iterables):
        it = iter(iterable)
        for value in it:
            sort_value = value if key is None else key(value)
            # The input number is negated for max heaps so earlier inputs still win ties.
            entries.append([sort_value, -number if reverse else number, value, it.__next__])
            break
    make(entries)
    while len(entries) > 1:
        entry = entries[0]
        yield entry[2]
        try:
            value = entry[3]()
        except StopIteration:
            pop(entries)
            continue
        entry[0] = value if key is None else key(value)
        entry[2] = value
        replace(entries, entry)
    if entries:
        sort_value, number, value, advance = entries[0]
        yield value
        while True:
            try:
                value = advance()
            except StopIteration:
                return
            yield value


def _select(n, iterable, key, largest):
    # A single pass keeps the n best items seen so far in a bounded heap whose
    # root is the weakest of them, so a newcomer is tested against one entry.
    # Each entry is [sort value, arrival rank, item]: ranks are unique, so
    # items are never compared, and they order equal sort values by arrival
    # (negated when collecting the largest, so the final descending sort
    # still puts the earlier of two equals first). Inputs shorter than n
    # never fill the heap and are simply sorted at the end.
    if n <= 0:
        return []
    if largest:
        settle, evict, step = heapify, heapreplace, -1
    else:
        settle, evict, step = heapify_max, heapreplace_max, 1
    best = []
    rank = 0
    it = iter(iterable)
    # Filling phase: take the first n items as they come.
    for item in it:
        best.append([item if key is None else key(item), rank, item])
        rank += step
        if len(best) >= n:
            settle(best)
            break
    # Displacement phase: a newcomer only enters if it beats the root.
    if len(best) >= n:
        for item in it:
            value = item if key is None else key(item)
            if (best[0][0] < value) if largest else (value < best[0][0]):
                evict(best, [value, rank, item])
            rank += step
    best.sort(reverse=largest)
    return [entry[2] for entry in best]


def nsmallest(n, iterable, key=None):
    """Return a list of the n smallest items of iterable, smallest first.

    The result is the same as sorted(iterable, key=key)[:n], without
    sorting the whole input.
    """
    return _select(n, iterable, key, False)


def nlargest(n, iterable, key=None):
    """Return a list of the n largest items of iterable, largest first.

    The result is the same as sorted(iterable, key=key, reverse=True)[:n],
    without sorting the whole input.
    """
    return _select(n, iterable, key, True)
