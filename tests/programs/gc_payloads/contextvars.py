# Cycles through context maps, variables and tokens are collected.
import gc
from _weakref import ref
from contextvars import Context, ContextVar

gc.disable()
gc.collect()


class Marker:
    pass


def check(name, make):
    w = make()
    gc.collect()
    print(name, w() is None)


# A context holding itself as the value of one of its variables.
def context_in_itself():
    var = ContextVar("self")
    ctx = Context()
    m = Marker()
    m.ctx = ctx
    ctx.run(var.set, m)
    return ref(m)


# A token kept as a value in the context it was made in.
def token_as_value():
    var = ContextVar("tok")
    holder = ContextVar("holder")
    ctx = Context()
    def f():
        m = Marker()
        m.token = var.set(1)
        holder.set(m)
        return ref(m)
    return ctx.run(f)


# A variable whose default refers back to it.
def default_refers_back():
    m = Marker()
    m.var = ContextVar("back", default=m)
    return ref(m)


for name, make in [("context_in_itself", context_in_itself), ("token_as_value", token_as_value),
                   ("default_refers_back", default_refers_back)]:
    check(name, make)
