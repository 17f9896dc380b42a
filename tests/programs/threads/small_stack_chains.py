# Chains of native calls with no Python frame between the levels, run on a
# thread with a small native stack: each ends in RecursionError, not in a
# crash, and the thread goes on working afterwards.
import _thread

_thread.stack_size(256 * 1024)

class Callable:
    pass
Callable.__call__ = Callable()

class Descriptor:
    pass
Descriptor.__get__ = Descriptor()

class Host:
    attr = Descriptor()

class Seq:
    def __getitem__(self, i):
        raise IndexError

class Node:
    def __init__(self, bases):
        self.__bases__ = bases

def length_hint_chain():
    s = Seq()
    it = iter(s)
    Seq.__len__ = staticmethod(it.__length_hint__)
    try:
        return it.__length_hint__()
    finally:
        del Seq.__len__

def nested_tuples():
    t = str
    for _ in range(100000):
        t = (t,)
    return isinstance(1, t)

def bases_chain():
    n = Node(())
    for _ in range(100000):
        n = Node((n, Node(())))
    return issubclass(n, Node(()))

cases = [
    ("call", lambda: Callable()()),
    ("descriptor", lambda: Host().attr),
    ("length_hint", length_hint_chain),
    ("isinstance", nested_tuples),
    ("issubclass", bases_chain),
]
results = []

def work():
    for name, step in cases:
        try:
            step()
            results.append((name, "no error"))
        except RecursionError:
            results.append((name, "RecursionError"))
    results.append(("afterwards", isinstance(1, (str, (int,))), len([1, 2])))

_thread.start_joinable_thread(work).join()
for r in results:
    print(*r)
