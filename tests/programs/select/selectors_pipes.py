# The selectors classes over pipes: registration, keys and the map,
# modify, select results and timeouts, errors, and closing.
import os
import selectors

print(selectors.EVENT_READ, selectors.EVENT_WRITE, selectors.DefaultSelector is selectors.EpollSelector)
print(selectors.SelectorKey._fields)


class File:
    def __init__(self, fd):
        self.fd = fd

    def fileno(self):
        if self.fd is None:
            raise ValueError("closed file")
        return self.fd


for cls in (selectors.SelectSelector, selectors.PollSelector, selectors.EpollSelector):
    print("--", cls.__name__, issubclass(cls, selectors.BaseSelector))
    r, w = os.pipe()
    rf = File(r)
    with cls() as sel:
        key = sel.register(rf, selectors.EVENT_READ, "reader")
        print(key.fileobj is rf, key.fd == r, key.events, key.data)
        wkey = sel.register(w, selectors.EVENT_WRITE)
        print(len(sel.get_map()), sel.get_key(rf) is key, sel.get_map()[w] is wkey, rf in sel.get_map())
        print([(k.data, ev) for k, ev in sel.select(0)])
        os.write(w, b"x")
        print(sorted((k.fd == r, ev) for k, ev in sel.select(0.01)))
        # modify: new data only, then new events.
        k2 = sel.modify(rf, selectors.EVENT_READ, "again")
        print(k2.data, sel.get_key(rf).data, k2.events)
        k3 = sel.modify(w, selectors.EVENT_READ | selectors.EVENT_WRITE)
        print([(k.fd == w, ev) for k, ev in sel.select(0) if k.fd == w])
        os.read(r, 1)
        print([k.data for k, ev in sel.select(0) if ev & selectors.EVENT_READ])
        for bad in (lambda: sel.register(rf, selectors.EVENT_READ),
                    lambda: sel.register(os.dup(w), 0),
                    lambda: sel.register(w + 100, 4),
                    lambda: sel.register("file", selectors.EVENT_READ),
                    lambda: sel.register(-1, selectors.EVENT_READ),
                    lambda: sel.get_key(12345),
                    lambda: sel.unregister(12345),
                    lambda: sel.modify(12345, selectors.EVENT_READ)):
            try:
                bad()
            except (KeyError, ValueError) as e:
                print(type(e).__name__)
        # A file object that lost its descriptor can still be unregistered.
        rf.fd = None
        print(sel.unregister(rf).data, len(sel.get_map()))
        sel.unregister(w)
        print(sel.select(0), sel.get_map().get(w))
    print(dict(sel.get_map()))
    os.close(r)
    os.close(w)

# Leaving the with block closes the epoll descriptor itself.
with selectors.EpollSelector() as sel:
    own = sel.fileno()
    print(own > 2)
try:
    os.fstat(own)
    print(False)
except OSError:
    print(True)
