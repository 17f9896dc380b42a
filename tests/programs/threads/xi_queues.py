# _interpqueues: queue IDs, bindings, limits, the registered error classes,
# argument errors, and the items of an interpreter that ends.
import _interpqueues as Q
import _interpreters as I
import concurrent.interpreters as ci   # registers the queue classes
from concurrent.interpreters import _queues

def err(fn):
    try:
        fn()
    except Exception as e:
        return f"{type(e).__name__}: {e}"
    return "no error"

base = Q.create(0)
print(Q.get_maxsize(base), Q.get_queue_defaults(base), Q.is_full(base), Q.get_count(base))
u = Q.create(-5, 1, 0)
print(Q.get_maxsize(u), Q.is_full(u), Q.get_queue_defaults(u))
print([row for row in Q.list_all() if row[0] in (base, u)] == [(base, 3, 1), (u, 1, 0)])

two = Q.create(2)
Q.put(two, 'a')
Q.put(two, ('b', 2))
print(Q.is_full(two), Q.get_count(two))
print(err(lambda: Q.put(two, 'c')).replace(str(two), "N"))
print(Q.get_count(two), Q.get(two), Q.get(two))
print(err(lambda: Q.get(two)).replace(str(two), "N"))
print([c.__name__ for c in _queues.QueueFull.__mro__[1:4]], Q.QueueError.__module__,
      issubclass(Q.QueueNotFoundError, RuntimeError))

# Bindings: a new queue has none; the last release removes it.
r = Q.create(0)
print(err(lambda: Q.release(r)).replace(str(r), "N"))
Q.bind(r)
Q.release(r)
print(err(lambda: Q.get_count(r)).replace(str(r), "N"))
d = Q.create(0)
Q.bind(d)
Q.destroy(d)
print(err(lambda: Q.destroy(d)).replace(str(d), "N"))

print(err(lambda: Q.put(base, 1, 0)))
print(err(lambda: Q.put(base, 1, -1, 2)))
print(err(lambda: Q.put(base, 1, 2**31)))
print(err(lambda: Q.get(-1)))
print(err(lambda: Q.get(2**63)))
print(err(lambda: Q.get(1.5)))
print(err(lambda: Q.create(2**40)))
print(err(lambda: Q.put(base)))
print(err(lambda: Q.put(base, 1, 1, 1, 1)))
print(err(lambda: Q.get(qid=base, x=1)))
print(err(lambda: Q.get(base, qid=base)))
print(err(lambda: Q.list_all(1)))
print(err(lambda: Q.list_all(x=1)))
print(err(lambda: Q.put(base, [1], fallback=0)))
print(err(lambda: Q._register_heap_types(1, ValueError, ValueError)))
print(err(lambda: Q._register_heap_types(list, int, ValueError)))
print(err(lambda: Q._register_heap_types(list, ValueError, 3)))

# Values that are not directly shareable travel pickled with fallback.
Q.put(base, {'k': [1, 2]})
print(Q.get(base))

# Items of an interpreter that ends: op 1 goes, ops 2 and 3 stay unbound.
sid = I.create()
I.set___main___attrs(sid, {'qid': base})
I.exec(sid, "import _interpqueues as Q\nQ.put(qid, 'keep', 3)\nQ.put(qid, 'gone', 1)\nQ.put(qid, 'err', 2)")
Q.put(base, 'mine', 1)
print(Q.get_count(base))
I.destroy(sid)
print(Q.get_count(base), [Q.get(base) for _ in range(3)])

# The error classes are the same objects in every interpreter.
other = I.create()
def class_ids():
    import _interpqueues, _interpreters
    return (id(_interpqueues.QueueError), id(_interpreters.NotShareableError))
print(I.call(other, class_ids) == ((id(Q.QueueError), id(I.NotShareableError)), None))
I.destroy(other)
