# A builtin found through a module's globals, then shadowed and unshadowed in
# every way a key of the globals can come and go: each lookup sees the
# globals as they are at that moment.
import _thread
from builtins import exec


def use():
    return len("abc")


print(use(), use())
len = lambda s: "shadow"
print(use())
del len
print(use())
globals()["len"] = lambda s: "via globals()"
print(use())
globals().pop("len")
print(use())
exec("len = lambda s: 'via exec'", globals())
print(use())
globals().__delitem__("len")
print(use())

# Many other globals come and go between lookups (the table grows and is
# rebuilt); the builtin stays visible, a late shadow is seen at once.
for i in range(200):
    globals()[f"g{i}"] = i
    if i % 3 == 0:
        del globals()[f"g{i}"]
    if use() != 3:
        print("wrong at", i)
len = abs
print(use.__name__, len(-4))
del len


# The same function made in two globals dicts, one of which shadows.
src = "def use2():\n    return len('abc')\n"
plain = {"__builtins__": __builtins__}
shadowing = {"__builtins__": __builtins__, "len": lambda s: "other dict"}
exec(src, plain)
exec(src, shadowing)
f1, f2 = plain["use2"], shadowing["use2"]
print(f1(), f2(), f1(), f2())
del shadowing["len"]
print(f2())
plain["len"] = lambda s: "late"
print(f1(), f2())

# Another thread shadows the builtin; the lookup after it has finished sees it.
done = _thread.allocate_lock()
done.acquire()


def shadow_from_thread():
    globals()["len"] = lambda s: "from thread"
    done.release()


print(use())
_thread.start_new_thread(shadow_from_thread, ())
done.acquire()
print(use())
del globals()["len"]
print(use())
