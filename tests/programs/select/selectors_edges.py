# selectors, for each class: a negative timeout only looks, a pipe whose
# reader is gone wakes a waiting writer (the error counts in both
# directions the key asked for), modify without a change keeps the key,
# lookups of objects with no descriptor, and every call on a closed selector.
import os
import selectors


class Gone:
    def fileno(self):
        raise ValueError("closed file")


def outcome(call):
    try:
        return call()
    except Exception as e:
        return type(e).__name__


for cls in (selectors.SelectSelector, selectors.PollSelector, selectors.EpollSelector):
    print("--", cls.__name__)
    sel = cls()
    r, w = os.pipe()
    # The pipe is empty: nothing is readable, whatever the timeout's sign.
    key = sel.register(r, selectors.EVENT_READ, "r")
    print(sel.select(-1), sel.select(0), sel.select(0.001))
    print(sel.modify(r, selectors.EVENT_READ, "r") is key,
          sel.modify(r, selectors.EVENT_READ, "other") is key)

    os.close(r)
    sel.unregister(r)
    sel.register(w, selectors.EVENT_WRITE, "w")
    print([(k.data, ev) for k, ev in sel.select(0)])
    sel.modify(w, selectors.EVENT_READ | selectors.EVENT_WRITE)
    print([ev for k, ev in sel.select(0)])
    sel.unregister(w)
    os.close(w)

    print(outcome(lambda: sel.get_key(Gone())), outcome(lambda: sel.unregister(Gone())),
          outcome(lambda: sel.modify(Gone(), selectors.EVENT_READ)))

    sel.close()
    print([outcome(call) for call in (
        lambda: sel.select(0),
        lambda: sel.unregister(0),
        lambda: sel.modify(0, selectors.EVENT_READ),
        lambda: sel.get_map())])
    if hasattr(sel, "fileno"):
        print(outcome(sel.fileno))
