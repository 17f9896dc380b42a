# Cycles through the _testinternalcapi objects are collected: a sequence
# nested in itself, a hamt reached from a list it holds, and an iterator
# whose snapshot holds the list that holds it.
import gc
from _weakref import ref
import _testinternalcapi as t

gc.disable()
gc.collect()


class Marker:
    pass


# Sequences take no weak references: the collection reports what it found.
s = t.new_instruction_sequence()
s.add_nested(s)
s.add_nested(t.new_instruction_sequence())
del s
print("sequence nested in itself", gc.collect() > 0, gc.collect())

lst = [Marker()]
h = t.hamt().set("k", lst)
lst.append(h)
w = ref(lst[0])
del lst, h
gc.collect()
print("hamt through a list", w() is None)

lst = [Marker()]
it = t.hamt().set(1, lst).items()
lst.append(it)
w = ref(lst[0])
del lst, it
gc.collect()
print("iterator through a list", w() is None)
