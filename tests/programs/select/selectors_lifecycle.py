# selectors edge paths, for each class: hang-up wakes a reader, a failed
# system registration leaves no key behind, bad modify keeps the old key,
# a descriptor closed before unregister, the map as a mapping, and use
# after close.
import os
import selectors

for cls in (selectors.SelectSelector, selectors.PollSelector, selectors.EpollSelector):
    print("--", cls.__name__)
    sel = cls()
    r, w = os.pipe()
    sel.register(r, selectors.EVENT_READ, "r")
    # A write end asked only for reading is never reported as writable.
    sel.register(w, selectors.EVENT_READ, "w")
    print(sel.select(0))
    # The writer going away wakes the reader.
    sel.unregister(w)
    os.close(w)
    print([(k.data, ev) for k, ev in sel.select(1)])

    # Iterating the map gives the registered file objects; lookups take
    # either form.
    table = sel.get_map()
    print(list(table) == [r], r in table, 999 in table, table.get(999, "none"), dict(table)[r].data)

    # modify with bad events raises and leaves the key as it was.
    try:
        sel.modify(r, 8, "x")
    except ValueError:
        print("ValueError", sel.get_key(r).events, sel.get_key(r).data)

    # Closed before unregistered: the key still comes back and is gone.
    os.close(r)
    print(sel.unregister(r).data, len(sel.get_map()))

    # A device without poll support: epoll refuses it and nothing stays registered.
    fd = os.open(os.devnull, os.O_RDONLY)
    try:
        sel.register(fd, selectors.EVENT_READ)
        print("registered", len(sel.get_map()))
    except OSError:
        print("refused", len(sel.get_map()))
    os.close(fd)

    sel.close()
    sel.close()
    print(dict(sel.get_map()))
    for late in (lambda: sel.register(0, selectors.EVENT_READ),
                 lambda: sel.get_key(0)):
        try:
            late()
        except RuntimeError:
            print("RuntimeError")
