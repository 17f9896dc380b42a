# Every itertools class but _grouper has its doc as an own __doc__ entry;
# the entry is what __doc__ reads.
import itertools

exact = {
    "_tee": "Iterator wrapped to make it copyable.",
    "chain": "Return a chain object whose .__next__() method returns elements from the\n"
             "first iterable until it is exhausted, then elements from the next\n"
             "iterable, until all of the iterables are exhausted.",
    "count": "Return a count object whose .__next__() method returns consecutive values.\n\n"
             "Equivalent to:\n    def count(firstval=0, step=1):\n        x = firstval\n"
             "        while 1:\n            yield x\n            x += step",
    "cycle": "Return elements from the iterable until it is exhausted. "
             "Then repeat the sequence indefinitely.",
    "repeat": "repeat(object [,times]) -> create an iterator which returns the object\n"
              "for the specified number of times.  If not specified, returns the object\n"
              "endlessly.",
    "_tee_dataobject": "teedataobject(iterable, values, next, /)\n--\n\n"
                       "Data container common to multiple tee objects.",
}
starts = {
    "islice": (453, "islice(iterable, stop) --> islice object\n"
                    "islice(iterable, start, stop[, step]) --> islice object\n\n"),
    "batched": (511, "Batch data into tuples of length n. The last batch may be shorter than n.\n\n"),
    "groupby": (323, "make an iterator that returns consecutive keys and groups from the iterable\n\n"),
    "product": (681, "Cartesian product of input iterables.  Equivalent to nested for-loops.\n\n"),
}
for name in sorted(n for n in dir(itertools)
                   if isinstance(getattr(itertools, n), type) and getattr(itertools, n).__module__ == "itertools"):
    cls = getattr(itertools, name)
    own = cls.__dict__.get("__doc__", "absent")
    if name == "_grouper":
        check = own == "absent" and cls.__doc__ is None
    elif name in exact:
        check = own == exact[name]
    elif name in starts:
        size, head = starts[name]
        check = len(own) == size and own.startswith(head)
    else:
        check = own != "absent" and len(own) > 0
    print(name, check, own == cls.__doc__ or own)
