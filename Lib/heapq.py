"""Priority queues kept in plain lists.

A list is a heap when every item at index k is no greater than the items
at 2*k+1 and 2*k+2, so its smallest item sits at index 0; the *_max
functions keep the mirror order, with the largest item first. Pushing,
popping and building heaps are native (from _heapq). On top of them this
module offers merge(), a lazy merge of sorted inputs, and nsmallest() and
nlargest(), which pick the n extreme items of an input in one pass.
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
    # The heap holds one (sort value, tie) pair per input that has a value
    # waiting; tie is the input's number (negated for the max-heap order of
    # reverse=True), unique, so equal sort values are settled by input order
    # and the values themselves are never compared. The waiting values and
    # the iterators live in lists indexed by input number. The pair that
    # comes out next is kept outside the heap: once its value is yielded,
    # its input's next pair goes in and the best pair comes out in one step.
    if reverse:
        build, take, swap_in, sign = heapify_max, heappop_max, heappushpop_max, -1
    else:
        build, take, swap_in, sign = heapify, heappop, heappushpop, 1
    sources, waiting, heap = [], [], []
    for number, iterable in enumerate(iterables):
        source = iter(iterable)
        value = next(source, _DONE)
        if value is _DONE:
            sources.append(None)
            waiting.append(None)
        else:
            sources.append(source)
            waiting.append(value)
            heap.append((value if key is None else key(value), sign * number))
    if not heap:
        return
    build(heap)
    best = take(heap)
    while True:
        number = sign * best[1]
        yield waiting[number]
        value = next(sources[number], _DONE)
        if value is _DONE:
            waiting[number] = sources[number] = None
            if not heap:
                return
            best = take(heap)
        else:
            waiting[number] = value
            best = swap_in(heap, (value if key is None else key(value), best[1]))


# Marks an exhausted input in merge(); no input can yield it.
_DONE = object()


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
