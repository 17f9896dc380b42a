# selectors, for each class: a negative timeout only looks, a pipe whose
# reader is gone wakes a waiting writer (the error counts in both
# directions the key asked for), modify gives a new key even without a
# change, a data-only modify never reaches the system while a refused one
# changes nothing, lookups of objects with no descriptor (hashable or not),
# and every call on a closed selector.
import os
import selectors


class Gone:
    def fileno(self):
        raise ValueError("closed file")


class LostUnhashable(Gone):
    # Cannot have been registered, so it names no registration: KeyError.
    __hash__ = None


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
    same = sel.modify(r, selectors.EVENT_READ, "r")
    print(same == key, same is key, sel.modify(r, selectors.EVENT_READ, "other").data,
          sel.get_key(r).data)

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
    print(outcome(lambda: sel.get_key(LostUnhashable())),
          outcome(lambda: sel.unregister(LostUnhashable())),
          outcome(lambda: sel.modify(LostUnhashable(), selectors.EVENT_READ)))

    # A descriptor closed under the selector: new data alone still goes in
    # (no system call), while new directions are refused by epoll, which
    # dropped the descriptor, and then the key stays exactly as it was.
    r2, w2 = os.pipe()
    sel.register(r2, selectors.EVENT_READ, "a")
    os.close(r2)
    print(sel.modify(r2, selectors.EVENT_READ, "b").data,
          outcome(lambda: sel.modify(r2, selectors.EVENT_READ | selectors.EVENT_WRITE, "c").data),
          tuple(sel.get_key(r2)[2:]), tuple(sel.get_map()[r2][2:]))
    sel.unregister(r2)
    os.close(w2)

    sel.close()
    print([outcome(call) for call in (
        lambda: sel.select(0),
        lambda: sel.unregister(0),
        lambda: sel.modify(0, selectors.EVENT_READ),
        lambda: dict(sel.get_map()))])
    if hasattr(sel, "fileno"):
        print(outcome(sel.fileno))
