# Containers, iterators and library objects take part in collections: a
# cycle through any of them is reclaimed.
import gc
import itertools
from _weakref import ref
from collections import deque, defaultdict, OrderedDict
from functools import partial, lru_cache
from queue import SimpleQueue

gc.disable()
gc.collect()


class Marker:
    pass


def check(name, make):
    w = make()
    gc.collect()
    print(name, w() is None)


def through(build):
    # build(m) returns a container c and a function that puts c inside
    # itself (directly or through the objects it holds).
    def make():
        m = Marker()
        c, close = build(m)
        close(c)
        return ref(m)
    return make


def list_in_itself(m):
    return [m], lambda c: c.append(c)


def set_of_holder(m):
    class H:
        pass
    h = H()
    s = {h, m}
    return s, lambda s: setattr(h, "s", s)


def dict_iterator(m):
    d = {"m": m}
    return d, lambda d: d.__setitem__("it", iter(d))


def dict_view(m):
    d = {"m": m}
    return d, lambda d: d.__setitem__("view", d.items())


def set_iterator(m):
    class H:
        pass
    h = H()
    s = {h, m}
    return s, lambda s: setattr(h, "it", iter(s))


def list_iterator(m):
    l = [m]
    return l, lambda l: l.append(iter(l))


def deque_cycle(m):
    return deque([m]), lambda d: d.append(d)


def deque_iterator(m):
    return deque([m]), lambda d: d.append(iter(d))


def defaultdict_factory(m):
    d = defaultdict(list)
    d["m"] = m
    return d, lambda d: setattr(d, "default_factory", partial(dict, d))


def ordered_dict(m):
    return OrderedDict(m=m), lambda d: d.__setitem__("me", d)


def partial_cycle(m):
    box = [m]
    return box, lambda box: box.append(partial(print, box))


def lru_cache_cycle(m):
    box = [m]
    @lru_cache
    def cached(x):
        return box
    cached(1)
    return box, lambda box: box.append(cached)


def simple_queue(m):
    q = SimpleQueue()
    q.put(m)
    return q, lambda q: q.put(q)


def itertools_cycle(m):
    box = [m]
    return box, lambda box: box.append(itertools.cycle(box))


def tee_cycle(m):
    box = [m]
    def close(box):
        a, b = itertools.tee(iter(box))
        box.append(a)
        box.append(b)
    return box, close


def map_zip_filter(m):
    box = [m]
    def close(box):
        box.append(map(len, [box]))
        box.append(zip(box))
        box.append(filter(None, box))
        box.append(enumerate(box))
        box.append(reversed(box))
    return box, close


def weakref_callback(m):
    class Target:
        pass
    t = Target()
    box = [m, t]
    def close(box):
        r = ref(t, lambda w: box)
        box.append(r)
    return box, close


for name, build in [
    ("list in itself:", list_in_itself),
    ("set holding its holder:", set_of_holder),
    ("dict iterator in its dict:", dict_iterator),
    ("dict view in its dict:", dict_view),
    ("set iterator:", set_iterator),
    ("list iterator:", list_iterator),
    ("deque in itself:", deque_cycle),
    ("deque iterator:", deque_iterator),
    ("defaultdict factory:", defaultdict_factory),
    ("OrderedDict:", ordered_dict),
    ("partial:", partial_cycle),
    ("lru_cache:", lru_cache_cycle),
    ("SimpleQueue:", simple_queue),
    ("itertools.cycle:", itertools_cycle),
    ("itertools.tee:", tee_cycle),
    ("map, zip, filter, enumerate, reversed:", map_zip_filter),
    ("weak reference callback:", weakref_callback),
]:
    check(name, through(build))

# What is still referenced from outside survives a collection.
keep = [Marker()]
keep.append(iter(keep))
w = ref(keep[0])
gc.collect()
print("reachable cycle kept:", w() is not None)
