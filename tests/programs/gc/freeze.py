# gc.freeze moves every tracked object into the permanent generation, which
# collections never examine; gc.unfreeze puts them back into generation 2.
import gc
from _weakref import ref

gc.disable()
gc.collect()
print("nothing frozen:", gc.get_freeze_count())


class Node:
    pass


keep = [[] for _ in range(50)]
n = Node()
n.me = n
w = ref(n)
del n
tracked_before = len(gc.get_objects())
gc.freeze()
frozen = gc.get_freeze_count()
print("frozen:", frozen >= 52, frozen >= tracked_before, gc.get_count())
print("still tracked:", gc.is_tracked(keep[0]), any(o is keep[0] for o in gc.get_objects()),
      [g for g in range(3) if any(o is keep[0] for o in gc.get_objects(g))])

# The frozen cycle is not examined: it survives every collection.
before = gc.get_stats()[2]["candidates"]
print("collect while frozen:", gc.collect(), w() is not None, gc.get_stats()[2]["candidates"] - before < frozen)

# New objects are tracked as usual; freezing again adds them.
more = [[] for _ in range(10)]
gc.freeze()
print("frozen again:", gc.get_freeze_count() - frozen >= 11)

gc.unfreeze()
print("unfrozen:", gc.get_freeze_count(), gc.get_count()[2] >= frozen,
      [g for g in range(3) if any(o is keep[0] for o in gc.get_objects(g))])
print("collect after unfreeze:", gc.collect(), w())
