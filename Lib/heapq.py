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
    # The n best items in order, stable among equal items: those seen first
    # come first.
    if n <= 0:
        return []
    if n == 1:
        it = iter(iterable)
        sentinel = object()
        if key is None:
            best = (max if largest else min)(it, default=sentinel)
        else:
            best = (max if largest else min)(it, default=sentinel, key=key)
        return [] if best is sentinel else [best]
    try:
        size = len(iterable)
    except (TypeError, AttributeError):
        pass
    else:
        if n >= size:
            return sorted(iterable, key=key, reverse=largest)
    # Keep the n best seen so far in a heap whose top is the worst of them.
    # Entries are [sort value, order, item]; the order number keeps equal
    # sort values stable and stops comparison before the items.
    heap = []
    if largest:
        # A min heap of the n largest; order counts down so that among equal
        # values the earlier one is kept and sorts first.
        keep, swap_in = heapify, heapreplace
        counter = 0
        for item in iterable:
            value = item if key is None else key(item)
            if len(heap) < n:
                heap.append([value, counter, item])
                if len(heap) == n:
                    keep(heap)
            elif heap[0][0] < value:
                swap_in(heap, [value, counter, item])
            counter -= 1
        if len(heap) < n:
            keep(heap)
        heap.sort(reverse=True)
    else:
        keep, swap_in = heapify_max, heapreplace_max
        counter = 0
        for item in iterable:
            value = item if key is None else key(item)
            if len(heap) < n:
                heap.append([value, counter, item])
                if len(heap) == n:
                    keep(heap)
            elif value < heap[0][0]:
                swap_in(heap, [value, counter, item])
            counter += 1
        heap.sort()
    return [entry[2] for entry in heap]


def nsmallest(n, iterable, key=None):
    """Find the n smallest elements in a dataset.

    Equivalent to:  sorted(iterable, key=key)[:n]
    """
    return _select(n, iterable, key, False)


def nlargest(n, iterable, key=None):
    """Find the n largest elements in a dataset.

    Equivalent to:  sorted(iterable, key=key, reverse=True)[:n]
    """
    return _select(n, iterable, key, True)
