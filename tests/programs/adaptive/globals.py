# Specialised global and builtin loads after the globals or the builtins
# change: a global rebound, a builtin shadowed and unshadowed, a global
# deleted, a new global added beside the cached one.
import builtins

def warm(fn, *args):
    for _ in range(5):
        fn(*args)

counter = 1

def read_counter():
    return counter

def size(x):
    return len(x)

warm(read_counter)
warm(size, "ab")
counter = 2
print(read_counter())
unrelated = "a new key in the globals"
print(read_counter(), size("abc"))

def len(x):
    return "shadowed"

print(size("abc"))
del len
print(size("abcd"))
del counter
try:
    read_counter()
except NameError as e:
    print("NameError:", e)
# A function run with globals and builtins of its own.
my_builtins = dict(builtins.__dict__)
ns = {"__builtins__": my_builtins, "value": 1}
builtins.exec("def get():\n    return value, len('xyz'), abs(-5)\n", ns)
get = ns["get"]
warm(get)
ns["value"] = 2
print(get())
my_builtins["abs"] = lambda v: "patched"
print(get())
ns["len"] = lambda s: "ns len"
print(get())
del ns["len"], ns["value"]
my_builtins["value"] = "from builtins"
print(get())
del my_builtins["abs"]
try:
    get()
except NameError as e:
    print("NameError:", e)
