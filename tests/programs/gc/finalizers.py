# Finalizers and weak references of cyclic garbage: weak references are
# cleared (their callbacks run) before finalizers; a finalizer runs once per
# object; resurrected objects are spared and not counted; errors reach
# sys.unraisablehook and the collection completes.
import gc
import sys
from _weakref import ref

gc.disable()
gc.collect()

reports = []


def hook(u):
    reports.append((u.exc_type.__name__, str(u.exc_value), u.err_msg, u.object))


sys.unraisablehook = hook
log = []


class Fin:
    def __init__(self, name):
        self.name = name

    def __del__(self):
        log.append((self.name, self.peer.name))


x, y = Fin("x"), Fin("y")
x.peer, y.peer = y, x
del x, y
# Both finalizers run before either object is cleared: each still sees its peer.
print("finalized cycle:", gc.collect(), sorted(log))

# Weak references: the callback runs once with the weak reference, which is
# already dead; a reference without callback is just cleared.
calls = []


class Plain:
    pass


p, q = Plain(), Plain()
p.q, q.p = q, p
wp = ref(p, lambda r: calls.append((r is wp, r())))
wq = ref(q)
del p, q
print("weakrefs:", gc.collect(), calls, wq())

# Weak references are cleared before the finalizer could resurrect: the
# finalizer sees its object, the weak reference does not.
seen = []


class Watched:
    def __del__(self):
        seen.append(w_watched())


o = Watched()
o.me = o
w_watched = ref(o)
del o
print("weakref before finalizer:", gc.collect(), seen)

# Resurrection: a finalizer storing self keeps it and everything it reaches
# from the cycle; nothing of it counts as collected.
saved = []
del_calls = []


class Phoenix:
    def __del__(self):
        del_calls.append(1)
        saved.append(self)


ph = Phoenix()
child = Plain()
ph.child, child.parent = child, ph
w_child = ref(child)
del ph, child
print("resurrected:", gc.collect(), len(saved), len(del_calls))
print("state:", gc.is_finalized(saved[0]), saved[0].child.parent is saved[0], w_child())
# Dropped again, the object is collected without a second __del__.
saved.clear()
print("second time:", gc.collect(), len(del_calls))

# A finalizer that raises: one report, the collection still completes and
# counts the cycle.
class Bad:
    def __del__(self):
        raise ZeroDivisionError("in __del__")


bad = Bad()
bad.me = bad
w_bad = ref(bad)
del bad
print("raising finalizer:", gc.collect(), w_bad())
name, value, msg, obj = reports.pop()
print(name, value, msg.startswith("Exception ignored while calling deallocator "), obj is None, reports)

# A weak-reference callback that raises: reported with "weakref callback".
def failing(r):
    raise KeyError("cb")


c = Plain()
c.me = c
w_c = ref(c, failing)
del c
print("raising callback:", gc.collect(), w_c())
name, value, msg, obj = reports.pop()
print(name, value, msg, obj is failing, reports)

# A finalizer that makes a new object reachable from a global while the
# cycle is cleared: only the dead objects are freed.
kept = []


class Donor:
    def __del__(self):
        kept.append(self.gift)


dn = Donor()
dn.gift = Plain()
dn.gift.back = dn
del dn
print("gift:", gc.collect(), type(kept[0]).__name__, gc.is_finalized(kept[0].back))
kept.clear()
print("gift dropped:", gc.collect(), len(log))
