# Module attributes read in loops (so the reads settle into their cached
# form): values replaced, deleted and added again, a module's __getattr__
# for missing names, method-style calls of module functions, temporary
# modules whose function is the only thing kept, subclass instances, and
# the read-only __dict__.
import gc
import math
import sys
import types

m = types.ModuleType("m")
m.value = 1
m.func = lambda a: a * 10

def read_value():
    return m.value

def call_func(a):
    return m.func(a)

print([read_value() for _ in range(4)], [call_func(i) for i in range(4)])
m.value = "two"                   # same key set: read at the cached entry
m.func = lambda a: -a
print([read_value() for _ in range(3)], [call_func(i) for i in range(3)])
del m.value
try:
    read_value()
except AttributeError as e:
    print(e)
m.value = 3.5                     # key set changed: the generic read answers
print(read_value())
m.__getattr__ = lambda name: "fallback " + name
del m.value
print(read_value())

def temp_module_func():
    t = types.ModuleType("t")
    def inner():
        return "inner ran"
    t.inner = inner
    return t

def call_from_temporary():
    # The module is dropped while its function is being loaded.
    return temp_module_func().inner()

print([call_from_temporary() for _ in range(4)][-1])

class Sub(types.ModuleType):
    def __getattribute__(self, name):
        if name == "x":
            return "from subclass"
        return super().__getattribute__(name)

s = Sub("s")
s.x = 1
def read_sub():
    return s.x
print([read_sub() for _ in range(4)][-1])

def hyp():
    return math.hypot(3, 4), math.pi > 3
print([hyp() for _ in range(4)][-1])

for target in (math, m, s):
    for action in ("set", "del"):
        try:
            if action == "set":
                target.__dict__ = {}
            else:
                del target.__dict__
        except AttributeError as e:
            print(action, e)
print(type(math.__dict__).__name__, math.__dict__["pi"] == math.pi)

# A module that loses every name while its function runs.
def drop_self():
    name = "tmpmod"
    del sys.modules[name]
    global tmpmod
    del tmpmod
    gc.collect()
    return "survived"

def call_through_module():
    return tmpmod.run()

for _ in range(4):
    tmpmod = types.ModuleType("tmpmod")
    tmpmod.run = drop_self
    sys.modules["tmpmod"] = tmpmod
    print(call_through_module())
