# The gc module's settings, argument checks and object queries. Automatic
# collection is switched off so that only the collections made here run.
import gc

print(gc.DEBUG_STATS, gc.DEBUG_COLLECTABLE, gc.DEBUG_UNCOLLECTABLE, gc.DEBUG_SAVEALL, gc.DEBUG_LEAK)
print(type(gc.garbage).__name__, gc.garbage, type(gc.callbacks).__name__, gc.callbacks)
doc = gc.__doc__.splitlines()
print(len(doc), doc[0], "|", doc[-1])
print(gc.collect.__doc__.splitlines()[0], gc.collect.__text_signature__)

# A fresh interpreter's settings, then each setter read back.
print(gc.isenabled(), gc.get_threshold(), gc.get_debug(), gc.get_freeze_count())
gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled())
gc.disable()
gc.set_threshold(100)
print(gc.get_threshold())
gc.set_threshold(700, 20)
print(gc.get_threshold())
gc.set_threshold(2000, 10, 5)
print(gc.get_threshold())
gc.set_threshold(2000, 10, 0)
gc.set_debug(0xFF)
print(gc.get_debug())
gc.set_debug(gc.DEBUG_LEAK)
print(gc.get_debug())
gc.set_debug(0)

# Argument errors: (call, exception class, message or None when only the
# class is checked).
cases = [
    ("collect(3)", lambda: gc.collect(3), "invalid generation"),
    ("collect(-1)", lambda: gc.collect(-1), "invalid generation"),
    ("collect(generation=7)", lambda: gc.collect(generation=7), "invalid generation"),
    ("collect(2**31)", lambda: gc.collect(2**31), "Python int too large to convert to type 'i32'"),
    ("collect('2')", lambda: gc.collect("2"), "Expected type 'int' but 'str' found."),
    ("collect(2.0)", lambda: gc.collect(2.0), "Expected type 'int' but 'float' found."),
    ("collect(0, 1)", lambda: gc.collect(0, 1), None),
    ("collect(gen=1)", lambda: gc.collect(gen=1), None),
    ("get_objects(3)", lambda: gc.get_objects(3), "generation must be in range(0, 3), not 3"),
    ("get_objects(-1)", lambda: gc.get_objects(-1), "generation must be in range(0, 3), not -1"),
    ("get_objects('x')", lambda: gc.get_objects("x"), "Expected type 'int' but 'str' found."),
    ("set_threshold(-1)", lambda: gc.set_threshold(-1), "can't convert negative number to unsigned"),
    ("set_threshold(1, -1)", lambda: gc.set_threshold(1, -1), "can't convert negative number to unsigned"),
    ("set_threshold()", lambda: gc.set_threshold(), None),
    ("set_threshold(1, 2, 3, 4)", lambda: gc.set_threshold(1, 2, 3, 4), None),
    ("set_threshold(1.5)", lambda: gc.set_threshold(1.5), None),
    ("set_debug(-1)", lambda: gc.set_debug(-1), "can't convert negative number to unsigned"),
    ("set_debug('1')", lambda: gc.set_debug("1"), None),
    ("isenabled(1)", lambda: gc.isenabled(1), None),
    ("is_tracked()", lambda: gc.is_tracked(), None),
    ("is_finalized(1, 2)", lambda: gc.is_finalized(1, 2), None),
]
for text, call, message in cases:
    try:
        call()
        print(text, "-> no error")
    except Exception as e:
        shown = str(e) if message is not None else "..."
        print(text, "->", type(e).__name__, shown, "" if message is None or str(e) == message else "(expected %r)" % message)
# Nothing above changed a setting.
print(gc.get_threshold(), gc.get_debug())

# A bool is an int: collect(True) collects generation 1.
before = gc.get_stats()[1]["collections"]
print(type(gc.collect(True)).__name__, gc.get_stats()[1]["collections"] - before)

# Tracking.
class Plain:
    pass

print(gc.is_tracked([]), gc.is_tracked(Plain()), gc.is_tracked(1), gc.is_tracked("s"), gc.is_tracked(None))
print(gc.is_finalized(Plain()), gc.is_finalized(1))

# Referents: items in order, keyword arguments ignored, the class and the
# attribute values of an instance.
print(gc.get_referents([1, 2]))
print(gc.get_referents((1, "a"), [3], ignored=True))
print(sorted(gc.get_referents({"k": "v"})))
print(gc.get_referents(), gc.get_referents(1, "x"))
marker = ["marker"]
p = Plain()
p.attr = marker
first = gc.get_referents(p)
second = gc.get_referents(*first)
print(Plain in first, any(x is marker for x in first + second))

# get_objects: every tracked object, never the list it returns; by
# generation as collections move survivors on.
fresh = []
everything = gc.get_objects()
print(any(o is fresh for o in everything), any(o is everything for o in everything))


def generations_of(obj):
    return [g for g in range(3) if any(o is obj for o in gc.get_objects(g))]


print(generations_of(fresh), any(o is fresh for o in gc.get_objects(generation=None)))
gc.collect(0)
print(generations_of(fresh))
gc.collect(1)
print(generations_of(fresh))
gc.collect(2)
print(generations_of(fresh))

# Counts after collections of each generation.
gc.collect(0)
print(gc.get_count()[0])
gc.collect(1)
c = gc.get_count()
print(c[0], c[1])
gc.collect()
c = gc.get_count()
print(c[0], c[1])
# Disabled, objects are still tracked and counted.
keep = [[i] for i in range(300)]
print(gc.get_count()[0] >= 300)

# Statistics: three dicts with the keys in order; one collection of a
# generation adds one to that generation's count only.
stats = gc.get_stats()
print(len(stats), list(stats[0]), type(stats[0]["duration"]).__name__, stats[0]["uncollectable"])
for g in range(3):
    before = [s["collections"] for s in gc.get_stats()]
    gc.collect(g)
    after = [s["collections"] for s in gc.get_stats()]
    print(g, [a - b for a, b in zip(after, before)])
gc.enable()
