# globals, locals, vars and dir without arguments, at module level, in
# functions and in class bodies.
top = 1
g = globals()
print(g is globals(), g["top"], g["__name__"])
g["injected"] = "via globals"
print(injected)
print(locals() is g, vars() is g)
print("top" in dir(), "print" in dir())

def func(a, b=2):
    c = a + b
    snapshot = locals()
    snapshot["c"] = "changed"
    return sorted(snapshot), c, dir()

print(func(1))

def closure_reader():
    free = "free"
    def reader():
        free
        return locals()
    return reader

print(closure_reader()())

def unbound_local():
    later = locals()
    value = 1
    return later

print(unbound_local())

class Body:
    x = 1
    names = sorted(locals())
    y = vars()["x"] + 1

print("x" in Body.names, "names" in Body.names, "__qualname__" in Body.names, Body.y)

def calls_globals():
    return globals() is g

print(calls_globals())
