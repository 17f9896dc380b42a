# types: coroutine on the kinds of callables, DynamicClassAttribute's
# accessors, the __mro_entries__ contract of resolve_bases, __all__.
import types

def gen_fn():
    x = yield "a"
    return x * 2

def returns_gen():
    return gen_fn()

async def native():
    return 1

def plain():
    return 42

def drive(awaitable_factory):
    async def outer():
        return await awaitable_factory()
    co = outer()
    print(co.send(None), end=" ")
    try:
        co.send(21)
    except StopIteration as e:
        print("->", e.value)

wrapped = types.coroutine(returns_gen)
print(wrapped is returns_gen, wrapped.__name__)
drive(wrapped)
print(types.coroutine(native) is native, types.coroutine(plain)())
aw = wrapped()
print(aw.gi_running, aw.cr_running, aw.send(None))
aw.close()
g = types.coroutine(gen_fn)
print(g is gen_fn)
drive(g)

class Rec:
    def __init__(self):
        self._v = 0
    @types.DynamicClassAttribute
    def value(self):
        "the value"
        return self._v
    @value.setter
    def value(self, v):
        self._v = v
r = Rec()
r.value = 5
print(r.value, Rec.__dict__["value"].__doc__)
try:
    del r.value
except AttributeError:
    print("AttributeError on del")

class Bad:
    def __mro_entries__(self, bases):
        return [object]
try:
    types.resolve_bases((Bad(),))
except TypeError as e:
    print("TypeError:", e)
class Two:
    def __mro_entries__(self, bases):
        return (int, Rec)
print(types.resolve_bases((Two(), str)))
E = types.new_class("E")
print(E.__name__, E.__bases__, "__orig_bases__" in E.__dict__)
print(all(name in types.__all__ for name in ("FunctionType", "new_class", "coroutine", "CapsuleType")))
