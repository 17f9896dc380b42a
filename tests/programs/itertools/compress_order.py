# compress reads a data item before its selector, like the documented
# zip(data, selectors) equivalent: when the data runs out, no further
# selector is taken.
from itertools import compress

def counted(name, items, log):
    for x in items:
        log.append(name + ":" + str(x))
        yield x

log = []
sel = counted("s", [1, 0, 1, 1, 1], log)
print(list(compress(counted("d", "abc", log), sel)))
print(log)
print(next(sel))
print(list(compress("abcdef", [0, 1])))
