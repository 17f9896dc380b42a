# Generators, coroutines and async generators take part in collections:
# their suspended frames report their locals and value stacks, so a cycle
# through a suspended frame is reclaimed.
import gc
import sys
from _weakref import ref

gc.disable()
gc.collect()


class Marker:
    pass


def check(name, make):
    w = make()
    gc.collect()
    print(name, w() is None)


# A generator whose frame holds the generator itself.
def holds_itself():
    def gen():
        m = Marker()
        me = yield 1
        yield me
    g = gen()
    next(g)
    g.send(g)
    return ref(g.gi_frame.f_locals["m"])


# The generator is suspended inside a for loop over a list that holds it
# (through the loop's iterator on the value stack and the closure cell).
def cycle_on_value_stack():
    box = []
    def gen():
        for item in box:
            yield item
    g = gen()
    m = Marker()
    box.extend([g, m])
    next(g)
    return ref(m)


# A generator suspended inside an except block keeps the exception it
# handles; here that exception is the only way back to the generator.
def handled_exception():
    def gen():
        try:
            raise KeyError([])
        except KeyError:
            yield sys.exception().args[0]
    g = gen()
    box = next(g)
    m = Marker()
    box.extend([g, m])
    return ref(m)


async def coro_body(box):
    box.append(Marker())
    await Suspend()


class Suspend:
    def __await__(self):
        yield "suspended"


def coroutine_cycle():
    box = []
    c = coro_body(box)
    box.append(c)
    c.send(None)
    return ref(box[0])


async def agen(box):
    m = Marker()
    box.append(m)
    yield box


def async_generator_cycle():
    box = []
    a = agen(box)
    box.append(a)
    step = a.__anext__()
    try:
        step.send(None)
    except StopIteration:
        pass
    return ref(box[0])


check("generator holding itself:", holds_itself)
check("suspended in a for loop:", cycle_on_value_stack)
check("suspended in an except block:", handled_exception)
check("coroutine:", coroutine_cycle)
check("async generator:", async_generator_cycle)

# A live generator keeps what its frame holds.
def live():
    m = Marker()
    yield m
g = live()
w = ref(next(g))
gc.collect()
print("live generator keeps its local:", w() is not None)
del g
gc.collect()
print("dropped:", w() is None)
